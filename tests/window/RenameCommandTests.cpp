// The Rename button: confirmation, the rename itself, the undo log, and what the user is told about
// every outcome, with the real message boxes answered from a second thread.
#include "CommandTestSupport.h"
#include "MessageBoxAnswerer.h"
#include "WindowFixture.h"

#include <functional>
#include <map>
#include <optional>

namespace dezorur::test {
namespace {

using Files = std::map<std::wstring, std::string>;

class RenameCommandTest : public UndoFolderWindowTest {
protected:
    // Writes each file with its own name as content and puts them on the list in this order.
    void AddFiles(const std::vector<std::wstring>& names) { AddFilesIn(folder_, names); }
    static void AddFilesIn(const TempFolder& folder, const std::vector<std::wstring>& names) {
        std::vector<std::wstring> paths;
        for (const std::wstring& name : names) {
            folder.Write(name, Narrow(name));
            paths.push_back(folder / name);
        }
        app::AddPathsToList(paths);
        ASSERT_EQ(app::g_entries.size(), names.size());
    }

    // The same window for the next row of a table: an empty list, the first template, no undo logs.
    void StartAgain() {
        app::ClearList();
        RemoveTree(dezorur::DefaultUndoDirectory());
        SetTemplate(L"<name>_<n>");
        app::UpdateUndoButtonState();
    }

    // Types a template and lets the preview timer fire.
    void SetTemplate(const std::wstring& pattern) {
        TypeInto(app::g_templateEdit, pattern);
        ASSERT_TRUE(PumpUntil([] { return !app::g_previewPending; }, 5000));
    }

    // Presses Rename and answers its boxes; returns the boxes seen.
    std::vector<SeenMessageBox> PressRename(std::vector<int> answers) {
        const MessageBoxAnswerer answerer(Window(), std::move(answers));
        Click(app::g_renameButton);
        return answerer.Seen();
    }

    TempFolder folder_;
};

TEST_F(RenameCommandTest, AsksFirstAndRenamesOnlyOnOk) {
    struct Case {
        std::vector<std::wstring> names;
        int answer;
        std::wstring question;
        Files after;
        std::wstring status;
        std::size_t logs;
    };
    const Case cases[] = {
        {{L"a.txt"}, IDOK, L"Rename 1 file?", {{L"a_001.txt", "a.txt"}}, L"Renamed 1 file.", 1},
        {{L"a.txt", L"b.txt", L"c.txt"}, IDOK, L"Rename 3 files?",
         {{L"a_001.txt", "a.txt"}, {L"b_002.txt", "b.txt"}, {L"c_003.txt", "c.txt"}}, L"Renamed 3 files.", 1},
        {{L"a.txt", L"b.txt", L"c.txt"}, IDCANCEL, L"Rename 3 files?",
         {{L"a.txt", "a.txt"}, {L"b.txt", "b.txt"}, {L"c.txt", "c.txt"}}, L"Added 3 files", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.names.size() << " files, answer " << c.answer);
        StartAgain();
        const TempFolder folder;
        AddFilesIn(folder, c.names);
        ASSERT_TRUE(IsWindowEnabled(app::g_renameButton));

        ExpectBoxes(PressRename({c.answer}), {{c.question, MB_ICONQUESTION, kOkCancel}});
        EXPECT_EQ(folder.Files(), c.after);
        EXPECT_EQ(app::g_statusMessage, c.status);
        EXPECT_EQ(StatusPartText(1), c.status);
        EXPECT_EQ(UndoLogs().size(), c.logs);
        std::vector<std::wstring> listed;
        for (const auto& [name, content] : c.after) listed.push_back(name);
        EXPECT_EQ(ListedNames(), listed);
        EXPECT_EQ(IsWindowEnabled(app::g_undoButton) != FALSE, c.logs > 0);
        if (c.logs == 1) {
            const dezorur::UndoLog log = LoadLog(UndoLogs().front());
            ASSERT_EQ(log.records.size(), c.names.size());
            for (std::size_t i = 0; i < c.names.size(); ++i) {
                EXPECT_EQ(log.records[i].directory, folder.Path());
                EXPECT_EQ(log.records[i].oldName, c.names[i]);
                EXPECT_EQ(folder.Files().at(log.records[i].newName), Narrow(c.names[i]));
            }
        }
    }
}

TEST_F(RenameCommandTest, AnEditStillWaitingForThePreviewCountsBeforeTheQuestion) {
    AddFiles({L"f_001.txt", L"g.txt", L"h.txt"});
    ASSERT_EQ(app::g_plan.renameCount, 3);
    // Typed just now: the preview timer has not fired yet, so the plan on screen is the old one.
    TypeInto(app::g_templateEdit, L"f_<n>");
    ASSERT_TRUE(app::g_previewPending);

    ExpectBoxes(PressRename({IDOK}), {{L"Rename 2 files?", MB_ICONQUESTION, kOkCancel}});
    EXPECT_FALSE(app::g_previewPending);
    EXPECT_EQ(folder_.Files(), (Files{{L"f_001.txt", "f_001.txt"}, {L"f_002.txt", "g.txt"}, {L"f_003.txt", "h.txt"}}));
    EXPECT_EQ(app::g_statusMessage, L"Renamed 2 files.");
}

// The question box runs a message loop of its own. A message posted before it opens (by Explorer or
// another program) is handled while it is open and can change the list or the template; the answer
// then is not about what would run, so nothing is renamed, and the next press asks again.
TEST_F(RenameCommandTest, NothingIsRenamedWhenTheListOrTemplateChangedWhileTheQuestionWasOpen) {
    struct Case {
        const char* change;
        std::function<void(const TempFolder&)> post;
        std::wstring nextQuestion;  // empty: Rename is disabled afterwards
        Files afterNextPress;
    };
    const Case cases[] = {
        {"a file dropped on the window",
         [](const TempFolder& folder) {
             folder.Write(L"d.txt", "d.txt");
             PostMessageW(app::g_mainWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({folder / L"d.txt"})), 0);
         },
         L"Rename 4 files?",
         {{L"a_001.txt", "a.txt"}, {L"b_002.txt", "b.txt"}, {L"c_003.txt", "c.txt"}, {L"d_004.txt", "d.txt"}}},
        {"a character typed into the template",
         [](const TempFolder&) {
             const auto end = static_cast<WPARAM>(GetWindowTextLengthW(app::g_templateEdit));
             SendMessageW(app::g_templateEdit, EM_SETSEL, end, static_cast<LPARAM>(end));
             PostMessageW(app::g_templateEdit, WM_CHAR, L'x', 0);
         },
         L"Rename 3 files?", {{L"a_001x.txt", "a.txt"}, {L"b_002x.txt", "b.txt"}, {L"c_003x.txt", "c.txt"}}},
        {"Clear List posted as a command",
         [](const TempFolder&) { PostMessageW(app::g_mainWindow, WM_COMMAND, MAKEWPARAM(app::kIdClearList, 0), 0); },
         L"", {{L"a.txt", "a.txt"}, {L"b.txt", "b.txt"}, {L"c.txt", "c.txt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        StartAgain();
        const TempFolder folder;
        AddFilesIn(folder, {L"a.txt", L"b.txt", L"c.txt"});
        c.post(folder);
        const Files before = folder.Files();
        ExpectBoxes(PressRename({IDOK}), {{L"Rename 3 files?", MB_ICONQUESTION, kOkCancel}});
        EXPECT_EQ(folder.Files(), before);
        EXPECT_TRUE(UndoLogs().empty());
        EXPECT_EQ(StatusPartText(1), L"Nothing was renamed: the list or the template changed while the question was open.");
        ASSERT_TRUE(PumpUntil([] { return !app::g_previewPending; }, 5000));

        if (c.nextQuestion.empty()) {
            EXPECT_FALSE(IsWindowEnabled(app::g_renameButton));
            continue;
        }
        ExpectBoxes(PressRename({IDOK}), {{c.nextQuestion, MB_ICONQUESTION, kOkCancel}});
        EXPECT_EQ(folder.Files(), c.afterNextPress);
        EXPECT_EQ(UndoLogs().size(), 1u);
    }
}

TEST_F(RenameCommandTest, DoesNothingWhenThePlanHasAProblemOrNothingToRename) {
    const std::wstring templates[] = {L"<name>", L"same"};  // every name unchanged; two files named same.txt
    for (const std::wstring& pattern : templates) {
        SCOPED_TRACE(Narrow(pattern));
        StartAgain();
        const TempFolder folder;
        AddFilesIn(folder, {L"a.txt", L"b.txt"});
        SetTemplate(pattern);
        EXPECT_FALSE(IsWindowEnabled(app::g_renameButton));
        const std::wstring statusBefore = app::g_statusMessage;

        const MessageBoxAnswerer answerer(Window(), {});
        Command(Window(), app::kIdRenameButton);
        ExpectBoxes(answerer.Seen(), {});
        EXPECT_EQ(folder.Files(), (Files{{L"a.txt", "a.txt"}, {L"b.txt", "b.txt"}}));
        EXPECT_EQ(app::g_statusMessage, statusBefore);
        EXPECT_TRUE(UndoLogs().empty());
    }
}

TEST_F(RenameCommandTest, KeepsTheTwentyNewestUndoLogs) {
    const std::wstring undoFolder = dezorur::DefaultUndoDirectory();
    ASSERT_TRUE(MakeFolders(undoFolder));
    std::vector<std::wstring> older;
    for (int i = 10; i < 35; ++i) {
        older.push_back(undoFolder + L"\\undo_20000101_0000" + std::to_wstring(i) + L".txt");
        ASSERT_TRUE(WriteBytes(older.back(), "old"));
    }
    AddFiles({L"a.txt", L"b.txt", L"c.txt"});

    // Cancelled: nothing renamed, nothing pruned.
    ExpectBoxes(PressRename({IDCANCEL}), {{L"Rename 3 files?", MB_ICONQUESTION, kOkCancel}});
    EXPECT_EQ(UndoLogs().size(), 25u);

    ExpectBoxes(PressRename({IDOK}), {{L"Rename 3 files?", MB_ICONQUESTION, kOkCancel}});
    EXPECT_EQ(app::g_statusMessage, L"Renamed 3 files.");
    const std::vector<std::wstring> logs = UndoLogs();
    ASSERT_EQ(logs.size(), 20u);
    EXPECT_EQ(LoadLog(logs.front()).records.size(), 3u);  // the new log is the newest
    // The new log and the 19 newest of the older ones stay; the 6 oldest go.
    for (std::size_t i = 0; i < older.size(); ++i) EXPECT_EQ(PathExists(older[i]), i >= 6) << Narrow(older[i]);
}

TEST_F(RenameCommandTest, WarnsWhenTheRenameCannotBeUndone) {
    struct Case {
        const char* situation;
        bool appDataSet;
        std::wstring expectedTextStart;
        bool reasonFollows;
    };
    const Case cases[] = {
        {"no APPDATA", false, L"Renamed 3 files, but this rename cannot be undone.", false},
        {"undo folder blocked by a file", true,
         L"Renamed 3 files, but this rename cannot be undone.\nThe files were renamed but the undo log could not be "
         L"written: ",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        StartAgain();
        const TempFolder folder;
        TempFolder appData;
        appData.Write(L"Tamberly", "a file where the undo folder's parent should be");
        const ScopedEnvironmentVariable variable(
            L"APPDATA", c.appDataSet ? std::optional<std::wstring>(appData.Path()) : std::nullopt);
        AddFilesIn(folder, {L"a.txt", L"b.txt", L"c.txt"});

        const std::vector<SeenMessageBox> boxes = PressRename({IDOK, IDOK});
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, L"Rename 3 files?");
        EXPECT_EQ(boxes[1].icon, static_cast<UINT>(MB_ICONWARNING)) << Describe(boxes[1]);
        EXPECT_EQ(boxes[1].buttons, kOkOnly);
        if (c.reasonFollows) {
            EXPECT_EQ(boxes[1].text.rfind(c.expectedTextStart, 0), 0u) << Describe(boxes[1]);
            EXPECT_GT(boxes[1].text.size(), c.expectedTextStart.size()) << "the reason is missing";
            EXPECT_EQ(boxes[1].text.find(L'\n', c.expectedTextStart.size()), std::wstring::npos);
        } else {
            EXPECT_EQ(boxes[1].text, c.expectedTextStart);
        }
        EXPECT_EQ(app::g_statusMessage, L"Renamed 3 files - no undo log was written.");
        EXPECT_EQ(folder.Files(), (Files{{L"a_001.txt", "a.txt"}, {L"b_002.txt", "b.txt"}, {L"c_003.txt", "c.txt"}}));
        EXPECT_EQ(ListedNames(), (std::vector<std::wstring>{L"a_001.txt", L"b_002.txt", L"c_003.txt"}));
        EXPECT_FALSE(IsWindowEnabled(app::g_undoButton));
    }
}

TEST_F(RenameCommandTest, AMoveThatFailsPutsEveryFileBack) {
    AddFiles({L"a.txt", L"b.txt", L"c.txt"});
    std::vector<SeenMessageBox> boxes;
    {
        const HeldOpenFile held(folder_ / L"b.txt");
        ASSERT_TRUE(held.Held());
        boxes = PressRename({IDOK, IDOK});
    }
    ExpectBoxes(boxes, {{L"Rename 3 files?", MB_ICONQUESTION, kOkCancel},
                        {L"The rename was stopped and every file was put back under its original name. Nothing was "
                         L"changed.\nb.txt: " + dezorur::DescribeError(ERROR_SHARING_VIOLATION),
                         MB_ICONERROR, kOkOnly}});
    EXPECT_EQ(app::g_statusMessage, L"Rename failed - nothing was changed.");
    EXPECT_EQ(folder_.Files(), (Files{{L"a.txt", "a.txt"}, {L"b.txt", "b.txt"}, {L"c.txt", "c.txt"}}));
    EXPECT_EQ(ListedNames(), (std::vector<std::wstring>{L"a.txt", L"b.txt", L"c.txt"}));
    EXPECT_TRUE(UndoLogs().empty());
}

TEST_F(RenameCommandTest, FilesLeftUnderTemporaryNamesAreListedOneByOne) {
    struct Case {
        const char* situation;
        bool appDataSet;
        bool hint;
    };
    const Case cases[] = {{"recovery log written", true, true}, {"no undo folder", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        StartAgain();
        const TempFolder folder;
        std::optional<ScopedEnvironmentVariable> noAppData;
        if (!c.appDataSet) noAppData.emplace(L"APPDATA", std::nullopt);
        AddFilesIn(folder, {L"a.txt", L"b.txt", L"c.txt"});
        SetTemplate(L"new_<n>");

        // The second file cannot take its new name, and a.txt and c.txt cannot go back.
        std::vector<SeenMessageBox> boxes;
        {
            const ScopedFailingMoves failing({L"new_002.txt", L"a.txt", L"c.txt"});
            boxes = PressRename({IDOK, IDOK});
        }
        const std::wstring process = std::to_wstring(GetCurrentProcessId());
        const std::wstring strandedA = L"a.txt.vexor_" + process + L"_0.tmp";
        const std::wstring strandedC = L"c.txt.vexor_" + process + L"_2.tmp";
        std::wstring expected =
            L"The rename was stopped, and these files could not be put back under their original names. They are "
            L"still under the temporary names below:\nNot put back: " + (folder / strandedC) + L" should be " +
            (folder / L"c.txt") + L".\nNot put back: " + (folder / strandedA) + L" should be " + (folder / L"a.txt") +
            L".";
        if (c.hint) expected += L"\n\nUse \"Undo Last\" to finish putting them back.";
        ExpectBoxes(boxes, {{L"Rename 3 files?", MB_ICONQUESTION, kOkCancel}, {expected, MB_ICONERROR, kOkOnly}});
        EXPECT_EQ(app::g_statusMessage, L"Rename failed - 2 files left under a temporary name.");
        EXPECT_EQ(folder.Files(), (Files{{strandedA, "a.txt"}, {L"b.txt", "b.txt"}, {strandedC, "c.txt"}}));
        EXPECT_EQ(ListedNames(), (std::vector<std::wstring>{L"a.txt", L"b.txt", L"c.txt"}));

        const std::vector<std::wstring> logs = UndoLogs();
        ASSERT_EQ(logs.size(), c.appDataSet ? 1u : 0u);
        if (c.appDataSet) {
            EXPECT_TRUE(IsWindowEnabled(app::g_undoButton));
            const dezorur::UndoLog recovery = LoadLog(logs.front());
            ASSERT_EQ(recovery.records.size(), 2u);
            EXPECT_EQ(recovery.records[0].oldName, L"c.txt");
            EXPECT_EQ(recovery.records[0].newName, strandedC);
            EXPECT_EQ(recovery.records[1].oldName, L"a.txt");
            EXPECT_EQ(recovery.records[1].newName, strandedA);
        }
    }
}

}  // namespace
}  // namespace dezorur::test
