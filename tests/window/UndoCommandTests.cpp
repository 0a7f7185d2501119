// The Undo Last button: finding the newest readable log, the questions it asks, restoring the names,
// and what the user is told when the folder no longer matches, a move fails or files are stranded.
#include "CommandTestSupport.h"
#include "MessageBoxAnswerer.h"
#include "WindowFixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace dezorur::test {
namespace {

using Files = std::map<std::wstring, std::string>;
using Records = std::vector<dezorur::UndoRecord>;

constexpr wchar_t kNothingToUndo[] = L"There is no rename left to undo.";
constexpr wchar_t kReplacesList[] = L"\n\nThe list now on screen will be replaced by the restored files.";

class UndoCommandTest : public UndoFolderWindowTest {
protected:
    // The same window for the next row of a table: an empty list and no undo logs.
    void StartAgain() {
        app::ClearList();
        RemoveTree(dezorur::DefaultUndoDirectory());
        app::UpdateUndoButtonState();
    }

    // Files as a rename left them (under their new names, holding their old names as content) and
    // the undo log of that rename; returns the log's path.
    static std::wstring RenamedFiles(const TempFolder& folder, const std::vector<std::pair<std::wstring, std::wstring>>& renames) {
        Records records;
        for (const auto& [oldName, newName] : renames) {
            folder.Write(newName, Narrow(oldName));
            records.push_back({folder.Path(), oldName, newName});
        }
        return WriteUndoLog(records);
    }

    static std::wstring SetLogAsideQuestion(const std::wstring& logPath) {
        return L"The files of this rename are no longer where its undo log says, so it can never be undone, and no "
               L"older rename can be undone while it is the newest.\n\nSet this undo log aside? It stays in the undo "
               L"folder as aside_" + logPath.substr(logPath.rfind(L'\\') + 1) +
               L", and the next \"Undo Last\" offers the rename before it.";
    }

    // A log whose second line is damaged, newer than any log written today.
    static std::wstring DamagedLog() {
        const std::wstring undoFolder = dezorur::DefaultUndoDirectory();
        MakeFolders(undoFolder);
        const std::wstring path = undoFolder + L"\\undo_29991231_235959.txt";
        const std::wstring text = L"\xFEFFTamberly File Dezorur undo log\t2999-12-31 23:59:59\r\nbroken line\r\n";
        WriteBytes(path, std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
        return path;
    }

    static std::wstring Confirmation(const dezorur::UndoLog& log) {
        const std::size_t n = log.records.size();
        std::wstring text = L"Restore the original names of " + std::to_wstring(n) + (n == 1 ? L" file" : L" files") +
                            L" renamed at " + log.createdAt + L"?";
        if (n > 0) {
            text += L"\n\nFolder: " + log.records[0].directory + L"\nFirst file: " + log.records[0].newName +
                    L" back to " + log.records[0].oldName;
        }
        return text + kReplacesList;
    }

    std::vector<SeenMessageBox> PressUndo(std::vector<int> answers) {
        // The logs of a test appear after the window looked for them, as when another window renamed.
        app::UpdateUndoButtonState();
        const MessageBoxAnswerer answerer(Window(), std::move(answers));
        Click(app::g_undoButton);
        return answerer.Seen();
    }
};

TEST_F(UndoCommandTest, SaysSoWhenThereIsNothingToUndo) {
    struct Case {
        const char* situation;
        bool appDataSet;
        bool undoFolderExists;
    };
    const Case cases[] = {
        {"no APPDATA", false, false},
        {"no undo folder yet", true, false},
        {"an undo folder without logs", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        StartAgain();
        std::optional<ScopedEnvironmentVariable> noAppData;
        if (!c.appDataSet) noAppData.emplace(L"APPDATA", std::nullopt);
        if (c.undoFolderExists) {
            MakeFolders(dezorur::DefaultUndoDirectory());
            WriteBytes(dezorur::DefaultUndoDirectory() + L"\\notes.txt", "not a log");
        }
        const std::wstring statusBefore = app::g_statusMessage;
        // The button is disabled with no log, but the command may still arrive (the menu keyboard, a stale state).
        const MessageBoxAnswerer answerer(Window(), {IDOK});
        Command(Window(), app::kIdUndoButton);
        ExpectBoxes(answerer.Seen(), {{kNothingToUndo, MB_ICONINFORMATION, kOkOnly}});
        EXPECT_EQ(app::g_statusMessage, statusBefore);
        EXPECT_FALSE(IsWindowEnabled(app::g_undoButton));
    }
}

TEST_F(UndoCommandTest, AnUnreadableNewestLogIsDeletedOnlyOnYes) {
    struct Case {
        const char* situation;
        bool olderLog;
        int answer;
        bool damagedKept;
        std::optional<std::wstring> followUp;  // the box after the question, if any
    };
    const Case cases[] = {
        {"Yes, with an older log", true, IDYES, false, std::wstring()},  // the older log's confirmation
        {"No, with an older log", true, IDNO, true, std::nullopt},
        {"Yes, with no other log", false, IDYES, false, std::wstring(L"There is no undo log left that can be read.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        StartAgain();
        const TempFolder folder;
        const std::wstring older = c.olderLog ? RenamedFiles(folder, {{L"a.txt", L"a_001.txt"}}) : L"";
        const std::wstring damaged = DamagedLog();
        ASSERT_EQ(UndoLogs().front(), damaged);

        const std::vector<SeenMessageBox> boxes = PressUndo({c.answer, IDCANCEL});
        std::vector<ExpectedBox> expected = {
            {L"An undo log could not be read:\n" + damaged +
                 L"\n\nLine 2 of the undo log is damaged.\n\nDelete it and look at the rename before it?",
             MB_ICONERROR, kYesNo}};
        if (c.followUp && c.olderLog) expected.push_back({Confirmation(LoadLog(older)), MB_ICONQUESTION, kOkCancel});
        if (c.followUp && !c.olderLog) expected.push_back({*c.followUp, MB_ICONINFORMATION, kOkOnly});
        ExpectBoxes(boxes, expected);

        EXPECT_EQ(PathExists(damaged), c.damagedKept);
        if (c.olderLog) {
            EXPECT_TRUE(PathExists(older));
            EXPECT_EQ(folder.Files(), (Files{{L"a_001.txt", "a.txt"}}));
        }
    }
}

TEST_F(UndoCommandTest, ConfirmationNamesTheFirstFileAndCancelChangesNothing) {
    const std::vector<std::vector<std::pair<std::wstring, std::wstring>>> logs = {
        {{L"a.txt", L"a_001.txt"}},
        {{L"a.txt", L"a_001.txt"}, {L"b.txt", L"b_002.txt"}, {L"c.txt", L"c_003.txt"}},
    };
    for (const auto& renames : logs) {
        SCOPED_TRACE(testing::Message() << renames.size() << " records");
        StartAgain();
        const TempFolder folder;
        const std::wstring logPath = RenamedFiles(folder, renames);
        const dezorur::UndoLog log = LoadLog(logPath);
        app::AddPathsToList({folder.Path()});
        const Files filesBefore = folder.Files();
        const std::vector<std::wstring> listBefore = ListedNames();
        const std::wstring statusBefore = app::g_statusMessage;

        const std::wstring count = renames.size() == 1 ? L"1 file" : L"3 files";
        const std::wstring expected = L"Restore the original names of " + count + L" renamed at " + log.createdAt +
                                      L"?\n\nFolder: " + folder.Path() + L"\nFirst file: a_001.txt back to a.txt" +
                                      kReplacesList;
        ExpectBoxes(PressUndo({IDCANCEL}), {{expected, MB_ICONQUESTION, kOkCancel}});
        EXPECT_EQ(folder.Files(), filesBefore);
        EXPECT_EQ(ListedNames(), listBefore);
        EXPECT_EQ(app::g_statusMessage, statusBefore);
        EXPECT_TRUE(PathExists(logPath));
    }
}

TEST_F(UndoCommandTest, ASuccessfulUndoRestoresTheNamesAndReplacesTheList) {
    const TempFolder folder;
    const TempFolder elsewhere;
    elsewhere.Write(L"unrelated.txt", "x");
    const std::wstring logPath = RenamedFiles(folder, {{L"a.txt", L"n_1.txt"}, {L"b.txt", L"n_2.txt"}, {L"c.txt", L"n_3.txt"}});
    app::AddPathsToList({elsewhere / L"unrelated.txt", folder / L"n_2.txt"});

    const std::wstring confirmation = Confirmation(LoadLog(logPath));  // read before pressing: an undo that succeeds deletes the log
    ExpectBoxes(PressUndo({IDOK}), {{confirmation, MB_ICONQUESTION, kOkCancel}});
    EXPECT_EQ(folder.Files(), (Files{{L"a.txt", "a.txt"}, {L"b.txt", "b.txt"}, {L"c.txt", "c.txt"}}));
    EXPECT_FALSE(PathExists(logPath));
    EXPECT_EQ(ListedNames(), (std::vector<std::wstring>{L"a.txt", L"b.txt", L"c.txt"}));
    ASSERT_EQ(app::g_entries.size(), 3u);
    EXPECT_EQ(app::g_entries[0].directory, folder.Path());
    EXPECT_EQ(app::g_statusMessage, L"Restored the original names of 3 files.");
    EXPECT_EQ(StatusPartText(1), L"Restored the original names of 3 files.");
    EXPECT_FALSE(IsWindowEnabled(app::g_undoButton));
}

TEST_F(UndoCommandTest, NothingIsUndoneWhenLoggedFilesAreMissing) {
    struct Case {
        std::vector<std::wstring> deleted;
        std::wstring details;  // what follows the first sentence, with {D} for the folder
    };
    const Case cases[] = {
        {{L"b_002.txt"}, L"\nb_002.txt is no longer in {D}.\nNothing was undone: the folder no longer matches the log."},
        {{L"a_001.txt", L"b_002.txt", L"c_003.txt"},
         L"\na_001.txt is no longer in {D}.\nb_002.txt is no longer in {D}.\n(2 more)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.deleted.size() << " missing");
        StartAgain();
        const TempFolder folder;
        const std::wstring logPath =
            RenamedFiles(folder, {{L"a.txt", L"a_001.txt"}, {L"b.txt", L"b_002.txt"}, {L"c.txt", L"c_003.txt"}});
        for (const std::wstring& name : c.deleted) DeleteFileW((folder / name).c_str());
        const Files filesBefore = folder.Files();

        std::wstring details = c.details;
        for (std::size_t at; (at = details.find(L"{D}")) != std::wstring::npos;) details.replace(at, 3, folder.Path());
        const std::wstring confirmation = Confirmation(LoadLog(logPath));  // read before pressing: an undo that succeeds deletes the log
        // The refusal as always, then the way past it: the log may be set aside (No here).
        ExpectBoxes(PressUndo({IDOK, IDOK, IDNO}),
                    {{confirmation, MB_ICONQUESTION, kOkCancel},
                     {L"Nothing was undone: the folder no longer matches the log." + details, MB_ICONERROR, kOkOnly},
                     {SetLogAsideQuestion(logPath), MB_ICONQUESTION, kYesNo}});
        EXPECT_EQ(app::g_statusMessage, L"Undo failed.");
        EXPECT_EQ(folder.Files(), filesBefore);
        EXPECT_TRUE(PathExists(logPath));
        EXPECT_TRUE(IsWindowEnabled(app::g_undoButton));
    }
}

// A newest log whose files were deleted by hand would block every older rename forever: once it is
// set aside, the next press undoes the rename before it.
TEST_F(UndoCommandTest, ALogWhoseFilesAreGoneCanBeSetAsideSoTheOlderOneIsUndone) {
    const TempFolder folder;
    const std::wstring older = RenamedFiles(folder, {{L"a.txt", L"a_001.txt"}});
    const std::wstring newest = RenamedFiles(folder, {{L"b.txt", L"b_001.txt"}});
    ASSERT_TRUE(DeleteFileW((folder / L"b_001.txt").c_str()));

    const std::wstring confirmation = Confirmation(LoadLog(newest));
    ExpectBoxes(PressUndo({IDOK, IDOK, IDYES}),
                {{confirmation, MB_ICONQUESTION, kOkCancel},
                 {L"Nothing was undone: the folder no longer matches the log.\nb_001.txt is no longer in " +
                      folder.Path() + L".\nNothing was undone: the folder no longer matches the log.",
                  MB_ICONERROR, kOkOnly},
                 {SetLogAsideQuestion(newest), MB_ICONQUESTION, kYesNo}});
    EXPECT_FALSE(PathExists(newest));
    EXPECT_EQ(UndoLogs(), std::vector<std::wstring>{older});
    const std::wstring aside = dezorur::DefaultUndoDirectory() + L"\\aside_" + newest.substr(newest.rfind(L'\\') + 1);
    EXPECT_TRUE(PathExists(aside)) << Narrow(aside);

    const std::wstring olderConfirmation = Confirmation(LoadLog(older));
    ExpectBoxes(PressUndo({IDOK}), {{olderConfirmation, MB_ICONQUESTION, kOkCancel}});
    EXPECT_EQ(folder.Files(), (Files{{L"a.txt", "a.txt"}}));
    EXPECT_TRUE(UndoLogs().empty());
}

TEST_F(UndoCommandTest, AnOldNameTakenMeanwhileStopsTheUndoAndPutsEverythingBack) {
    const TempFolder folder;
    const std::wstring logPath = RenamedFiles(folder, {{L"a.txt", L"a_001.txt"}, {L"b.txt", L"b_002.txt"}});
    folder.Write(L"b.txt", "a newer b");
    app::AddPathsToList({folder / L"a_001.txt"});

    // Which code a move onto an existing name gives is the system's business; take it from a real move.
    ASSERT_FALSE(MoveFileExW((folder / L"a_001.txt").c_str(), (folder / L"b.txt").c_str(), 0));
    const DWORD existsCode = GetLastError();

    const std::wstring confirmation = Confirmation(LoadLog(logPath));  // read before pressing: an undo that succeeds deletes the log

    ExpectBoxes(PressUndo({IDOK, IDOK}),
                {{confirmation, MB_ICONQUESTION, kOkCancel},
                 {L"The undo was stopped and nothing was changed.\nb.txt: " + dezorur::DescribeError(existsCode),
                  MB_ICONERROR, kOkOnly}});
    EXPECT_EQ(app::g_statusMessage, L"Undo failed.");
    EXPECT_EQ(folder.Files(), (Files{{L"a_001.txt", "a.txt"}, {L"b_002.txt", "b.txt"}, {L"b.txt", "a newer b"}}));
    EXPECT_EQ(ListedNames(), (std::vector<std::wstring>{L"a_001.txt"}));
    EXPECT_TRUE(PathExists(logPath));
}

TEST_F(UndoCommandTest, StrandedFilesAreReportedAndTheNextUndoLastPutsThemBack) {
    const TempFolder folder;
    const std::wstring logPath =
        RenamedFiles(folder, {{L"a.txt", L"new_001.txt"}, {L"b.txt", L"new_002.txt"}, {L"c.txt", L"new_003.txt"}});
    const std::wstring process = std::to_wstring(GetCurrentProcessId());
    const std::wstring stranded1 = L"new_001.txt.vexor_" + process + L"_0.tmp";
    const std::wstring stranded3 = L"new_003.txt.vexor_" + process + L"_2.tmp";

    // b.txt cannot be taken back, and new_001.txt and new_003.txt cannot be returned to.
    std::vector<SeenMessageBox> boxes;
    {
        const ScopedFailingMoves failing({L"b.txt", L"new_001.txt", L"new_003.txt"});
        boxes = PressUndo({IDOK, IDOK});
    }
    ExpectBoxes(boxes, {{Confirmation(LoadLog(logPath)), MB_ICONQUESTION, kOkCancel},
                        {L"The undo was stopped, and these files could not be put back under their original names. "
                         L"They are still under the temporary names below:\nNot put back: " +
                             (folder / stranded3) + L" should be " + (folder / L"new_003.txt") + L".\nNot put back: " +
                             (folder / stranded1) + L" should be " + (folder / L"new_001.txt") +
                             L".\n\nUse \"Undo Last\" to finish putting them back.",
                         MB_ICONERROR, kOkOnly}});
    EXPECT_EQ(app::g_statusMessage, L"Undo failed - 2 files left under a temporary name.");
    EXPECT_EQ(folder.Files(), (Files{{stranded1, "a.txt"}, {L"new_002.txt", "b.txt"}, {stranded3, "c.txt"}}));
    ASSERT_EQ(UndoLogs().size(), 2u);
    EXPECT_EQ(UndoLogs().back(), logPath);
    const std::wstring recoveryPath = UndoLogs().front();
    const dezorur::UndoLog recovery = LoadLog(recoveryPath);

    // Undo Last now offers the recovery log and puts the stranded files back under their logged names.
    ExpectBoxes(PressUndo({IDOK}), {{L"Restore the original names of 2 files renamed at " + recovery.createdAt +
                                         L"?\n\nFolder: " + folder.Path() + L"\nFirst file: " + stranded3 +
                                         L" back to new_003.txt" + kReplacesList,
                                     MB_ICONQUESTION, kOkCancel}});
    EXPECT_EQ(folder.Files(), (Files{{L"new_001.txt", "a.txt"}, {L"new_002.txt", "b.txt"}, {L"new_003.txt", "c.txt"}}));
    EXPECT_EQ(app::g_statusMessage, L"Restored the original names of 2 files.");
    EXPECT_EQ(UndoLogs(), std::vector<std::wstring>{logPath});

    // And once more: the rename itself is undone.
    const std::wstring confirmation = Confirmation(LoadLog(logPath));  // read before pressing: an undo that succeeds deletes the log
    ExpectBoxes(PressUndo({IDOK}), {{confirmation, MB_ICONQUESTION, kOkCancel}});
    EXPECT_EQ(folder.Files(), (Files{{L"a.txt", "a.txt"}, {L"b.txt", "b.txt"}, {L"c.txt", "c.txt"}}));
    EXPECT_TRUE(UndoLogs().empty());
}

TEST_F(UndoCommandTest, ALogWithoutRecordsIsDeletedAndLeavesTheListAlone) {
    const TempFolder folder;
    folder.Write(L"keep.txt", "keep");
    app::AddPathsToList({folder / L"keep.txt"});
    const std::wstring logPath = WriteUndoLog({});

    const std::wstring confirmation = Confirmation(LoadLog(logPath));  // read before pressing: an undo that succeeds deletes the log
    ExpectBoxes(PressUndo({IDOK}), {{confirmation, MB_ICONQUESTION, kOkCancel}});
    EXPECT_FALSE(PathExists(logPath));
    EXPECT_EQ(ListedNames(), (std::vector<std::wstring>{L"keep.txt"}));
    EXPECT_EQ(folder.Files(), (Files{{L"keep.txt", "keep"}}));
    EXPECT_EQ(app::g_statusMessage, L"Restored the original names of 0 files.");
}

// The confirmation runs a message loop of its own, and other windows go on meanwhile: when the newest
// log is no longer the one the question named, the answer was about another rename, and nothing is
// undone. The next press asks about the newest log then.
TEST_F(UndoCommandTest, NothingIsUndoneWhenTheNewestRenameChangedWhileTheQuestionWasOpen) {
    enum class Newest { New, Older, SamePath };
    struct Case {
        const char* change;
        // Runs while the confirmation is open, on another thread (another window of the program).
        std::function<void(const std::wstring& confirmedLog, const TempFolder& elsewhere)> whileOpen;
        bool renamePosted;  // a Rename command waits in the queue when Undo Last is pressed
        Newest newest;      // the log the next press offers
    };
    const auto newerLog = [](const TempFolder& elsewhere) {
        std::wstring path, error;
        EXPECT_TRUE(dezorur::SaveUndoLog(dezorur::DefaultUndoDirectory(), {{elsewhere.Path(), L"y.txt", L"y_001.txt"}},
                                         path, &error))
            << Narrow(error);
        return path;
    };
    const Case cases[] = {
        {"another window renamed", [&](const std::wstring&, const TempFolder& elsewhere) { newerLog(elsewhere); }, false, Newest::New},
        {"another window undid that rename",
         [](const std::wstring& confirmed, const TempFolder&) { EXPECT_TRUE(DeleteFileW(confirmed.c_str())); },
         false, Newest::Older},
        {"the log was written anew with other records",
         [&](const std::wstring& confirmed, const TempFolder& elsewhere) {
             EXPECT_TRUE(MoveFileExW(newerLog(elsewhere).c_str(), confirmed.c_str(), MOVEFILE_REPLACE_EXISTING));
         },
         false, Newest::SamePath},
        {"a Rename posted before the press", nullptr, true, Newest::New},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        StartAgain();
        const TempFolder folder;
        const TempFolder elsewhere;
        elsewhere.Write(L"y.txt", "y");
        const std::wstring olderLog = RenamedFiles(folder, {{L"o.txt", L"o_001.txt"}});
        const std::wstring logPath = RenamedFiles(folder, {{L"a.txt", L"a_001.txt"}});
        ASSERT_EQ(UndoLogs().front(), logPath);
        const std::wstring confirmation = Confirmation(LoadLog(logPath));
        const Files filesBefore = folder.Files();
        if (c.renamePosted) {
            app::AddPathsToList({elsewhere / L"y.txt"});
            PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(app::kIdRenameButton, 0), 0);
        }

        app::UpdateUndoButtonState();
        std::vector<SeenMessageBox> boxes;
        {
            const MessageBoxAnswerer answerer(Window(), {IDOK, IDOK}, [&](const SeenMessageBox& box) {
                if (c.whileOpen && box.text == confirmation) c.whileOpen(logPath, elsewhere);
            });
            Click(app::g_undoButton);
            boxes = answerer.Seen();
        }
        // The posted Rename runs inside the question's loop: its own question may be seen first.
        std::vector<std::wstring> texts;
        for (const SeenMessageBox& box : boxes) texts.push_back(box.text);
        std::sort(texts.begin(), texts.end());
        std::vector<std::wstring> expected = {confirmation};
        if (c.renamePosted) expected.push_back(L"Rename 1 file?");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected);

        EXPECT_EQ(StatusPartText(1), L"Nothing was undone: the newest rename changed while the question was open.");
        EXPECT_EQ(folder.Files(), filesBefore);
        EXPECT_TRUE(PathExists(olderLog));
        EXPECT_EQ(elsewhere.Files(), (Files{{c.renamePosted ? L"y_001.txt" : L"y.txt", "y"}}));
        ASSERT_FALSE(UndoLogs().empty());
        EXPECT_TRUE(IsWindowEnabled(app::g_undoButton));

        // The next press asks about the newest log as it is now.
        const std::wstring newest = UndoLogs().front();
        switch (c.newest) {
        case Newest::New: EXPECT_TRUE(newest != logPath && newest != olderLog) << Narrow(newest); break;
        case Newest::Older: EXPECT_EQ(newest, olderLog); break;
        case Newest::SamePath: EXPECT_EQ(newest, logPath); break;
        }
        ExpectBoxes(PressUndo({IDCANCEL}), {{Confirmation(LoadLog(newest)), MB_ICONQUESTION, kOkCancel}});
    }
}

// Undo Last first settles batches that a window which died since left behind, as a start does: the
// log it writes is the newest, and the confirmation of this press is about it.
TEST_F(UndoCommandTest, UndoLastFirstSettlesABatchCutShortMeanwhile) {
    struct Case {
        const char* situation;
        bool secondFileGone;
        std::wstring status;
        bool warned;  // a box before the confirmation
    };
    const Case cases[] = {
        {"files to put back", false, L"A rename was cut short: press \"Undo Last\" to put 1 file back.", false},
        {"a file missing", true,
         L"A rename was cut short: press \"Undo Last\" to put 1 file back. 1 file of a batch cut short was not found.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        StartAgain();
        const TempFolder folder;
        const std::wstring olderLog = RenamedFiles(folder, {{L"o.txt", L"o_001.txt"}});
        // A rename of a.txt to c.txt and b.txt to d.txt, cut off once a.txt had its temporary name.
        folder.Write(L"a.txt.vexor_4242_0.tmp", "a");
        if (!c.secondFileGone) folder.Write(L"b.txt", "b");
        const std::wstring journal = WriteDeadJournal(DeadJournalText(
            L"", {{folder.Path(), L"a.txt", L"c.txt"}, {folder.Path(), L"b.txt", L"d.txt"}},
            {L"begin", L"temporary\t0\ta.txt.vexor_4242_0.tmp"}));

        const std::vector<SeenMessageBox> boxes = PressUndo(c.warned ? std::vector<int>{IDOK, IDCANCEL} : std::vector<int>{IDCANCEL});
        EXPECT_FALSE(PathExists(journal));
        ASSERT_EQ(UndoLogs().size(), 2u);
        const std::wstring recoveryLog = UndoLogs().front();
        EXPECT_NE(recoveryLog, olderLog);
        std::vector<ExpectedBox> expected;
        if (c.warned) {
            expected.push_back({L"A rename was cut short when the program last stopped. Press \"Undo Last\" once to put "
                                L"1 file back under its name from before the rename.\n\n1 file of a batch cut "
                                L"short was not found under any of its names; it was moved or deleted since:\n" +
                                    (folder / L"b.txt"),
                                MB_ICONWARNING, kOkOnly});
        }
        expected.push_back({Confirmation(LoadLog(recoveryLog)), MB_ICONQUESTION, kOkCancel});
        ExpectBoxes(boxes, expected);
        EXPECT_EQ(StatusPartText(1), c.status) << "cancelled: the status still says what was found";

        // Read before the press: the press undoes that log and deletes it.
        const std::wstring confirmation = Confirmation(LoadLog(recoveryLog));
        ExpectBoxes(PressUndo({IDOK}), {{confirmation, MB_ICONQUESTION, kOkCancel}});
        Files after = {{L"a.txt", "a"}, {L"o_001.txt", "o.txt"}};
        if (!c.secondFileGone) after[L"b.txt"] = "b";
        EXPECT_EQ(folder.Files(), after);
        EXPECT_EQ(StatusPartText(1), L"Restored the original names of 1 file.");
        EXPECT_EQ(UndoLogs(), std::vector<std::wstring>{olderLog});
    }
}

}  // namespace
}  // namespace dezorur::test
