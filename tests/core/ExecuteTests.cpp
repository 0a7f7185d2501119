// Executing a plan: refusals, which entries take part, the list after the batch, the undo log, and
// the recovery log for files a failed batch could not put back.
#include "RenameTestSupport.h"

#include <gtest/gtest.h>

namespace dezorur {
namespace {

using test::ContentOf;
using test::MoveScript;
using test::OriginalFiles;
using test::ScopedMoveScript;
using test::Show;
using test::TempFolder;

// Builds one entry per name, all in `directory` and in the order given, so entry i is names[i];
// the two trailing fields are left at zero.
std::vector<Entry> MakeEntries(const std::wstring& directory, const std::vector<std::wstring>& names) {
    std::vector<Entry> entries;
    for (const std::wstring& name : names) entries.push_back(Entry{directory, name, 0, 0});
    return entries;
}

// A plan as the planner would hand it over: one item per entry, counts matching the statuses.
Plan MakePlan(const std::vector<std::pair<std::wstring, PlanStatus>>& items) {
    // Each item's index is the position it takes in plan.items, so item i refers to entry i; a
    // Ready item carries an empty problem text and every other status carries "problem".
    Plan plan;
    for (const auto& [newName, status] : items) {
        // The counts are raised from the statuses, so they agree with the items unless a test
        // overrides them afterwards.
        plan.items.push_back(PlanItem{plan.items.size(), newName, status, status == PlanStatus::Ready ? L"" : L"problem"});
        if (status == PlanStatus::Ready) {
            ++plan.renameCount;
        } else if (status == PlanStatus::Unchanged) {
            ++plan.unchangedCount;
        } else {
            ++plan.problemCount;
        }
    }
    return plan;
}

// Names in list order, so a comparison checks the order as well as the names.
std::vector<std::wstring> NamesOf(const std::vector<Entry>& entries) {
    std::vector<std::wstring> names;
    for (const Entry& entry : entries) names.push_back(entry.name);
    return names;
}

std::vector<UndoRecord> LoadRecords(const std::wstring& path) {
    UndoLog log;
    std::wstring error;
    // A failed load is reported with the path and the error text, but the test goes on with
    // whatever records the log holds.
    EXPECT_TRUE(LoadUndoLog(path, log, &error)) << test::Narrow(path) << ": " << test::Narrow(error);
    return log.records;
}

void ExpectRecords(const std::vector<UndoRecord>& expected, const std::vector<UndoRecord>& actual) {
    // Sizes must match before the fields are compared; the assertion returns only from this
    // helper, and each mismatch names its record index.
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].directory, actual[i].directory) << i;
        EXPECT_EQ(expected[i].oldName, actual[i].oldName) << i;
        EXPECT_EQ(expected[i].newName, actual[i].newName) << i;
    }
}

std::wstring Temporary(const std::wstring& name, int counter) {
    // Rebuilds the temporary name a file takes between the two passes, e.g. Temporary(L"y.jpg", 1)
    // gives "y.jpg.vexor_" + the process id text + "_1.tmp".
    return name + L".vexor_" + test::ProcessIdText() + L"_" + std::to_wstring(counter) + L".tmp";
}

TEST(Execute, RefusesAPlanThatCannotRunAndTouchesNothing) {
    const std::vector<std::wstring> files = {L"a.txt", L"b.txt", L"c.txt"};
    struct Case {
        const char* label;
        Plan plan;
        std::size_t listSize;
        std::wstring message;
    };
    Plan countsSayReady = MakePlan({{L"a.txt", PlanStatus::Unchanged}, {L"b.txt", PlanStatus::Unchanged}});
    // No item is Ready while renameCount says 1, and the expected message is "nothing to rename",
    // so Execute judges by the items and not by the counts.
    countsSayReady.renameCount = 1;  // counts that disagree with the items: the items decide
    // One Ready item beside two problem statuses: a single problem is enough to refuse the whole
    // plan.
    Plan problemsAndReady = MakePlan({{L"x.txt", PlanStatus::Ready}, {L"b:", PlanStatus::InvalidName},
                                      {L"a.txt", PlanStatus::AlreadyExists}});
    // listSize takes the first files as the list; in the last case three Ready items face a list
    // of two entries.
    const Case cases[] = {
        {"problems", problemsAndReady, 3, L"Some items still have problems, so nothing was renamed."},
        {"only unchanged", MakePlan({{L"a.txt", PlanStatus::Unchanged}, {L"b.txt", PlanStatus::Unchanged}}), 3,
         L"There is nothing to rename."},
        {"no ready item", countsSayReady, 3, L"There is nothing to rename."},
        {"plan longer than the list",
         MakePlan({{L"x.txt", PlanStatus::Ready}, {L"y.txt", PlanStatus::Ready}, {L"z.txt", PlanStatus::Ready}}), 2,
         L"The plan no longer matches the list; nothing was renamed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        test::WriteFiles(folder, files);
        // All three files exist on disk, but the list holds only the first listSize of them.
        std::vector<Entry> entries = MakeEntries(folder.Path(), std::vector<std::wstring>(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(c.listSize)));
        const std::vector<Entry> before = entries;
        const std::wstring undoDir = folder / L"undo";
        MoveScript script;
        ExecResult result;
        {
            // The script records every move made while it is installed; the inner block removes it
            // before the checks run.
            ScopedMoveScript seam(script);
            result = Execute(entries, c.plan, undoDir);
        }
        // A refusal gives exactly one message, counts nothing, moves nothing, leaves the list as
        // it was and does not even create the undo folder.
        EXPECT_EQ(std::vector<std::wstring>{c.message}, result.errors) << Show(result.errors);
        EXPECT_EQ(0, result.renamed);
        EXPECT_EQ(0, result.failed);
        EXPECT_FALSE(result.stopped);
        EXPECT_TRUE(result.noneStranded);
        EXPECT_TRUE(result.stranded.empty());
        EXPECT_TRUE(result.undoLogPath.empty());
        EXPECT_TRUE(script.moves.empty());
        EXPECT_EQ(NamesOf(before), NamesOf(entries));
        EXPECT_EQ(OriginalFiles(files), folder.Files()) << Show(folder.Files());
        EXPECT_FALSE(test::PathExists(undoDir));
    }
}

TEST(Execute, RenamesOnlyReadyEntriesUpdatesTheListAndLogsInJobOrder) {
    TempFolder folder;
    const std::vector<std::wstring> files = {L"keep1.txt", L"a.txt", L"keep2.txt", L"b.txt", L"file_1", L"file_2"};
    test::WriteFiles(folder, files);
    std::vector<Entry> entries = MakeEntries(folder.Path(), files);
    // The plan swaps a.txt and b.txt and shifts file_1 to file_2 and file_2 to file_3, so every
    // new name except file_3 is held by another entry when the batch starts; the two Unchanged
    // entries take no part.
    const Plan plan = MakePlan({{L"keep1.txt", PlanStatus::Unchanged},
                                {L"b.txt", PlanStatus::Ready},
                                {L"keep2.txt", PlanStatus::Unchanged},
                                {L"a.txt", PlanStatus::Ready},
                                {L"file_2", PlanStatus::Ready},
                                {L"file_3", PlanStatus::Ready}});
    const std::wstring undoDir = folder / L"undo";

    // No move script here, so the real moves are made.
    const ExecResult result = Execute(entries, plan, undoDir);

    // Four for the four Ready items; Unchanged entries are counted neither as renamed nor as
    // failed.
    EXPECT_EQ(4, result.renamed);
    EXPECT_EQ(0, result.failed);
    EXPECT_FALSE(result.stopped);
    EXPECT_TRUE(result.errors.empty()) << Show(result.errors);
    // The list is updated in place to the new names.
    EXPECT_EQ((std::vector<std::wstring>{L"keep1.txt", L"b.txt", L"keep2.txt", L"a.txt", L"file_2", L"file_3"}), NamesOf(entries));
    // Content follows the file: b.txt now holds what a.txt held, and so on.
    const std::map<std::wstring, std::string> expected = {
        {L"keep1.txt", ContentOf(L"keep1.txt")}, {L"keep2.txt", ContentOf(L"keep2.txt")},
        {L"b.txt", ContentOf(L"a.txt")},         {L"a.txt", ContentOf(L"b.txt")},
        {L"file_2", ContentOf(L"file_1")},       {L"file_3", ContentOf(L"file_2")}};
    EXPECT_EQ(expected, folder.Files()) << Show(folder.Files());
    // Exactly one log sits in the undo folder, and it is the one the result reports.
    ASSERT_EQ(std::vector<std::wstring>{result.undoLogPath}, ListUndoLogs(undoDir));
    // One record per Ready item in list order, from the entry's old name to the plan's new name;
    // Unchanged entries get none.
    ExpectRecords({{folder.Path(), L"a.txt", L"b.txt"},
                   {folder.Path(), L"b.txt", L"a.txt"},
                   {folder.Path(), L"file_1", L"file_2"},
                   {folder.Path(), L"file_2", L"file_3"}},
                  LoadRecords(result.undoLogPath));
}

TEST(Execute, ABatchThatWentThroughWithoutALogStillStands) {
    struct Case {
        const char* label;
        bool undoDirIsAFile;
        std::vector<std::wstring> errors;
    };
    const Case cases[] = {
        {"no undo folder", false, {}},
        {"undo folder cannot be made", true,
         {L"The files were renamed but the undo log could not be written: The undo folder could not be created."}},
    };
    // With an empty undo folder path the batch writes no log and reports nothing; with a folder
    // that cannot be made the renames still stand and one error says so.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        // photo.JPG to photo.jpg changes only the case, and b.txt moves to a free name.
        test::WriteFiles(folder, {L"photo.JPG", L"b.txt"});
        std::wstring undoDir;
        if (c.undoDirIsAFile) {
            // The undo folder's parent is "blocked", which is written as a file on the next line,
            // so creating the folder fails.
            undoDir = JoinPath(folder / L"blocked", L"undo");
            folder.Write(L"blocked", "a file where the undo folder's parent should be");
        }
        std::vector<Entry> entries = MakeEntries(folder.Path(), {L"photo.JPG", L"b.txt"});
        const ExecResult result =
            Execute(entries, MakePlan({{L"photo.jpg", PlanStatus::Ready}, {L"c.txt", PlanStatus::Ready}}), undoDir);
        EXPECT_EQ(2, result.renamed);
        EXPECT_EQ(0, result.failed);
        EXPECT_FALSE(result.stopped);
        EXPECT_TRUE(result.noneStranded);
        EXPECT_EQ(c.errors, result.errors) << Show(result.errors);
        EXPECT_TRUE(result.undoLogPath.empty());
        EXPECT_EQ((std::vector<std::wstring>{L"photo.jpg", L"c.txt"}), NamesOf(entries));
        std::map<std::wstring, std::string> expected = {{L"photo.jpg", ContentOf(L"photo.JPG")}, {L"c.txt", ContentOf(L"b.txt")}};
        // The blocking file is still there after the batch.
        if (c.undoDirIsAFile) expected[L"blocked"] = "a file where the undo folder's parent should be";
        EXPECT_EQ(expected, folder.Files()) << Show(folder.Files());
    }
}

TEST(Execute, AStoppedBatchLeavesTheListAloneAndWritesNoLog) {
    TempFolder folder;
    const std::vector<std::wstring> files = {L"a.txt", L"b.txt"};
    test::WriteFiles(folder, files);
    std::vector<Entry> entries = MakeEntries(folder.Path(), files);
    const std::wstring undoDir = folder / L"undo";
    MoveScript script;
    // With two items, moves 1-2 are pass 1 and moves 3-4 pass 2, so the last move of pass 2 fails
    // and the batch is rolled back.
    script.failMove = 4;
    ExecResult result;
    {
        ScopedMoveScript seam(script);
        result = Execute(entries, MakePlan({{L"b.txt", PlanStatus::Ready}, {L"a.txt", PlanStatus::Ready}}), undoDir);
    }
    EXPECT_EQ(0, result.renamed);
    // Once stopped, every Ready item counts as failed and none as renamed.
    EXPECT_EQ(2, result.failed);
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.noneStranded);
    // The error names a.txt, the target of move 4, which is the second item's new name.
    EXPECT_EQ(std::vector<std::wstring>{L"a.txt: " + DescribeError(ERROR_ACCESS_DENIED)}, result.errors);
    EXPECT_TRUE(result.undoLogPath.empty());
    // After a complete rollback the list keeps the old names, every file is back, and the undo
    // folder is never made.
    EXPECT_EQ(files, NamesOf(entries));
    EXPECT_EQ(OriginalFiles(files), folder.Files()) << Show(folder.Files());
    EXPECT_FALSE(test::PathExists(undoDir));
}

TEST(Execute, FilesLeftBehindGetARecoveryLogThatPutsThemBack) {
    struct Case {
        const char* label;
        int failMove;  // x.jpg -> a.jpg, y.jpg -> b.jpg: moves 1-2 pass 1, 3-4 pass 2
        std::wstring current;  // where the stranded file is left
        std::wstring rightful;
    };
    const Case cases[] = {
        // y.jpg cannot leave its temporary name (the first rollback move).
        {"left at its temporary name", 3, Temporary(L"y.jpg", 1), L"y.jpg"},
        // x.jpg cannot leave its new name: its entry points at x.jpg, not at its temporary name.
        {"left at its new name", 4, L"a.jpg", L"x.jpg"},
    };
    // Usable gives a real undo folder, Empty passes no folder, and Blocked points at a path that
    // is a file.
    enum class Folder { Usable, Empty, Blocked };
    for (const Case& c : cases) {
        for (const Folder kind : {Folder::Usable, Folder::Empty, Folder::Blocked}) {
            SCOPED_TRACE(std::string(c.label) + " / undo folder " + std::to_string(static_cast<int>(kind)));
            TempFolder folder;
            const std::vector<std::wstring> files = {L"x.jpg", L"y.jpg"};
            test::WriteFiles(folder, files);
            std::vector<Entry> entries = MakeEntries(folder.Path(), files);
            std::wstring undoDir;
            if (kind == Folder::Usable) undoDir = folder / L"undo";
            if (kind == Folder::Blocked) {
                folder.Write(L"blocked", "not a folder");
                undoDir = folder / L"blocked";
            }
            MoveScript script;
            script.failMove = c.failMove;
            // The first rollback move fails three times; as the expectations below show, that
            // leaves its file where it is.
            script.failRollBackMove = 1;
            script.rollBackFailures = 3;
            ExecResult result;
            {
                ScopedMoveScript seam(script);
                result = Execute(entries, MakePlan({{L"a.jpg", PlanStatus::Ready}, {L"b.jpg", PlanStatus::Ready}}), undoDir);
            }
            // The first error names the target of the failing forward move: a.jpg for move 3,
            // b.jpg for move 4.
            const std::wstring failedName = c.failMove == 3 ? L"a.jpg" : L"b.jpg";
            // A stranded line gives the full path where the file is and the full path where it
            // belongs.
            const std::wstring line = L"Not put back: " + (folder / c.current) + L" should be " + (folder / c.rightful) + L".";
            // The move failure comes first, then the stranded line, and for Blocked a last error
            // saying the recovery log could not be written.
            std::vector<std::wstring> errors = {failedName + L": " + DescribeError(ERROR_ACCESS_DENIED), line};
            if (kind == Folder::Blocked) {
                errors.push_back(L"No undo log could be written for the files left behind: The undo folder could not be created.");
            }
            EXPECT_EQ(0, result.renamed);
            EXPECT_EQ(2, result.failed);
            EXPECT_TRUE(result.stopped);
            EXPECT_FALSE(result.noneStranded);
            EXPECT_EQ(std::vector<std::wstring>{line}, result.stranded);
            EXPECT_EQ(errors, result.errors) << Show(result.errors);
            // The list keeps the old names even when a file is stranded under its new name.
            EXPECT_EQ(files, NamesOf(entries));

            // The expected disk is the originals with the stranded file's content moved from its
            // rightful name to its current one.
            std::map<std::wstring, std::string> left = OriginalFiles(files);
            left.erase(c.rightful);
            left[c.current] = ContentOf(c.rightful);
            if (kind == Folder::Blocked) left[L"blocked"] = "not a folder";
            EXPECT_EQ(left, folder.Files()) << Show(folder.Files());

            // Without a usable folder no recovery log exists, so no path is reported.
            if (kind != Folder::Usable) {
                EXPECT_TRUE(result.undoLogPath.empty());
                continue;
            }
            ASSERT_EQ(std::vector<std::wstring>{result.undoLogPath}, ListUndoLogs(undoDir));
            UndoLog recovery;
            ASSERT_TRUE(LoadUndoLog(result.undoLogPath, recovery, nullptr));
            // The single record leads from the rightful name (old) to the current name (new), so
            // undoing it moves the file back.
            ExpectRecords({{folder.Path(), c.rightful, c.current}}, recovery.records);
            // Undo renames that one file, and the folder matches the originals again.
            const ExecResult undone = Undo(recovery, undoDir);
            EXPECT_EQ(1, undone.renamed);
            EXPECT_TRUE(undone.errors.empty()) << Show(undone.errors);
            EXPECT_EQ(OriginalFiles(files), folder.Files()) << Show(folder.Files());
        }
    }
}

}  // namespace
}  // namespace dezorur
