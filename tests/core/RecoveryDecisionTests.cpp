// Recovery's deciding, apart from the disk: a journal's contents and what was seen go in, the verdict,
// the log and what to remove come out. Each row is one situation a crash can leave.
#include "DezorurInternal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dezorur {
namespace {

using test::Narrow;

// The one folder every job, volume note and sighting in these tests names; a waiting decision must
// report exactly this path as its waitFolder.
const wchar_t kFolder[] = L"E:\\DCIM\\100CAMERA";

// A file's identity as the journal recorded it; the index is kept only where `ids` is true.
FileIdentity Identity(std::uint64_t n, bool ids) { return FileIdentity{1000 + n, 5000 + n, 9000 + n, ids ? 70 + n : 0}; }

// What the folder holds under one job's three names, in field order, so a row's {A, A, P} means
// the temporary name is absent, the name before is absent and the name after is present.
struct Names {
    NameSight temporary = NameSight::Absent;
    NameSight source = NameSight::Absent;
    NameSight target = NameSight::Absent;
};

// Situation maps these onto the journal: None gives phase Moving, AllMoved gives AllMoved, and
// both FirstPassDone values give FirstPassDone. Only FirstPassDoneUnflushed clears markersVouched.
enum class Markers { None, FirstPassDone, FirstPassDoneUnflushed, AllMoved };

// One crash situation and the decision expected from it; rows use designated initializers, so each
// sets only what differs from a settled, nothing-to-do rename with no records and nothing missing.
struct Row {
    // Handed to SCOPED_TRACE, so a failing check names the row it came from.
    const char* label;
    BatchKind kind = BatchKind::Rename;
    std::vector<std::pair<std::wstring, std::wstring>> moves = {};  // name before, name after
    Markers markers = Markers::None;
    bool identities = true;   // the journal is new enough to hold them
    bool ids = true;          // and the volume keeps file indexes
    bool twins = false;       // every file has the same size and times
    FolderSight folder = FolderSight::Seen;
    // Indexed by job, and Situation reads contents.jobs at the same index, so it may be shorter
    // than moves but never longer; rows whose folder is not Seen leave it empty.
    std::vector<Names> seen = {};  // per job
    // Expected
    Verdict verdict = Verdict::Settle;
    // Checked only when the expected verdict is Waiting.
    WaitReason waitReason = WaitReason::FolderAway;
    // Compared as text through Places, so a mismatch prints both lists as readable place names.
    std::vector<FilePlace> places = {};
    // This field, records and missing are checked only for a Settle verdict; records also sets the
    // expected writeLog, which is true exactly when records is above zero.
    SettledAs settledAs = SettledAs::NothingToDo;
    std::size_t records = 0;
    std::size_t missing = 0;
};

// Builds the journal and what was seen from a row. The journal is always begun, with names chosen
// and process id "4242", so only the row's fields vary between situations.
std::pair<JournalContents, BatchSeen> Situation(const Row& row) {
    JournalContents contents;
    contents.kind = row.kind;
    contents.processId = L"4242";
    contents.begun = true;
    contents.namesChosen = true;
    for (const auto& [before, after] : row.moves) contents.jobs.push_back(MoveJob{kFolder, before, after});
    // One empty entry per job, so temporaryNames matches jobs in length before TemporaryNamesOf
    // reads the contents; the names it returns are the ones paired with each temporary sighting.
    contents.temporaryNames.assign(contents.jobs.size(), L"");
    const std::vector<std::wstring> temporary = TemporaryNamesOf(contents);
    contents.markersVouched = row.markers != Markers::FirstPassDoneUnflushed;
    contents.phase = row.markers == Markers::None       ? BatchPhase::Moving
                     : row.markers == Markers::AllMoved ? BatchPhase::AllMoved
                                                        : BatchPhase::FirstPassDone;
    // Without identities the journal has no volume note and no identities at all; with them it has
    // one volume note for kFolder and one identity per job.
    if (row.identities) {
        contents.volumes.push_back(VolumeNote{kFolder, 0x1234ABCD, row.ids});
        for (std::size_t job = 0; job < contents.jobs.size(); ++job) {
            // Twins all get Identity(0), so their sizes and times match; otherwise job 1 gets
            // {1001, 5001, 9001, 71}, or a final 0 when the volume keeps no indexes.
            contents.identities.push_back(Identity(row.twins ? 0 : job, row.ids));
        }
    }
    BatchSeen seen;
    // The folder is always listed with its sight, even when its files are not.
    seen.folders.push_back(FolderSeen{kFolder, row.folder, 0});
    // Per-job sightings exist only for a seen folder; the OtherVolume, CannotTell and Away rows
    // leave jobs empty.
    if (row.folder == FolderSight::Seen) {
        for (std::size_t job = 0; job < row.seen.size(); ++job) {
            const MoveJob& move = contents.jobs[job];
            JobSeen sight;
            sight.identityKnown = row.identities;
            // Each sight pairs the row's NameSight with the name it concerns: the derived
            // temporary name, the job's source name or its target name.
            sight.temporary = {row.seen[job].temporary, temporary[job]};
            sight.source = {row.seen[job].source, move.sourceName};
            sight.target = {row.seen[job].target, move.targetName};
            seen.jobs.push_back(sight);
        }
    }
    return {contents, seen};
}

// Joins place names with ", ", so {Tgt, Tmp} prints "target, temporary". The array is indexed by
// the enum's integer value, so its order must follow FilePlace.
std::string Places(const std::vector<FileFound>& found) {
    const char* const names[] = {"source", "temporary", "target", "elsewhere", "missing", "undecided"};
    std::string text;
    for (const FileFound& file : found) text += std::string(text.empty() ? "" : ", ") + names[static_cast<int>(file.place)];
    return text;
}

// Wraps each expected place in a FileFound with an empty name, so expected and actual go through
// the same text.
std::string Places(const std::vector<FilePlace>& places) {
    std::vector<FileFound> found;
    for (FilePlace place : places) found.push_back(FileFound{place, L""});
    return Places(found);
}

// One-letter shorthands keep the Names triples in the rows short.
constexpr NameSight A = NameSight::Absent;
constexpr NameSight P = NameSight::Present;
constexpr NameSight F = NameSight::Foreign;
constexpr FilePlace Src = FilePlace::Source;
constexpr FilePlace Tmp = FilePlace::Temporary;
constexpr FilePlace Tgt = FilePlace::Target;
constexpr FilePlace Miss = FilePlace::Missing;

// Each target is the next job's source, so p2 and p3 stay taken until their own files leave them;
// only p4 is free from the start.
const std::vector<std::pair<std::wstring, std::wstring>> kShift = {
    {L"p1.jpg", L"p2.jpg"}, {L"p2.jpg", L"p3.jpg"}, {L"p3.jpg", L"p4.jpg"}};
// Two jobs trade names, so each target is the other job's source.
const std::vector<std::pair<std::wstring, std::wstring>> kSwap = {{L"a.jpg", L"b.jpg"}, {L"b.jpg", L"a.jpg"}};
// A three-way cycle: every target is another job's source, and no name is free.
const std::vector<std::pair<std::wstring, std::wstring>> kRotation = {
    {L"a.jpg", L"b.jpg"}, {L"b.jpg", L"c.jpg"}, {L"c.jpg", L"a.jpg"}};
// No target is any job's source, so neither pass depends on another job.
const std::vector<std::pair<std::wstring, std::wstring>> kTwo = {{L"IMG_1.jpg", L"x1.jpg"}, {L"IMG_2.jpg", L"x2.jpg"}};

TEST(RecoveryDecision, FromWhatIsSeen) {
    const Row rows[] = {
        {.label = "a rename whose every file is at its new name: its undo log",
         .moves = kTwo, .markers = Markers::AllMoved, .seen = {{A, A, P}, {A, A, P}},
         .places = {Tgt, Tgt}, .settledAs = SettledAs::RenameLogged, .records = 2},
        {.label = "a rename cut in pass 2: each file led back from where it is",
         .moves = kTwo, .markers = Markers::FirstPassDone, .seen = {{A, A, P}, {P, A, A}},
         .places = {Tgt, Tmp}, .settledAs = SettledAs::RenameToPutBack, .records = 2},
        {.label = "the folder is on another disk (its serial differs): the batch waits",
         .moves = kTwo, .folder = FolderSight::OtherVolume,
         .verdict = Verdict::Waiting, .waitReason = WaitReason::OtherDisk},
        {.label = "the folder cannot be read (access denied, a share that dropped): the batch waits",
         .moves = kTwo, .folder = FolderSight::CannotTell,
         .verdict = Verdict::Waiting, .waitReason = WaitReason::CannotRead},
        {.label = "another card with the same names: every file there is someone else's, so the batch waits",
         .moves = kTwo, .markers = Markers::FirstPassDone, .seen = {{A, F, F}, {A, F, A}},
         .verdict = Verdict::Waiting, .waitReason = WaitReason::NoFileThere},
        {.label = "an empty card at the same path: the batch waits rather than call its files missing",
         .moves = kTwo, .seen = {{A, A, A}, {A, A, A}},
         .verdict = Verdict::Waiting, .waitReason = WaitReason::NoFileThere},
        {.label = "a journal too old to hold identities, with no file there: missing, as it always was",
         .moves = kTwo, .identities = false, .seen = {{A, A, A}, {A, A, A}},
         .places = {Miss, Miss}, .missing = 2},
        {.label = "one file of its own and one stranger under the other's name: the stranger is never counted",
         .moves = kTwo, .markers = Markers::FirstPassDone, .seen = {{A, A, P}, {A, F, A}},
         .places = {Tgt, Miss}, .settledAs = SettledAs::RenameLogged, .records = 1, .missing = 1},
        {.label = "a swap seen by file index: each file is where its own index is, whatever the markers say",
         .moves = kSwap, .markers = Markers::FirstPassDoneUnflushed, .seen = {{A, P, F}, {A, P, F}},
         .places = {Src, Src}, .settledAs = SettledAs::NothingToDo},
        {.label = "a swap of twins on a volume without indexes and markers that vouch for nothing: undecided",
         .moves = kSwap, .markers = Markers::FirstPassDoneUnflushed, .ids = false, .twins = true,
         .seen = {{A, P, P}, {A, P, P}}, .verdict = Verdict::Undecided},
        {.label = "a shift cut after pass 2's first move, markers untrusted and no identities: the file at p2 "
                  "can only be job 0's, since p2's own file is under its temporary name",
         .moves = kShift, .markers = Markers::FirstPassDoneUnflushed, .identities = false,
         .seen = {{A, A, P}, {P, P, A}, {P, A, A}},
         .places = {Tgt, Tmp, Tmp}, .settledAs = SettledAs::RenameToPutBack, .records = 3},
        {.label = "the same shift with twins and no indexes: sizes and times cannot tell, elimination can",
         .moves = kShift, .markers = Markers::FirstPassDoneUnflushed, .ids = false, .twins = true,
         .seen = {{A, A, P}, {P, P, A}, {P, A, A}},
         .places = {Tgt, Tmp, Tmp}, .settledAs = SettledAs::RenameToPutBack, .records = 3},
        {.label = "a rotation of twins without indexes, its last move lost: the partner under its temporary name "
                  "frees c for job 1, which then frees b for job 0",
         .moves = kRotation, .markers = Markers::FirstPassDoneUnflushed, .ids = false, .twins = true,
         .seen = {{A, A, P}, {A, P, P}, {P, P, A}},
         .places = {Tgt, Tgt, Tmp}, .settledAs = SettledAs::RenameToPutBack, .records = 3},
        {.label = "an undo whose every file reached its name from before: finished",
         .kind = BatchKind::Undo, .moves = kTwo, .markers = Markers::AllMoved, .seen = {{A, A, P}, {A, A, P}},
         .places = {Tgt, Tgt}, .settledAs = SettledAs::UndoCompleted},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto [contents, seen] = Situation(row);
        const RecoveryDecision decision = DecideRecovery(contents, seen);
        // A failing ASSERT ends the whole test, so later rows do not run. Enums are compared as
        // ints so a failure prints numbers.
        ASSERT_EQ(static_cast<int>(row.verdict), static_cast<int>(decision.verdict));
        // A waiting batch is checked only for its reason and folder, and for writing no records,
        // removing no logs and keeping the undone log.
        if (row.verdict == Verdict::Waiting) {
            EXPECT_EQ(static_cast<int>(row.waitReason), static_cast<int>(decision.waitReason));
            EXPECT_EQ(std::wstring(kFolder), decision.waitFolder);
            EXPECT_TRUE(decision.records.empty() && decision.logsToRemove.empty() && !decision.removeUndoneLog);
            continue;
        }
        // Verdicts other than Settle and Waiting, such as Undecided, are checked only for the
        // verdict itself.
        if (row.verdict != Verdict::Settle) continue;
        EXPECT_EQ(Places(row.places), Places(decision.found));
        EXPECT_EQ(static_cast<int>(row.settledAs), static_cast<int>(decision.settledAs));
        EXPECT_EQ(row.records, decision.records.size());
        EXPECT_EQ(row.records > 0, decision.writeLog);
        EXPECT_EQ(row.missing, decision.missing.size());
    }
}

// The batch's own logs: one that holds exactly the records stands, any other goes (it speaks of moves
// the disk lost, or the power cut it short).
TEST(RecoveryDecision, OwnLogsStandOnlyWithTheRecordsNeeded) {
    // Both renames finished and both files are at their new names, so the decision needs exactly
    // the two records below in its log.
    Row row{.label = "", .moves = kTwo, .markers = Markers::AllMoved, .seen = {{A, A, P}, {A, A, P}}};
    auto [contents, seen] = Situation(row);
    const std::vector<UndoRecord> records = {{kFolder, L"IMG_1.jpg", L"x1.jpg"}, {kFolder, L"IMG_2.jpg", L"x2.jpg"}};
    struct Case {
        const char* label;
        std::vector<LogSeen> logs;
        bool writeLog;
        std::vector<std::wstring> removed;
    };
    // By the labels, a log that reached the disk and is whole with exactly these records stands,
    // and no new log is written. One cut short is removed and written again. Of two logs, the one
    // holding only records[0] goes while the whole one stands.
    const Case cases[] = {
        {"none noted", {}, true, {}},
        {"noted, never reached the disk", {{L"U\\undo_1.txt", false, false, {}}}, true, {}},
        {"whole", {{L"U\\undo_1.txt", true, true, records}}, false, {}},
        {"cut short", {{L"U\\undo_1.txt", true, false, {}}}, true, {L"U\\undo_1.txt"}},
        {"other records, then a whole one",
         {{L"U\\undo_1.txt", true, true, {records[0]}}, {L"U\\undo_2.txt", true, true, records}},
         false,
         {L"U\\undo_1.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only ownLogs changes between cases; the journal and file sightings stay as built from
        // the row.
        seen.ownLogs = c.logs;
        const RecoveryDecision decision = DecideRecovery(contents, seen);
        EXPECT_EQ(c.writeLog, decision.writeLog);
        EXPECT_EQ(c.removed, decision.logsToRemove);
    }
}

// An undo's log goes only once every file of the undo is seen and at, or led to, its name from before.
TEST(RecoveryDecision, TheUndoneLogGoesOnlyWhenEveryFileIsSeen) {
    struct Case {
        const char* label;
        std::vector<Names> seen;
        bool removeUndoneLog;
        SettledAs settledAs;
    };
    // For an undo, the source is the name the files return to. In "a file missing" the second job
    // is seen under no name, so the log stays even though the undo counts as completed.
    const Case cases[] = {
        {"moved nothing", {{A, P, A}, {A, P, A}}, false, SettledAs::UndoNeverMoved},
        {"half way", {{A, A, P}, {P, A, A}}, true, SettledAs::UndoToPutBack},
        {"finished", {{A, A, P}, {A, A, P}}, true, SettledAs::UndoCompleted},
        {"a file missing", {{A, A, P}, {A, A, A}}, false, SettledAs::UndoCompleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Row row{.label = "", .kind = BatchKind::Undo, .moves = kTwo, .markers = Markers::FirstPassDone, .seen = c.seen};
        auto [contents, seen] = Situation(row);
        // The undone log is marked as matching, so whether it goes depends only on the file
        // sightings.
        seen.undoneLogMatches = true;
        const RecoveryDecision decision = DecideRecovery(contents, seen);
        // Appending the found places shows where each file was seen when the verdict is wrong.
        ASSERT_EQ(static_cast<int>(Verdict::Settle), static_cast<int>(decision.verdict)) << Places(decision.found);
        EXPECT_EQ(c.removeUndoneLog, decision.removeUndoneLog);
        EXPECT_EQ(static_cast<int>(c.settledAs), static_cast<int>(decision.settledAs)) << Places(decision.found);
    }
}

// A batch that finished on a volume that could not be flushed keeps its journal: seen as it was left,
// the journal goes without a word; away or unclear, it waits unreported; lost by the disk, it is
// settled as after a crash.
TEST(RecoveryDecision, AFinishedBatchIsCheckedBySight) {
    // The log the batch left holds exactly its two renames.
    const std::vector<UndoRecord> ownRecords = {{kFolder, L"IMG_1.jpg", L"x1.jpg"}, {kFolder, L"IMG_2.jpg", L"x2.jpg"}};
    struct Case {
        const char* label;
        FolderSight folder;
        std::vector<Names> seen;
        Verdict verdict;
        SettledAs settledAs;
        bool logRemoved;
    };
    // When the disk lost every move, both files sit at their old names and there is nothing to do,
    // yet the log describing those moves is removed.
    const Case cases[] = {
        {"every file at its new name", FolderSight::Seen, {{A, A, P}, {A, A, P}}, Verdict::Settle,
         SettledAs::FinishedAsLeft, false},
        {"the card away", FolderSight::Away, {}, Verdict::KeepQuietly, SettledAs::NothingToDo, false},
        {"another card", FolderSight::Seen, {{A, F, F}, {A, F, F}}, Verdict::KeepQuietly, SettledAs::NothingToDo, false},
        {"the disk lost every move", FolderSight::Seen, {{A, P, A}, {A, P, A}}, Verdict::Settle,
         SettledAs::NothingToDo, true},
        {"the disk lost the second pass of one file", FolderSight::Seen, {{A, A, P}, {P, A, A}}, Verdict::Settle,
         SettledAs::RenameToPutBack, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Row row{.label = "", .moves = kTwo, .markers = Markers::AllMoved, .folder = c.folder, .seen = c.seen};
        auto [contents, seen] = Situation(row);
        // A finished journal whose markers are not vouched, so the decision rests on what is seen.
        contents.finished = true;
        contents.markersVouched = false;
        // Every case starts from the one whole log holding both records.
        seen.ownLogs = {{L"U\\undo_1.txt", true, true, ownRecords}};
        const RecoveryDecision decision = DecideRecovery(contents, seen);
        ASSERT_EQ(static_cast<int>(c.verdict), static_cast<int>(decision.verdict)) << Places(decision.found);
        if (c.verdict != Verdict::Settle) continue;
        EXPECT_EQ(static_cast<int>(c.settledAs), static_cast<int>(decision.settledAs)) << Places(decision.found);
        // Compares only whether any log is removed, not which.
        EXPECT_EQ(c.logRemoved, !decision.logsToRemove.empty());
    }
}

}  // namespace
}  // namespace dezorur
