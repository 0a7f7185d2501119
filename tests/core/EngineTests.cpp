// The two-pass rename engine on a real disk: permutations of names inside a folder, long paths and
// long names, temporary names, and real failures in both passes with everything put back.
#include "RenameTestSupport.h"

#include <gtest/gtest.h>

namespace dezorur {
namespace {

using test::ContentOf;
using test::MakeJobs;
using test::MoveScript;
using test::NamePair;
using test::OriginalFiles;
using test::RenamedFiles;
using test::ScopedMoveScript;
using test::Show;
using test::TempFolder;

// Tests that drive RunTwoPassRename against real temporary folders, moving each file first to a
// temporary name and then, in a second pass, to its final name. Most cases install a MoveScript
// through ScopedMoveScript, which records every move, counts name probes and retry sleeps, and can
// fail chosen forward or rollback moves. Each test writes files, builds jobs with MakeJobs, runs
// the engine, and then checks the ExecResult, the folder contents and the recorded move order.
// Failure cases check that rollback undoes pass 2 and then pass 1, newest first, and that any file
// left out of place is reported in result.stranded and in the caller's StrandedList.
const std::wstring kSmile = L"\U0001F600";  // outside the Basic Multilingual Plane: a surrogate pair

// Builds the suffix the tests expect after each temporary name, for example ".vexor_<pid>_3.tmp"
// for counter 3. Its length depends on how many digits the process id has, so lengths derived from
// it are computed at run time.
std::wstring TemporarySuffix(std::uint64_t counter) {
    return L".vexor_" + test::ProcessIdText() + L"_" + std::to_wstring(counter) + L".tmp";
}

// Full success means every job is counted as renamed, nothing failed or stopped, there are no
// stranded entries or error lines, and no undo log path is set.
void ExpectSucceeded(const ExecResult& result, std::size_t jobs) {
    EXPECT_EQ(static_cast<std::int32_t>(jobs), result.renamed);
    EXPECT_EQ(0, result.failed);
    EXPECT_FALSE(result.stopped);
    EXPECT_TRUE(result.noneStranded);
    EXPECT_TRUE(result.stranded.empty());
    EXPECT_TRUE(result.errors.empty()) << Show(result.errors);
    EXPECT_TRUE(result.undoLogPath.empty());
}

// A stopped batch counts every job as failed, including jobs that had already moved, because
// rollback undoes them all. It reports exactly one error line and no stranded entries. The undo
// log path is not checked here.
void ExpectStoppedCleanly(const ExecResult& result, std::size_t jobs, const std::wstring& errorLine) {
    EXPECT_EQ(0, result.renamed);
    EXPECT_EQ(static_cast<std::int32_t>(jobs), result.failed);
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.noneStranded);
    EXPECT_TRUE(result.stranded.empty()) << Show(result.stranded);
    EXPECT_EQ(std::vector<std::wstring>{errorLine}, result.errors) << Show(result.errors);
}

// Holds a label for SCOPED_TRACE, the files written into the folder, and the (old, new) name pairs
// in job order.
struct BatchCase {
    const char* label;
    std::vector<std::wstring> files;
    std::vector<NamePair> renames;
};

TEST(RunTwoPassRename, PermutationsEndWithEveryContentUnderItsNewName) {
    // 250 units plus ".txt" makes 254, which still fits as a final name, but adding the suffix
    // pushes the temporary name past 255, so it must be cut.
    const std::wstring longName = std::wstring(250, L'L') + L".txt";  // cut for its temporary name
    // In most cases a target name is also another job's source name, so a direct move would land
    // on a file that is still there. In "case only", other.txt is a bystander that must stay
    // untouched.
    const BatchCase cases[] = {
        {"swap", {L"a.txt", L"b.txt"}, {{L"a.txt", L"b.txt"}, {L"b.txt", L"a.txt"}}},
        {"shift up in order",
         {L"file_1", L"file_2", L"file_3"},
         {{L"file_1", L"file_2"}, {L"file_2", L"file_3"}, {L"file_3", L"file_4"}}},
        {"shift up in reverse order",
         {L"file_1", L"file_2", L"file_3"},
         {{L"file_3", L"file_4"}, {L"file_2", L"file_3"}, {L"file_1", L"file_2"}}},
        {"shift down", {L"file_2", L"file_3"}, {{L"file_2", L"file_1"}, {L"file_3", L"file_2"}}},
        {"rotation of three", {L"x", L"y", L"z"}, {{L"x", L"y"}, {L"y", L"z"}, {L"z", L"x"}}},
        {"case only", {L"photo.JPG", L"other.txt"}, {{L"photo.JPG", L"photo.jpg"}}},
        {"non-BMP names", {L"a" + kSmile + L".txt", L"b.txt"}, {{L"a" + kSmile + L".txt", L"b.txt"}, {L"b.txt", kSmile + L"b.txt"}}},
        {"255-unit name and back", {longName, L"short.txt"}, {{longName, L"short.txt"}, {L"short.txt", longName}}},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a fresh folder, so no case sees another case's files or leftover
        // temporary names.
        TempFolder folder;
        test::WriteFiles(folder, c.files);
        MoveScript script;
        // The result is declared outside the braces so it outlives the seam, which installs the
        // script only for the duration of the engine call.
        ExecResult result;
        {
            ScopedMoveScript seam(script);
            result = RunTwoPassRename(MakeJobs(folder.Path(), c.renames), nullptr);
        }
        ExpectSucceeded(result, c.renames.size());
        // RenamedFiles predicts the final map: each source's content under its new name, with
        // files outside the batch unchanged.
        EXPECT_EQ(RenamedFiles(c.files, c.renames), folder.Files()) << Show(folder.Files());
        // On success there are exactly two moves per job, one to the temporary name and one to the
        // final name, with no retries.
        ASSERT_EQ(2 * c.renames.size(), script.moves.size());
        // Zero flags on every move means no move is allowed to overwrite an existing file.
        for (const test::RecordedMove& move : script.moves) EXPECT_EQ(0u, move.flags) << "a move may replace a file";
        // Pass 1 takes every file to its temporary name, in job order, before pass 2 begins.
        for (std::size_t i = 0; i < c.renames.size(); ++i) {
            // Move i is job i's pass-1 move and move n+i is its pass-2 move. For the swap this
            // gives a→tmp0, b→tmp1, tmp0→b, tmp1→a.
            const std::wstring temporary = script.moves[i].to;
            EXPECT_EQ(folder / c.renames[i].first, script.moves[i].from);
            EXPECT_EQ(temporary, script.moves[c.renames.size() + i].from);
            EXPECT_EQ(folder / c.renames[i].second, script.moves[c.renames.size() + i].to);
            // Removing the folder path and one separator leaves the length of the leaf name, which
            // must not exceed 255.
            EXPECT_LE(temporary.size() - folder.Path().size() - 1, 255u);
            // With no leftovers in the folder, the first candidate is always free, so the counter
            // equals the job index.
            EXPECT_EQ(TemporarySuffix(i), temporary.substr(temporary.size() - TemporarySuffix(i).size()));
        }
    }
}

TEST(RunTwoPassRename, WorksInAFolderWhosePathIsLongerThan260Units) {
    TempFolder root;
    // The three 90-unit components plus two separators add 272 units below the root, so the path
    // exceeds 260 whatever the root's length.
    const std::wstring sub = std::wstring(90, L'p') + L"\\" + std::wstring(90, L'q') + L"\\" + std::wstring(90, L'r');
    const std::wstring folder = root.MakeFolder(sub);
    ASSERT_GT(folder.size(), 260u);
    const std::vector<std::wstring> files = {L"a.txt", L"b.txt", L"file_1", L"file_2"};
    test::WriteFiles(root, files, sub);
    // Checks that the setup really wrote the files on the long path before the engine runs.
    ASSERT_EQ(OriginalFiles(files), root.Files(sub));
    const std::vector<NamePair> renames = {
        {L"a.txt", L"b.txt"}, {L"b.txt", L"a.txt"}, {L"file_2", L"file_3"}, {L"file_1", L"file_2"}};

    // No script is installed here, so the engine makes the real moves.
    const ExecResult result = RunTwoPassRename(MakeJobs(folder, renames), nullptr);

    ExpectSucceeded(result, renames.size());
    EXPECT_EQ(RenamedFiles(files, renames), root.Files(sub)) << Show(root.Files(sub));
}

TEST(RunTwoPassRename, TemporaryNameIsCutTo255UnitsAndNeverInsideASurrogatePair) {
    // room is the number of units left for the original name once the suffix fills out a 255-unit
    // leaf.
    const std::size_t room = 255 - TemporarySuffix(0).size();
    struct Case {
        const char* label;
        std::wstring name;
        std::wstring expectedTemporaryName;
    };
    // The cases are: shorter than room (kept whole), exactly room (no cut), longer than room (cut
    // to room), and a pair sitting at positions room-1 and room. In that last case the pair is
    // dropped whole, leaving room-1 units.
    const Case cases[] = {
        {"fits", L"report.docx", L"report.docx" + TemporarySuffix(0)},
        {"exactly room", std::wstring(room, L'e'), std::wstring(room, L'e') + TemporarySuffix(0)},
        {"cut to room", std::wstring(250, L'n'), std::wstring(room, L'n') + TemporarySuffix(0)},
        // The plain cut would keep the first half of the pair; the whole character goes instead.
        {"cut falls inside a pair", std::wstring(room - 1, L'a') + kSmile + L"z.txt",
         std::wstring(room - 1, L'a') + TemporarySuffix(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        test::WriteFiles(folder, {c.name});
        MoveScript script;
        ExecResult result;
        {
            ScopedMoveScript seam(script);
            // done.txt is free, so only the first move's target, the temporary name, is of
            // interest.
            result = RunTwoPassRename(MakeJobs(folder.Path(), {{c.name, L"done.txt"}}), nullptr);
        }
        ExpectSucceeded(result, 1);
        ASSERT_EQ(2u, script.moves.size());
        EXPECT_EQ(folder / c.expectedTemporaryName, script.moves[0].to);
        // After both passes, only done.txt remains, holding the original file's content.
        EXPECT_EQ((std::map<std::wstring, std::string>{{L"done.txt", ContentOf(c.name)}}), folder.Files());
    }
}

TEST(RunTwoPassRename, LeftoverTemporaryNamesAreSkippedAndTheCounterRunsOnAcrossJobs) {
    TempFolder folder;
    // The leftovers take counter 0 for report.docx and counter 2 for memo.txt. Because candidates
    // include the original name, each one collides only with its own job.
    const std::wstring leftover = L"report.docx" + TemporarySuffix(0);
    const std::wstring leftover2 = L"memo.txt" + TemporarySuffix(2);
    folder.Write(leftover, "leftover");
    folder.Write(leftover2, "leftover 2");
    test::WriteFiles(folder, {L"report.docx", L"memo.txt"});
    MoveScript script;
    ExecResult result;
    {
        ScopedMoveScript seam(script);
        result = RunTwoPassRename(MakeJobs(folder.Path(), {{L"report.docx", L"a.docx"}, {L"memo.txt", L"b.txt"}}), nullptr);
    }
    ExpectSucceeded(result, 2);
    ASSERT_EQ(4u, script.moves.size());
    // The counter is not reset per job. report probes 0 (taken) and uses 1; memo starts at 2
    // (taken) and uses 3.
    EXPECT_EQ(folder / (L"report.docx" + TemporarySuffix(1)), script.moves[0].to);
    EXPECT_EQ(folder / (L"memo.txt" + TemporarySuffix(3)), script.moves[1].to);
    EXPECT_EQ(4, script.probes);  // report: 0 taken, 1 free; memo: 2 taken, 3 free
    const std::map<std::wstring, std::string> expected = {{L"a.docx", ContentOf(L"report.docx")},
                                                          {L"b.txt", ContentOf(L"memo.txt")},
                                                          {leftover, "leftover"},
                                                          {leftover2, "leftover 2"}};
    // The leftover files are neither moved nor removed.
    EXPECT_EQ(expected, folder.Files()) << Show(folder.Files());
}

// Replaces the attribute lookup. It counts every call on the active script and reports any path
// containing the temporary marker as an existing file, so every candidate looks taken. Other paths
// go to the real lookup. ActiveMoveScript must be set before the engine calls it.
DWORD WINAPI EveryTemporaryNameTaken(LPCWSTR path) {
    ++test::ActiveMoveScript()->probes;
    if (std::wstring(path).find(L".vexor_") != std::wstring::npos) return FILE_ATTRIBUTE_NORMAL;
    return ::GetFileAttributesW(path);
}

TEST(RunTwoPassRename, TheSearchForATemporaryNameEndsAfter4096Candidates) {
    // Every candidate reported taken: the last one is used anyway (a real one would make its move
    // fail), and the next job's search starts after it.
    TempFolder folder;
    test::WriteFiles(folder, {L"a.txt", L"b.txt"});
    MoveScript script;
    // Starts from the scripted table and overrides only the attribute lookup.
    OsTable table = test::ScriptedTable();
    table.getFileAttributes = EveryTemporaryNameTaken;
    // Set directly because ScopedOsTable is used here instead of ScopedMoveScript; it is cleared
    // again once the seam ends.
    test::ActiveMoveScript() = &script;
    ExecResult result;
    {
        ScopedOsTable seam(table);
        result = RunTwoPassRename(MakeJobs(folder.Path(), {{L"a.txt", L"x.txt"}, {L"b.txt", L"y.txt"}}), nullptr);
    }
    test::ActiveMoveScript() = nullptr;
    ExpectSucceeded(result, 2);
    // Each job stops at 4096 probes.
    EXPECT_EQ(2 * 4096, script.probes);
    ASSERT_EQ(4u, script.moves.size());
    // a.txt tries 0 through 4095 and uses 4095. b.txt continues from 4096 and ends at 4096 + 4095
    // = 8191.
    EXPECT_EQ(folder / (L"a.txt" + TemporarySuffix(4095)), script.moves[0].to);
    EXPECT_EQ(folder / (L"b.txt" + TemporarySuffix(8191)), script.moves[1].to);
    // None of those names really exist on disk, so the moves succeed.
    EXPECT_EQ((std::map<std::wstring, std::string>{{L"x.txt", ContentOf(L"a.txt")}, {L"y.txt", ContentOf(L"b.txt")}}),
              folder.Files());
}

TEST(RunTwoPassRename, EmptyBatchReturnsTheInitialResultAndTouchesNothing) {
    MoveScript script;
    // The list is pre-filled to show the engine neither clears it nor appends to it when nothing
    // is stranded.
    StrandedList stranded = {{L"untouched", L"list"}};
    ExecResult result;
    {
        ScopedMoveScript seam(script);
        result = RunTwoPassRename({}, &stranded);
    }
    ExpectSucceeded(result, 0);
    EXPECT_TRUE(script.moves.empty());
    EXPECT_EQ(0, script.probes);
    EXPECT_EQ((StrandedList{{L"untouched", L"list"}}), stranded);
}

TEST(RunTwoPassRename, FileHeldOpenInPassOneStopsTheBatchAndEveryFileGoesBack) {
    TempFolder folder;
    const std::vector<std::wstring> files = {L"a.txt", L"b.txt", L"c.txt"};
    test::WriteFiles(folder, files);
    // Share mode 0 opens b.txt exclusively, so moving it fails with a sharing violation in pass 1,
    // after a.txt has already gone to its temporary name.
    HANDLE held = CreateFileW((folder / L"b.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    StrandedList stranded = {{L"untouched", L"list"}};

    const ExecResult result = RunTwoPassRename(
        MakeJobs(folder.Path(), {{L"a.txt", L"x.txt"}, {L"b.txt", L"y.txt"}, {L"c.txt", L"z.txt"}}), &stranded);
    // Closed only after the engine returns, so b.txt stays locked for the whole run, rollback
    // included.
    CloseHandle(held);

    // All three jobs count as failed even though c.txt never moved. In pass 1 the error line names
    // the source file.
    ExpectStoppedCleanly(result, 3, L"b.txt: " + DescribeError(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(OriginalFiles(files), folder.Files()) << Show(folder.Files());
    EXPECT_EQ((StrandedList{{L"untouched", L"list"}}), stranded);
}

TEST(RunTwoPassRename, TargetCreatedOutsideTheBatchStopsPassTwoAndRollsBackNewestFirst) {
    TempFolder folder;
    const std::vector<std::wstring> files = {L"a.txt", L"b.txt", L"c.txt"};
    test::WriteFiles(folder, files);
    MoveScript script;
    // Forward moves are numbered from 1: moves 1–3 are pass 1 and moves 4–6 are pass 2, so move 6
    // is c.txt going to z.txt.
    script.beforeMove = [&](int move, const std::wstring&, const std::wstring& to) {
        if (move == 6) test::WriteBytes(to, "intruder");  // someone else takes z.txt just in time
    };
    StrandedList stranded = {{L"untouched", L"list"}};
    ExecResult result;
    {
        ScopedMoveScript seam(script);
        result = RunTwoPassRename(
            MakeJobs(folder.Path(), {{L"a.txt", L"x.txt"}, {L"b.txt", L"y.txt"}, {L"c.txt", L"z.txt"}}), &stranded);
    }

    // In pass 2 the error line names the target file.
    ExpectStoppedCleanly(result, 3, L"z.txt: " + DescribeError(ERROR_ALREADY_EXISTS));
    std::map<std::wstring, std::string> expected = OriginalFiles(files);
    // Rollback leaves the intruder's file in place.
    expected[L"z.txt"] = "intruder";
    EXPECT_EQ(expected, folder.Files()) << Show(folder.Files());
    EXPECT_EQ((StrandedList{{L"untouched", L"list"}}), stranded);

    // The pass-2 moves are undone first (newest first), then every pass-1 move (newest first).
    const std::wstring t0 = folder / (L"a.txt" + TemporarySuffix(0));
    const std::wstring t1 = folder / (L"b.txt" + TemporarySuffix(1));
    const std::wstring t2 = folder / (L"c.txt" + TemporarySuffix(2));
    // Pass 2 moved a and b before failing on c. So y and then x go back to their temporary names,
    // and then c, b and a return to their original names.
    const std::vector<NamePair> expectedRollBack = {
        {folder / L"y.txt", t1}, {folder / L"x.txt", t0}, {t2, folder / L"c.txt"}, {t1, folder / L"b.txt"}, {t0, folder / L"a.txt"}};
    // Six forward moves, counting the failed one, followed by five rollback moves.
    ASSERT_EQ(6u + expectedRollBack.size(), script.moves.size());
    for (std::size_t i = 0; i < expectedRollBack.size(); ++i) {
        EXPECT_EQ(expectedRollBack[i].first, script.moves[6 + i].from) << i;
        EXPECT_EQ(expectedRollBack[i].second, script.moves[6 + i].to) << i;
    }
    // No pauses are needed because every rollback move succeeds on its first try.
    EXPECT_EQ(0, script.sleeps);
}

TEST(RunTwoPassRename, RollbackRetriesTwiceBeforeAFileIsStranded) {
    struct Case {
        int failures;
        int expectedSleeps;
        bool stranded;
    };
    // failures sets how many times the chosen rollback move fails. One or two failures are
    // absorbed by the two retries, one pause each. Three failures use up all three attempts with
    // two pauses, and the file is stranded.
    for (const Case c : {Case{1, 1, false}, Case{2, 2, false}, Case{3, 2, true}}) {
        SCOPED_TRACE(c.failures);
        TempFolder folder;
        const std::vector<std::wstring> files = {L"a.txt", L"b.txt", L"c.txt"};
        test::WriteFiles(folder, files);
        MoveScript script;
        script.failMove = 6;  // pass 2 of c.txt
        script.failRollBackMove = 1;  // undoing b.txt's pass-2 move (y.txt back to its temporary name)
        script.rollBackFailures = c.failures;
        StrandedList stranded = {{L"untouched", L"list"}};
        ExecResult result;
        {
            ScopedMoveScript seam(script);
            result = RunTwoPassRename(
                MakeJobs(folder.Path(), {{L"a.txt", L"x.txt"}, {L"b.txt", L"y.txt"}, {L"c.txt", L"z.txt"}}), &stranded);
        }
        EXPECT_EQ(c.expectedSleeps, script.sleeps);
        const std::wstring errorLine = L"z.txt: " + DescribeError(ERROR_ACCESS_DENIED);
        if (!c.stranded) {
            ExpectStoppedCleanly(result, 3, errorLine);
            EXPECT_EQ(OriginalFiles(files), folder.Files()) << Show(folder.Files());
            EXPECT_EQ((StrandedList{{L"untouched", L"list"}}), stranded);
            continue;
        }
        // b.txt stays at y.txt; its pass-1 move is not undone at all, so its entry points at b.txt.
        const std::wstring line = L"Not put back: " + (folder / L"y.txt") + L" should be " + (folder / L"b.txt") + L".";
        EXPECT_EQ(0, result.renamed);
        EXPECT_EQ(3, result.failed);
        EXPECT_TRUE(result.stopped);
        EXPECT_FALSE(result.noneStranded);
        EXPECT_EQ(std::vector<std::wstring>{line}, result.stranded);
        EXPECT_EQ((std::vector<std::wstring>{errorLine, line}), result.errors);
        // The entry pairs the file's current name with its name before the batch, not with its
        // temporary name, because its pass-1 move is never undone.
        EXPECT_EQ((StrandedList{{folder / L"y.txt", folder / L"b.txt"}}), stranded);
        const std::wstring t1 = folder / (L"b.txt" + TemporarySuffix(1));
        // No move from b.txt's temporary name back to b.txt is ever attempted.
        for (const test::RecordedMove& move : script.moves) EXPECT_FALSE(move.from == t1 && move.to == folder / L"b.txt");
        const std::map<std::wstring, std::string> expected = {
            {L"a.txt", ContentOf(L"a.txt")}, {L"y.txt", ContentOf(L"b.txt")}, {L"c.txt", ContentOf(L"c.txt")}};
        EXPECT_EQ(expected, folder.Files()) << Show(folder.Files());
    }
}

TEST(RunTwoPassRename, StrandedEntriesPointAtTheNamesBeforeTheBatchLaterMovesFirst) {
    TempFolder folder;
    const std::vector<std::wstring> files = {L"a.txt", L"b.txt", L"c.txt"};
    test::WriteFiles(folder, files);
    MoveScript script;
    script.failMove = 6;
    script.failRollBackMove = -1;  // nothing can be put back
    script.rollBackFailures = 3;
    StrandedList stranded;
    ExecResult result;
    {
        ScopedMoveScript seam(script);
        result = RunTwoPassRename(
            MakeJobs(folder.Path(), {{L"a.txt", L"x.txt"}, {L"b.txt", L"y.txt"}, {L"c.txt", L"z.txt"}}), &stranded);
    }
    // The order follows rollback. b's and a's pass-2 undos fail, so their pass-1 undos are
    // skipped. c's pass-1 undo, the only other rollback move, also fails.
    const StrandedList expected = {{folder / L"y.txt", folder / L"b.txt"},
                                   {folder / L"x.txt", folder / L"a.txt"},
                                   {folder / (L"c.txt" + TemporarySuffix(2)), folder / L"c.txt"}};
    EXPECT_EQ(expected, stranded);
    std::vector<std::wstring> lines;
    for (const auto& [current, rightful] : expected) lines.push_back(L"Not put back: " + current + L" should be " + rightful + L".");
    EXPECT_EQ(lines, result.stranded);
    // One error line for the failed forward move, followed by the three stranded lines in the same
    // order.
    ASSERT_EQ(4u, result.errors.size());
    EXPECT_EQ(lines, std::vector<std::wstring>(result.errors.begin() + 1, result.errors.end()));
    EXPECT_FALSE(result.noneStranded);
    EXPECT_EQ(6, script.sleeps);  // three stranded moves, two pauses each
    // Three files remain (y.txt, x.txt and c.txt's temporary name), and nothing is duplicated.
    EXPECT_EQ(3u + 0u, test::FilesIn(folder.Path()).size());
}

TEST(RollBackMoves, AFileWhoseMovesLedBackToItsOwnNameIsNotReportedAsStranded) {
    // A job that keeps its name (possible in a hand-edited log): its pass-2 move cannot be undone,
    // but that leaves it exactly where it started.
    TempFolder folder;
    const std::vector<std::wstring> files = {L"x.txt", L"y.txt"};
    test::WriteFiles(folder, files);
    MoveScript script;
    // Moves run x→tmp0, y→tmp1, tmp0→x.txt, then tmp1→z.txt fails. Undoing x.txt's pass-2 move
    // fails three times, so x.txt stays at its own name, and y.txt's pass-1 move is undone.
    script.failMove = 4;  // pass 2 of y.txt
    script.failRollBackMove = 1;  // x.txt back to its temporary name
    script.rollBackFailures = 3;
    StrandedList stranded = {{L"untouched", L"list"}};
    ExecResult result;
    {
        ScopedMoveScript seam(script);
        result = RunTwoPassRename(MakeJobs(folder.Path(), {{L"x.txt", L"x.txt"}, {L"y.txt", L"z.txt"}}), &stranded);
    }
    // The batch counts as stopped cleanly because the only unmoved file already sits under its
    // name from before the batch.
    ExpectStoppedCleanly(result, 2, L"z.txt: " + DescribeError(ERROR_ACCESS_DENIED));
    EXPECT_EQ((StrandedList{{L"untouched", L"list"}}), stranded);
    EXPECT_EQ(OriginalFiles(files), folder.Files()) << Show(folder.Files());
}

}  // namespace
}  // namespace dezorur
