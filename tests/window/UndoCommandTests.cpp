// The Undo Last button: finding the newest readable log, the questions it asks, restoring the names,
// and what the user is told when the folder no longer matches, a move fails or files are stranded.
#include "CommandTestSupport.h"
#include "MessageBoxAnswerer.h"
#include "WindowFixture.h"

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
        ExpectBoxes(PressUndo({IDOK, IDOK}),
                    {{confirmation, MB_ICONQUESTION, kOkCancel},
                     {L"Nothing was undone: the folder no longer matches the log." + details, MB_ICONERROR, kOkOnly}});
        EXPECT_EQ(app::g_statusMessage, L"Undo failed.");
        EXPECT_EQ(folder.Files(), filesBefore);
        EXPECT_TRUE(PathExists(logPath));
        EXPECT_TRUE(IsWindowEnabled(app::g_undoButton));
    }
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

}  // namespace
}  // namespace dezorur::test
