// The window after a crash: what recovery found is told in long sentences in a box shown once the
// window is up, and in short ones in the status bar, also when the program was started with paths;
// Undo Last then finishes what was cut short, and waits for a folder that cannot be reached.
#include "CommandTestSupport.h"
#include "MessageBoxAnswerer.h"
#include "WindowFixture.h"

#include <map>

namespace dezorur::test {
namespace {

using Files = std::map<std::wstring, std::string>;

constexpr wchar_t kRenameOfOneCutShort[] =
    L"A rename was cut short when the program last stopped. Press \"Undo Last\" once to put 1 file back under its "
    L"name from before the rename.";
constexpr wchar_t kRenameOfOneCutShortStatus[] = L"A rename was cut short: press \"Undo Last\" to put 1 file back.";

// ---- The texts for each shape of what recovery found ----

dezorur::RecoveryResult Found(void (*fill)(dezorur::RecoveryResult&)) {
    dezorur::RecoveryResult found;
    fill(found);
    return found;
}

std::wstring Sentence(app::RecoveryFinding finding, const app::RecoveryValues& values, bool longForm = true) {
    for (const app::RecoverySentence& sentence : app::RecoverySentences()) {
        if (sentence.finding == finding) {
            return app::FillRecoverySentence(longForm ? sentence.longText : sentence.shortText, values);
        }
    }
    ADD_FAILURE() << "no sentence for finding " << static_cast<int>(finding);
    return L"";
}

// The table's rules, rather than a copy of its sentences: every finding has one row with both forms,
// nothing is left unfilled, and the words that go with a count agree with it.
TEST(RecoveryTexts, EveryFindingHasBothFormsWhoseWordsAgreeWithTheCount) {
    std::map<int, int> rows;
    for (const app::RecoverySentence& sentence : app::RecoverySentences()) {
        SCOPED_TRACE(testing::Message() << "finding " << static_cast<int>(sentence.finding) << ": "
                                        << Narrow(sentence.longText));
        ++rows[static_cast<int>(sentence.finding)];
        EXPECT_NE(std::wstring(sentence.longText), L"");
        EXPECT_NE(std::wstring(sentence.shortText), L"");
        const bool counted = std::wstring(sentence.longText).find(L"{n}") != std::wstring::npos;
        for (const std::int64_t count : {1, 3}) {
            const app::RecoveryValues values{count, false, L"E:\\photos", L"C:\\u\\journal_7_1.txt", L"disk full",
                                             {L"C:\\f\\a.txt"}};
            for (const wchar_t* text : {sentence.longText, sentence.shortText}) {
                const std::wstring filled = app::FillRecoverySentence(text, values);
                EXPECT_EQ(std::wstring::npos, filled.find_first_of(L"{}")) << Narrow(filled);
                if (!counted) continue;
                const std::vector<std::wstring> wrong =
                    count == 1 ? std::vector<std::wstring>{L"1 files", L" were ", L" their names", L" they "}
                               : std::vector<std::wstring>{L"3 file ", L"3 file.", L"3 file)", L" was not", L" its name",
                                                           L" it was "};
                for (const std::wstring& words : wrong) {
                    EXPECT_EQ(std::wstring::npos, filled.find(words)) << "\"" << Narrow(words) << "\" in: " << Narrow(filled);
                }
            }
        }
    }
    for (int finding = 0; finding <= static_cast<int>(app::RecoveryFinding::NothingToDo); ++finding) {
        EXPECT_EQ(1, rows[finding]) << "rows of finding " << finding;
    }
    // One file is put back under its name, not under "their names".
    EXPECT_EQ(Narrow(kRenameOfOneCutShort), Narrow(Sentence(app::RecoveryFinding::RenameToPutBack, {.count = 1})));
}

// How a report puts its findings together: long forms in the box, short ones in the status bar, in a
// fixed order; the box only where the user must act or be warned; "nothing to do" only alone.
TEST(RecoveryTexts, AReportSaysEachFindingInItsPlace) {
    using app::RecoveryFinding;
    struct TextCase {
        const char* shape;
        dezorur::RecoveryResult found;
        std::vector<std::pair<RecoveryFinding, app::RecoveryValues>> said;
        bool box;
    };
    const TextCase cases[] = {
        {"nothing found", {}, {}, false},
        {"a finished rename", Found([](auto& f) { f.renamedFilesLogged = 4; }),
         {{RecoveryFinding::RenameLogged, {.count = 4}}}, false},
        {"nothing to do", Found([](auto& f) { f.settledWithNothingToDo = 2; }), {{RecoveryFinding::NothingToDo, {}}},
         false},
        {"nothing to do beside a finished rename",
         Found([](auto& f) {
             f.settledWithNothingToDo = 1;
             f.renamedFilesLogged = 1;
         }),
         {{RecoveryFinding::RenameLogged, {.count = 1}}}, false},
        {"an undo of 2 files cut short", Found([](auto& f) { f.undoFilesToPutBack = 2; }),
         {{RecoveryFinding::UndoToPutBack, {.count = 2}}}, true},
        {"a rename waiting, an undo on another disk, one that cannot read and one with no file there",
         Found([](auto& f) {
             f.waiting = {{dezorur::RecoveredBatch::Rename, L"E:\\photos", dezorur::WaitReason::FolderAway, {}, L"", {}},
                          {dezorur::RecoveredBatch::Undo, L"F:\\DCIM", dezorur::WaitReason::OtherDisk, {}, L"", {}},
                          {dezorur::RecoveredBatch::Rename, L"\\\\nas\\x", dezorur::WaitReason::CannotRead, {}, L"", {}},
                          {dezorur::RecoveredBatch::Undo, L"G:\\DCIM", dezorur::WaitReason::NoFileThere, {}, L"", {}}};
         }),
         {{RecoveryFinding::WaitingForFolder, {.folder = L"E:\\photos"}},
          {RecoveryFinding::WaitingForItsDisk, {.undo = true, .folder = L"F:\\DCIM"}},
          {RecoveryFinding::WaitingToRead, {.folder = L"\\\\nas\\x"}},
          {RecoveryFinding::WaitingForItsFiles, {.undo = true, .folder = L"G:\\DCIM"}}},
         true},
        {"a record left undecided, one unreadable, and no log written for a rename and for an undo",
         Found([](auto& f) {
             f.undecided = {L"C:\\u\\journal_9_2.txt"};
             f.unreadable = {L"C:\\u\\journal_7_1.txt"};
             f.errors = {L"disk full"};
             f.undoErrors = {L"access denied"};
         }),
         {{RecoveryFinding::Undecided, {.path = L"C:\\u\\journal_9_2.txt"}},
          {RecoveryFinding::Unreadable, {.path = L"C:\\u\\journal_7_1.txt"}},
          {RecoveryFinding::RenameLogNotWritten, {.error = L"disk full"}},
          {RecoveryFinding::UndoLogNotWritten, {.error = L"access denied"}}},
         true},
        {"a rename cut short, a finished one and a missing file",
         Found([](auto& f) {
             f.renameFilesToPutBack = 2;
             f.renamedFilesLogged = 5;
             f.missingFiles = {L"C:\\f\\c.txt"};
         }),
         {{RecoveryFinding::RenameToPutBack, {.count = 2}},
          {RecoveryFinding::RenameLogged, {.count = 5}},
          {RecoveryFinding::Missing, {.count = 1, .lines = {L"C:\\f\\c.txt"}}}},
         true},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.shape);
        std::wstring box;
        std::wstring status;
        for (const auto& [finding, values] : c.said) {
            box += (box.empty() ? L"" : L"\n\n") + Sentence(finding, values);
            status += (status.empty() ? L"" : L" ") + Sentence(finding, values, false);
        }
        const app::RecoveryReport report = app::DescribeRecovery(c.found);
        EXPECT_EQ(Narrow(report.boxText), Narrow(box));
        EXPECT_EQ(Narrow(report.status), Narrow(status));
        EXPECT_EQ(report.NeedsBox(), c.box);
    }
}

TEST(RecoveryTexts, UndoLastNamesTheFolderItWaitsFor) {
    struct Case {
        const char* shape;
        dezorur::RecoveryResult found;
        UINT icon;
        std::wstring boxText;
        std::wstring status;
    };
    const Case cases[] = {
        {"a rename waiting", Found([](auto& f) { f.waiting = {{dezorur::RecoveredBatch::Rename, L"E:\\photos", dezorur::WaitReason::FolderAway, {}, L"", {}}}; }),
         MB_ICONINFORMATION,
         L"Undo Last is waiting for E:\\photos: a rename cut short there must be finished first. Reconnect the "
         L"folder, then press \"Undo Last\" again.",
         L"Undo Last waits for E:\\photos."},
        {"an undo waiting", Found([](auto& f) { f.waiting = {{dezorur::RecoveredBatch::Undo, L"E:\\photos", dezorur::WaitReason::FolderAway, {}, L"", {}}}; }),
         MB_ICONINFORMATION,
         L"Undo Last is waiting for E:\\photos: an undo cut short there must be finished first. Reconnect the "
         L"folder, then press \"Undo Last\" again.",
         L"Undo Last waits for E:\\photos."},
        {"an undo waiting beside a missing file",
         Found([](auto& f) {
             f.waiting = {{dezorur::RecoveredBatch::Undo, L"E:\\photos", dezorur::WaitReason::FolderAway, {}, L"", {}}};
             f.missingFiles = {L"C:\\f\\a.txt"};
         }),
         MB_ICONWARNING,
         L"1 file of a batch cut short was not found under any of its names; it was moved or deleted "
         L"since:\nC:\\f\\a.txt\n\nUndo Last is waiting for E:\\photos: an undo cut short there must be finished "
         L"first. Reconnect the folder, then press \"Undo Last\" again.",
         L"1 file of a batch cut short was not found. Undo Last waits for E:\\photos."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const app::Report report = app::UndoLastWaitingReport(c.found);
        EXPECT_EQ(report.icon, c.icon);
        EXPECT_EQ(Narrow(report.boxText), Narrow(c.boxText));
        EXPECT_EQ(Narrow(report.status), Narrow(c.status));
    }
}

// ---- The window started after a crash ----

// The main window starts only once the test has left a crashed batch behind.
class StartupRecoveryTest : public WindowFixture {
protected:
    void SetUp() override { RemoveTree(dezorur::DefaultUndoDirectory()); }
    void TearDown() override {
        WindowFixture::TearDown();
        RemoveTree(dezorur::DefaultUndoDirectory());
    }
    // Starts the window (with the paths of a command line, if any) and answers the boxes it shows
    // before it waits for the user; returns them.
    std::vector<SeenMessageBox> StartWindow(const std::vector<std::wstring>& paths = {}) {
        const MessageBoxAnswerer answerer(std::vector<int>{});
        if (paths.empty()) {
            WindowFixture::SetUp();
        } else {
            SetUpStartedWith(paths);
        }
        const std::vector<SeenMessageBox> boxes = answerer.Seen();
        for (const SeenMessageBox& box : boxes) {
            EXPECT_EQ(box.owner, Window()) << Describe(box);
            EXPECT_TRUE(box.ownerVisible) << "shown before the window: " << Describe(box);
        }
        return boxes;
    }
    std::vector<SeenMessageBox> PressUndo(std::vector<int> answers) {
        const MessageBoxAnswerer answerer(Window(), std::move(answers));
        Click(app::g_undoButton);
        return answerer.Seen();
    }
};

// A rename of a.txt to b.txt and b.txt to a.txt, cut off in pass 1 after a.txt went to its temporary name.
std::wstring SwapCutInPassOne(const std::wstring& folder) {
    return DeadJournalText(L"", {{folder, L"a.txt", L"b.txt"}, {folder, L"b.txt", L"a.txt"}},
                           {L"begin", L"temporary\t0\ta.txt.vexor_4242_0.tmp"});
}

TEST_F(StartupRecoveryTest, SaysWhatACrashLeftAndUndoLastPutsTheFilesBack) {
    const TempFolder folder;
    folder.Write(L"a.txt.vexor_4242_0.tmp", "a");
    folder.Write(L"b.txt", "b");
    const std::wstring journal = WriteDeadJournal(SwapCutInPassOne(folder.Path()));

    ExpectBoxes(StartWindow(), {{kRenameOfOneCutShort, MB_ICONWARNING, kOkOnly}});
    EXPECT_EQ(StatusPartText(1), kRenameOfOneCutShortStatus);
    EXPECT_FALSE(PathExists(journal));
    EXPECT_EQ(folder.Files(), (Files{{L"a.txt.vexor_4242_0.tmp", "a"}, {L"b.txt", "b"}})) << "start-up moves nothing";
    ASSERT_EQ(UndoLogs().size(), 1u);
    EXPECT_TRUE(IsWindowEnabled(app::g_undoButton));

    const std::vector<SeenMessageBox> boxes = PressUndo({IDOK});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(0u, boxes[0].text.rfind(L"Restore the original names of 1 file renamed at ", 0)) << Describe(boxes[0]);
    EXPECT_EQ(folder.Files(), (Files{{L"a.txt", "a"}, {L"b.txt", "b"}}));
    EXPECT_EQ(StatusPartText(1), L"Restored the original names of 1 file.");
    EXPECT_TRUE(UndoLogs().empty());
    EXPECT_FALSE(IsWindowEnabled(app::g_undoButton));
}

TEST_F(StartupRecoveryTest, AJournalThatCannotBeReadIsNamedAndLeftAlone) {
    const TempFolder folder;
    folder.Write(L"a.txt.vexor_4242_0.tmp", "a");
    folder.Write(L"b.txt", "b");
    std::wstring damaged = SwapCutInPassOne(folder.Path());
    damaged.replace(damaged.find(L"\tb.txt\ta.txt"), 1, L"\\");  // a job line that is no longer sound
    const std::wstring journal = WriteDeadJournal(damaged);

    ExpectBoxes(StartWindow(), {{Sentence(app::RecoveryFinding::Unreadable, {.path = journal}), MB_ICONWARNING, kOkOnly}});
    EXPECT_EQ(StatusPartText(1), Sentence(app::RecoveryFinding::Unreadable, {.path = journal}, false));
    EXPECT_TRUE(PathExists(journal));
    EXPECT_TRUE(UndoLogs().empty());
    EXPECT_FALSE(IsWindowEnabled(app::g_undoButton));
    EXPECT_EQ(folder.Files(), (Files{{L"a.txt.vexor_4242_0.tmp", "a"}, {L"b.txt", "b"}}));
}

// Only what the user must act on or be warned of opens a box; the rest is said in the status bar.
TEST_F(StartupRecoveryTest, ABoxOnlyWhenThereIsSomethingToDo) {
    const TempFolder folder;
    // Every move made: the files are under their new names.
    folder.Write(L"a_001.txt", "a");
    folder.Write(L"b_002.txt", "b");
    WriteDeadJournal(DeadJournalText(L"", {{folder.Path(), L"a.txt", L"a_001.txt"}, {folder.Path(), L"b.txt", L"b_002.txt"}},
                                     {L"begin", L"temporary\t0\ta.txt.vexor_4242_0.tmp",
                                      L"temporary\t1\tb.txt.vexor_4242_1.tmp", L"pass 1 done", L"all moved"}));

    ExpectBoxes(StartWindow(), {});
    EXPECT_EQ(StatusPartText(1), L"A rename of 2 files had finished when the program last stopped; \"Undo Last\" can "
                                 L"undo it.");
    EXPECT_EQ(UndoLogs().size(), 1u);
    EXPECT_TRUE(IsWindowEnabled(app::g_undoButton));
}

// Started with paths (Send To) after a crash: "Added N files" must not hide the report.
TEST_F(StartupRecoveryTest, AStartWithPathsStillShowsTheBoxAndKeepsTheReport) {
    const TempFolder folder;
    folder.Write(L"a.txt.vexor_4242_0.tmp", "a");
    folder.Write(L"b.txt", "b");
    const TempFolder sent;
    sent.Write(L"c.txt", "c");
    sent.Write(L"d.txt", "d");
    WriteDeadJournal(SwapCutInPassOne(folder.Path()));

    ExpectBoxes(StartWindow({sent / L"c.txt", sent / L"d.txt"}), {{kRenameOfOneCutShort, MB_ICONWARNING, kOkOnly}});
    EXPECT_EQ(StatusPartText(1), std::wstring(L"Added 2 files. ") + kRenameOfOneCutShortStatus);
    EXPECT_EQ(ListedNames(), (std::vector<std::wstring>{L"c.txt", L"d.txt"}));
    EXPECT_TRUE(IsWindowEnabled(app::g_undoButton));
}

TEST_F(StartupRecoveryTest, AStartWithPathsAndNothingFoundSaysOnlyWhatWasAdded) {
    const TempFolder sent;
    sent.Write(L"c.txt", "c");
    ExpectBoxes(StartWindow({sent / L"c.txt"}), {});
    EXPECT_EQ(StatusPartText(1), L"Added 1 file");
}

// An undo cut short in pass 1: one press of Undo Last finishes it, back to the names from before the rename.
TEST_F(StartupRecoveryTest, AnUndoCutShortIsFinishedByOnePressOfUndoLast) {
    const TempFolder folder;
    folder.Write(L"a_001.txt.vexor_4242_0.tmp", "a");
    folder.Write(L"b_002.txt.vexor_4242_1.tmp", "b");
    const std::wstring undone = WriteUndoLog({{folder.Path(), L"a.txt", L"a_001.txt"}, {folder.Path(), L"b.txt", L"b_002.txt"}});
    WriteDeadJournal(DeadJournalText(undone, {{folder.Path(), L"a_001.txt", L"a.txt"}, {folder.Path(), L"b_002.txt", L"b.txt"}},
                                     {L"begin", L"temporary\t0\ta_001.txt.vexor_4242_0.tmp",
                                      L"temporary\t1\tb_002.txt.vexor_4242_1.tmp"}));

    ExpectBoxes(StartWindow(),
                {{L"An undo was cut short when the program last stopped. Press \"Undo Last\" once to finish it: 2 files "
                  L"will get back their names from before the rename.",
                  MB_ICONWARNING, kOkOnly}});
    EXPECT_EQ(StatusPartText(1), L"An undo was cut short: press \"Undo Last\" to finish it (2 files).");
    EXPECT_FALSE(PathExists(undone)) << "the log being undone goes once the log that finishes the undo is written";
    ASSERT_EQ(UndoLogs().size(), 1u);

    const std::vector<SeenMessageBox> boxes = PressUndo({IDOK});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(0u, boxes[0].text.rfind(L"Restore the original names of 2 files renamed at ", 0)) << Describe(boxes[0]);
    EXPECT_EQ(folder.Files(), (Files{{L"a.txt", "a"}, {L"b.txt", "b"}}));
    EXPECT_EQ(StatusPartText(1), L"Restored the original names of 2 files.");
    EXPECT_TRUE(UndoLogs().empty());
}

// A batch whose folder is gone waits: no log that touches its folder is undone before it, while a
// rename in another folder still can be. Undo Last offers to set the batch aside. Once the folder is
// back, Undo Last settles the journal and finishes the batch.
TEST_F(StartupRecoveryTest, ABatchWaitingForItsFolderIsFinishedByUndoLastOnceTheFolderIsBack) {
    struct Case {
        const char* kind;
        bool undo;
        std::wstring batchName;  // as a sentence starts
    };
    const Case cases[] = {
        {"rename", false, L"A rename"},
        {"undo", true, L"An undo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        RemoveTree(dezorur::DefaultUndoDirectory());
        const TempFolder root;
        const std::wstring gone = root / L"gone";  // not there yet
        // An older rename of another folder, with its log: Undo Last may offer it meanwhile.
        const TempFolder other;
        other.Write(L"x_001.txt", "x");
        const std::wstring older = WriteUndoLog({{other.Path(), L"x.txt", L"x_001.txt"}});
        // The batch: a.txt renamed to b.txt (or that rename undone), cut off once a file took its temporary name.
        const std::wstring before = c.undo ? L"b.txt" : L"a.txt";
        const std::wstring after = c.undo ? L"a.txt" : L"b.txt";
        const std::wstring undone = c.undo ? WriteUndoLog({{gone, L"a.txt", L"b.txt"}}) : L"";
        const std::wstring temporary = before + L".vexor_4242_0.tmp";
        const std::wstring journal = WriteDeadJournal(
            DeadJournalText(undone, {{gone, before, after}}, {L"begin", L"temporary\t0\t" + temporary}));

        const std::wstring waiting = c.batchName + L" cut short in " + gone +
                                     L" is waiting for that folder, which cannot be reached now. It will be finished "
                                     L"once the folder is back: reconnect it, then press \"Undo Last\" or start the "
                                     L"program again.";
        ExpectBoxes(StartWindow(), {{waiting, MB_ICONWARNING, kOkOnly}});
        EXPECT_EQ(StatusPartText(1), c.batchName + L" cut short waits for " + gone + L".");
        EXPECT_TRUE(PathExists(journal));
        EXPECT_TRUE(IsWindowEnabled(app::g_undoButton));

        // Undo Last says what it waits for and offers to set the batch aside (No); the rename in the other
        // folder is offered (and cancelled here), the log the undo was undoing is not.
        const std::wstring journalName = journal.substr(journal.rfind(L'\\') + 1);
        const std::vector<SeenMessageBox> waitingBoxes = PressUndo({IDNO, IDCANCEL});
        ASSERT_EQ(waitingBoxes.size(), 2u);
        EXPECT_EQ(waiting + L"\n\nIf it will not come back, you can set this batch aside: its record stays in the "
                            L"undo folder as aside_" + journalName +
                      L", Undo Last no longer waits for it, and its files stay as they are now. Set it aside?",
                  waitingBoxes[0].text);
        EXPECT_EQ(static_cast<UINT>(MB_ICONWARNING), waitingBoxes[0].icon);
        EXPECT_EQ(0u, waitingBoxes[1].text.rfind(L"Restore the original names of 1 file renamed at ", 0))
            << Describe(waitingBoxes[1]);
        EXPECT_NE(std::wstring::npos, waitingBoxes[1].text.find(L"First file: x_001.txt back to x.txt"))
            << Describe(waitingBoxes[1]);
        EXPECT_TRUE(PathExists(journal));
        EXPECT_TRUE(PathExists(older));
        if (c.undo) {
            EXPECT_TRUE(PathExists(undone));
        }
        EXPECT_EQ(other.Files(), (Files{{L"x_001.txt", "x"}}));
        EXPECT_TRUE(IsWindowEnabled(app::g_undoButton));

        // The folder is back, with the file under its temporary name.
        ASSERT_TRUE(MakeFolders(gone));
        ASSERT_TRUE(WriteBytes(gone + L"\\" + temporary, "a"));
        const std::vector<SeenMessageBox> boxes = PressUndo({IDOK});
        ASSERT_EQ(boxes.size(), 1u) << "no box before the confirmation: it is the press that finishes the batch";
        EXPECT_EQ(0u, boxes[0].text.rfind(L"Restore the original names of 1 file renamed at ", 0)) << Describe(boxes[0]);
        EXPECT_EQ(FilesIn(gone), (Files{{L"a.txt", "a"}}));
        EXPECT_EQ(StatusPartText(1), L"Restored the original names of 1 file.");
        EXPECT_FALSE(PathExists(journal));
        EXPECT_EQ(UndoLogs(), std::vector<std::wstring>{older});
        EXPECT_EQ(other.Files(), (Files{{L"x_001.txt", "x"}}));

        TearDown();
    }
}

// A folder renamed or deleted for good: the batch can be set aside, and then nothing waits for it.
TEST_F(StartupRecoveryTest, ABatchWaitingForAFolderGoneForGoodCanBeSetAside) {
    const TempFolder root;
    const std::wstring gone = root / L"gone";
    const std::wstring journal = WriteDeadJournal(DeadJournalText(L"", {{gone, L"a.txt", L"b.txt"}}, {L"begin"}));
    ASSERT_EQ(StartWindow().size(), 1u);

    const std::vector<SeenMessageBox> asked = PressUndo({IDYES, IDOK});
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(std::wstring::npos, asked[0].text.find(L"Set it aside?")) << Describe(asked[0]);
    EXPECT_EQ(std::wstring(L"There is no rename left to undo."), asked[1].text);
    EXPECT_FALSE(PathExists(journal));
    const std::wstring aside = dezorur::DefaultUndoDirectory() + L"\\aside_" + journal.substr(journal.rfind(L'\\') + 1);
    EXPECT_TRUE(PathExists(aside));
    EXPECT_FALSE(IsWindowEnabled(app::g_undoButton));

    // Nothing waits any more, also at the next start.
    EXPECT_TRUE(dezorur::RecoverInterruptedBatches(dezorur::DefaultUndoDirectory()).waiting.empty());
}

// A batch cut short whose folder was away at the start and is back when the user renames: Rename
// settles it first, so the new moves never run into its names, and pressing Undo Last then takes
// every name back, newest first.
TEST_F(StartupRecoveryTest, RenameSettlesABatchCutShortBeforeItsOwnMoves) {
    struct Case {
        const char* story;
        Files atTheKill;
        std::vector<JournalJob> jobs;  // in `folder`
        std::vector<std::wstring> progress;
        std::vector<std::wstring> listed;
        std::wstring pattern;
        Files renamed;       // after the rename
        int undoPresses;
        Files original;
    };
    const Case cases[] = {
        {"the batch's new names renamed again",
         {{L"b.txt", "a"}, {L"d.txt", "c"}},
         {{L"", L"a.txt", L"b.txt"}, {L"", L"c.txt", L"d.txt"}},
         {L"begin", L"names chosen", L"pass 1 done", L"all moved"},
         {L"b.txt", L"d.txt"},
         L"<name>2",
         {{L"b2.txt", "a"}, {L"d2.txt", "c"}},
         2,
         {{L"a.txt", "a"}, {L"c.txt", "c"}}},
        {"a name that was free while its file sat under its temporary name",
         {{L"a.txt.vexor_4242_0.tmp", "a"}, {L"x.txt", "x"}},
         {{L"", L"a.txt", L"b.txt"}},
         {L"begin", L"temporary\t0\ta.txt.vexor_4242_0.tmp", L"names chosen"},
         {L"x.txt"},
         L"a",
         {{L"a.txt", "x"}, {L"a.txt.vexor_4242_0.tmp", "a"}},
         2,
         {{L"a.txt", "a"}, {L"x.txt", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        RemoveTree(dezorur::DefaultUndoDirectory());
        const TempFolder root;
        const std::wstring folder = root / L"card";
        ASSERT_TRUE(MakeFolders(folder));
        for (const auto& [name, bytes] : c.atTheKill) ASSERT_TRUE(WriteBytes(folder + L"\\" + name, bytes));
        std::vector<JournalJob> jobs = c.jobs;
        for (JournalJob& job : jobs) job.folder = folder;
        WriteDeadJournal(DeadJournalText(L"", jobs, c.progress));

        // Away at the start, back before the rename.
        const std::wstring away = root / L"card away";
        ASSERT_TRUE(MoveFileExW(folder.c_str(), away.c_str(), 0));
        ASSERT_EQ(StartWindow().size(), 1u);
        ASSERT_TRUE(MoveFileExW(away.c_str(), folder.c_str(), 0));

        std::vector<std::wstring> paths;
        for (const std::wstring& name : c.listed) paths.push_back(folder + L"\\" + name);
        app::AddPathsToList(paths);
        TypeInto(app::g_templateEdit, c.pattern);
        ASSERT_TRUE(PumpUntil([] { return !app::g_previewPending; }, 5000));
        std::vector<int> answers = {IDOK, IDOK, IDOK, IDOK};
        std::vector<SeenMessageBox> boxes;
        {
            const MessageBoxAnswerer answerer(Window(), answers);
            Click(app::g_renameButton);
            boxes = answerer.Seen();
        }
        if (!boxes.empty() && boxes.front().text.find(L"Nothing was renamed yet") != std::wstring::npos) {
            // The batch left files to put back: this press said so and renamed nothing; the next renames.
            EXPECT_EQ(FilesIn(folder), c.atTheKill);
            const MessageBoxAnswerer answerer(Window(), answers);
            Click(app::g_renameButton);
            boxes = answerer.Seen();
        }
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(0u, boxes.front().text.rfind(L"Rename ", 0)) << Describe(boxes.front());
        EXPECT_EQ(FilesIn(folder), c.renamed);

        for (int press = 0; press < c.undoPresses; ++press) {
            const std::vector<SeenMessageBox> undone = PressUndo({IDOK});
            ASSERT_EQ(undone.size(), 1u) << "press " << press;
            EXPECT_EQ(0u, undone[0].text.rfind(L"Restore the original names of ", 0)) << Describe(undone[0]);
        }
        EXPECT_EQ(FilesIn(folder), c.original);
        EXPECT_TRUE(UndoLogs().empty());
        TearDown();
    }
}

// While a batch waits for one of its folders, Rename leaves every folder of that batch alone and
// says so, and renames the files of other folders as usual.
TEST_F(StartupRecoveryTest, RenameLeavesTheFoldersOfAWaitingBatchAlone) {
    const TempFolder root;
    const std::wstring present = root / L"present";
    const std::wstring gone = root / L"gone";
    const std::wstring other = root / L"other";
    ASSERT_TRUE(MakeFolders(present) && MakeFolders(other));
    ASSERT_TRUE(WriteBytes(present + L"\\p.txt", "p") && WriteBytes(other + L"\\o.txt", "o"));
    WriteDeadJournal(DeadJournalText(L"", {{present, L"p0.txt", L"p1.txt"}, {gone, L"g0.txt", L"g1.txt"}},
                                     {L"begin", L"names chosen"}));
    ASSERT_EQ(StartWindow().size(), 1u);

    app::AddPathsToList({present + L"\\p.txt", other + L"\\o.txt"});
    TypeInto(app::g_templateEdit, L"<name>_x");
    ASSERT_TRUE(PumpUntil([] { return !app::g_previewPending; }, 5000));
    std::vector<SeenMessageBox> boxes;
    {
        const MessageBoxAnswerer answerer(Window(), {IDOK, IDOK});
        Click(app::g_renameButton);
        boxes = answerer.Seen();
    }
    ExpectBoxes(boxes, {{L"Rename 1 file?", MB_ICONQUESTION, kOkCancel},
                        {L"The files in these folders were not renamed, because a rename or undo cut short there is "
                         L"not finished yet:\n" + present +
                             L"\n\nPress \"Undo Last\" to finish it first, then rename these files again.",
                         MB_ICONWARNING, kOkOnly}});
    EXPECT_EQ(FilesIn(present), (Files{{L"p.txt", "p"}}));
    EXPECT_EQ(FilesIn(other), (Files{{L"o_x.txt", "o"}}));
    EXPECT_EQ(StatusPartText(1), L"Renamed 1 file.");
}

// A batch that cannot be settled for sure: Undo Last lists each file still under a temporary name with
// the name it may belong at, so the user can finish it by hand, and offers to set the record aside.
TEST_F(StartupRecoveryTest, AnUndecidedBatchListsItsFilesAndCanBeSetAside) {
    const TempFolder folder;
    // Before "names chosen" a file under the batch's would-be temporary name may be the batch's own or
    // one that was there before, and this journal is too old to hold identities.
    folder.Write(L"a.txt.vexor_4242_0.tmp", "a");
    const std::wstring journal = WriteDeadJournal(DeadJournalText(L"", {{folder.Path(), L"a.txt", L"b.txt"}}, {L"begin"}));
    const std::vector<SeenMessageBox> atStart = StartWindow();
    ASSERT_EQ(atStart.size(), 1u);
    EXPECT_EQ(Narrow(atStart[0].text), Narrow(Sentence(app::RecoveryFinding::Undecided, {.path = journal})));
    EXPECT_TRUE(IsWindowEnabled(app::g_undoButton)) << "Undo Last is the way on";

    const std::wstring journalName = journal.substr(journal.rfind(L'\\') + 1);
    const std::vector<SeenMessageBox> asked = PressUndo({IDYES, IDOK});
    ExpectBoxes(asked, {{L"It cannot be told for sure where the files of a rename cut short are, so it was not "
                         L"finished. These files are still under temporary names; each may belong at the names after "
                         L"it:\n" + (folder / L"a.txt.vexor_4242_0.tmp") + L"  ->  " + (folder / L"a.txt") +
                             L"\n\nYou can give them their names by hand in Explorer. Set the batch's record aside, so "
                             L"that it stays in the undo folder as aside_" + journalName +
                             L" and is not asked about again?",
                         MB_ICONWARNING, kYesNo},
                        {L"There is no rename left to undo.", MB_ICONINFORMATION, kOkOnly}});
    EXPECT_FALSE(PathExists(journal));
    EXPECT_EQ(folder.Files(), (Files{{L"a.txt.vexor_4242_0.tmp", "a"}}));
    EXPECT_FALSE(IsWindowEnabled(app::g_undoButton));
}

// With no log at all, Undo Last is still the way to finish a batch waiting for its folder.
TEST_F(StartupRecoveryTest, UndoLastIsEnabledForABatchWaitingWithNoLogLeft) {
    const TempFolder root;
    const std::wstring gone = root / L"gone";
    WriteDeadJournal(DeadJournalText(L"", {{gone, L"a.txt", L"b.txt"}}, {L"begin"}));
    ASSERT_EQ(StartWindow().size(), 1u);
    EXPECT_TRUE(UndoLogs().empty());
    EXPECT_TRUE(IsWindowEnabled(app::g_undoButton));
}

}  // namespace
}  // namespace dezorur::test
