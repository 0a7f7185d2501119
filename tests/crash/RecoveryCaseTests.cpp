// Restarts after a crash that the power-cut sweep does not reach by itself: the world changed
// between the crash and the next start (a folder moved away and back, a file moved by hand, the clock
// set back), the undo folder held something that looks like the batch's own (an older log with the
// same records, a file with the batch's temporary name), or the journal's tail reads back as zeros or
// is torn. A crash is made as in the sweep: the batch runs once through the recording seam and the
// disk is then set to what a kill at the chosen moment leaves (PowerCutModel.h).
#include "CrashSupport.h"
#include "PowerCutModel.h"
#include "RenameTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace dezorur {
namespace {

using test::ContentOf;
using test::NamePair;
using test::Narrow;
using test::Show;
using test::TempFolder;
using test::Trace;

// The process that ran the crashed batch; none of this test has this id.
constexpr DWORD kDeadProcess = 48817;

struct Scene {
    TempFolder root;
    std::wstring files = root / L"files";
    std::wstring undo = root / L"undo";

    explicit Scene(const std::vector<std::wstring>& names) {
        test::MakeFolders(files);
        for (const std::wstring& name : names) test::WriteBytes(JoinPath(files, name), ContentOf(name));
    }
    std::vector<std::wstring> Roots() const { return {files, undo}; }
    std::map<std::wstring, std::string> Files() const { return test::FilesUnder(files); }
    std::map<std::wstring, std::string> UndoFolder() const { return test::FilesUnder(undo); }
    std::vector<std::wstring> Journals() const {
        std::vector<std::wstring> journals;
        for (const auto& [name, bytes] : UndoFolder()) {
            if (name.rfind(L"journal_", 0) == 0) journals.push_back(JoinPath(undo, name));
        }
        return journals;
    }
};

ExecResult Rename(const Scene& scene, const std::vector<NamePair>& renames) {
    std::vector<Entry> entries;
    Plan plan;
    for (const auto& [from, to] : renames) {
        plan.items.push_back(PlanItem{entries.size(), to, PlanStatus::Ready, L""});
        entries.push_back(Entry{scene.files, from, 0, 0});
    }
    plan.renameCount = static_cast<std::int32_t>(plan.items.size());
    return Execute(entries, plan, scene.undo);
}

// The batch as process kDeadProcess runs it, recorded from what the scene holds now.
Trace RecordRename(const Scene& scene, const std::vector<NamePair>& renames) {
    test::TraceRecorder recorder(test::Snapshot(scene.Roots()), {0, kDeadProcess});
    (void)Rename(scene, renames);
    return recorder.Take();
}

Trace RecordUndoOfNewest(const Scene& scene) {
    test::TraceRecorder recorder(test::Snapshot(scene.Roots()), {0, kDeadProcess});
    UndoLog log;
    if (LoadUndoLog(ListUndoLogs(scene.undo).front(), log, nullptr)) (void)Undo(log, scene.undo);
    return recorder.Take();
}

enum class Batch { Rename, Undo };

// A rename of these names, or the undo of that rename once it went through, recorded.
Trace RecordBatch(const Scene& scene, Batch kind, const std::vector<NamePair>& renames) {
    if (kind == Batch::Rename) return RecordRename(scene, renames);
    const ExecResult renamed = Rename(scene, renames);
    EXPECT_TRUE(renamed.errors.empty()) << Show(renamed.errors);
    return RecordUndoOfNewest(scene);
}

// The kill point right after the batch's `move`-th move (counted from 1).
std::size_t AfterMove(const Trace& trace, int move) {
    int moves = 0;
    for (std::size_t i = 0; i < trace.effects.size(); ++i) {
        if (trace.effects[i].kind == test::EffectKind::Move && ++moves == move) return i + 1;
    }
    ADD_FAILURE() << "the batch made only " << moves << " moves";
    return trace.effects.size();
}

// Sets the disk to what the process dying at `killPoint` leaves.
void KillAt(const Scene& scene, const Trace& trace, std::size_t killPoint) {
    ASSERT_TRUE(trace.problems.empty()) << trace.problems.front();
    std::string problem;
    ASSERT_TRUE(test::Materialize(test::BuildState(trace, test::NothingLost(trace, killPoint)), scene.Roots(), &problem))
        << problem;
}

std::string ShowFolder(const std::map<std::wstring, std::string>& files) {
    std::string text;
    for (const auto& [name, bytes] : files) text += "  " + Narrow(name) + " = " + test::PrintableBytes(bytes, 300) + "\n";
    return text;
}

// ---- A folder away at the restart ----

struct AwayCase {
    const char* label;
    Batch kind;
    int killedAfterMove;
};

TEST(FolderAwayAtRestart, TheJournalWaitsUntouchedAndTheNextStartFinishes) {
    const std::vector<NamePair> rotation = {{L"a", L"b"}, {L"b", L"c"}, {L"c", L"a"}};
    const AwayCase cases[] = {
        {"a rename killed in pass 1", Batch::Rename, 2},
        {"a rename killed in pass 2", Batch::Rename, 4},
        {"an undo killed in pass 2", Batch::Undo, 5},
    };
    for (const AwayCase& awayCase : cases) {
        SCOPED_TRACE(awayCase.label);
        Scene scene({L"a", L"b", L"c"});
        const std::map<std::wstring, std::string> original = scene.Files();
        const Trace trace = RecordBatch(scene, awayCase.kind, rotation);
        KillAt(scene, trace, AfterMove(trace, awayCase.killedAfterMove));
        const std::map<std::wstring, std::string> atTheKill = scene.Files();
        const std::map<std::wstring, std::string> undoFolder = scene.UndoFolder();
        ASSERT_EQ(1u, scene.Journals().size()) << ShowFolder(undoFolder);

        const std::wstring away = scene.root / L"files moved away";
        ASSERT_TRUE(MoveFileExW(scene.files.c_str(), away.c_str(), 0));
        const RecoveryResult atStart = RecoverInterruptedBatches(scene.undo);
        ASSERT_EQ(1u, atStart.waiting.size()) << test::Summary(atStart);
        EXPECT_EQ(test::FoldPath(scene.files), test::FoldPath(atStart.waiting.front().folder));
        EXPECT_EQ(awayCase.kind == Batch::Undo ? RecoveredBatch::Undo : RecoveredBatch::Rename,
                  atStart.waiting.front().kind);
        EXPECT_TRUE(atStart.logPaths.empty() && atStart.missingFiles.empty() && atStart.undecided.empty())
            << test::Summary(atStart);
        EXPECT_EQ(undoFolder, scene.UndoFolder()) << "the journal and the logs stay exactly as they are:\n"
                                                  << ShowFolder(scene.UndoFolder());

        // Undo Last, still without the folder: it waits too and undoes nothing.
        const test::UndoLastOutcome waiting = test::PressUndoLast(scene.undo);
        EXPECT_FALSE(waiting.recovery.waiting.empty()) << test::Summary(waiting.recovery);
        EXPECT_FALSE(waiting.undoRan) << Narrow(waiting.logPath);
        EXPECT_EQ(undoFolder, scene.UndoFolder()) << ShowFolder(scene.UndoFolder());

        // The folder is back: the next start settles the batch and one Undo Last finishes it.
        ASSERT_TRUE(MoveFileExW(away.c_str(), scene.files.c_str(), 0));
        EXPECT_EQ(atTheKill, scene.Files());
        const RecoveryResult back = RecoverInterruptedBatches(scene.undo);
        EXPECT_TRUE(test::SettledCleanly(back)) << test::Summary(back);
        EXPECT_EQ(1u, back.logPaths.size()) << test::Summary(back);
        const test::UndoLastOutcome finished = test::PressUndoLast(scene.undo);
        EXPECT_TRUE(finished.restored) << Show(finished.undo.errors);
        EXPECT_EQ(original, scene.Files()) << "at the kill:\n" << Show(atTheKill) << "now:\n" << Show(scene.Files());
        EXPECT_TRUE(scene.UndoFolder().empty()) << ShowFolder(scene.UndoFolder());
    }
}

// ---- A file moved by hand before the restart ----

struct MovedByHandCase {
    const char* label;
    Batch kind;
    std::wstring movedName;       // the name it has at the kill
    std::wstring rightfulName;    // where recovery must say it belongs
};

TEST(FileMovedByHand, RecoveryNamesWhereItBelongsAndSettlesTheOthers) {
    // A rotation killed after its fourth move: a is at b, and b and c at their temporary names.
    const std::vector<NamePair> rotation = {{L"a", L"b"}, {L"b", L"c"}, {L"c", L"a"}};
    const std::wstring pid = std::to_wstring(kDeadProcess);
    const MovedByHandCase cases[] = {
        {"a file of a rename at its temporary name", Batch::Rename, L"b.vexor_" + pid + L"_1.tmp", L"b"},
        {"a file of a rename at its new name", Batch::Rename, L"b", L"a"},
        {"a file of an undo at its temporary name", Batch::Undo, L"c.vexor_" + pid + L"_1.tmp", L"b"},
    };
    for (const MovedByHandCase& movedCase : cases) {
        SCOPED_TRACE(movedCase.label);
        Scene scene({L"a", L"b", L"c"});
        std::map<std::wstring, std::string> original = scene.Files();
        const Trace trace = RecordBatch(scene, movedCase.kind, rotation);
        KillAt(scene, trace, AfterMove(trace, 4));
        const std::map<std::wstring, std::string> atTheKill = scene.Files();
        ASSERT_EQ(1u, atTheKill.count(movedCase.movedName)) << Show(atTheKill);
        const std::string movedContent = atTheKill.at(movedCase.movedName);

        const std::wstring elsewhere = scene.root / L"elsewhere";
        test::MakeFolders(elsewhere);
        ASSERT_TRUE(MoveFileExW(JoinPath(scene.files, movedCase.movedName).c_str(),
                                JoinPath(elsewhere, L"kept.txt").c_str(), 0));

        const RecoveryResult recovery = RecoverInterruptedBatches(scene.undo);
        EXPECT_EQ(std::vector<std::wstring>{JoinPath(scene.files, movedCase.rightfulName)}, recovery.missingFiles)
            << test::Summary(recovery);
        EXPECT_TRUE(recovery.waiting.empty() && recovery.undecided.empty() && recovery.unreadable.empty() &&
                    recovery.errors.empty() && recovery.undoErrors.empty())
            << test::Summary(recovery);
        EXPECT_TRUE(scene.Journals().empty()) << ShowFolder(scene.UndoFolder());

        const test::UndoLastOutcome pressed = test::PressUndoLast(scene.undo);
        EXPECT_TRUE(pressed.restored) << Show(pressed.undo.errors);
        for (auto file = original.begin(); file != original.end();) {
            file = file->second == movedContent ? original.erase(file) : std::next(file);
        }
        EXPECT_EQ(original, scene.Files()) << "at the kill:\n" << Show(atTheKill);
        EXPECT_EQ(movedContent, test::ReadBytes(JoinPath(elsewhere, L"kept.txt")).value_or("<gone>"));
        // The log an undo was undoing stays while a file of it is missing; pressing Undo Last on it
        // again must then move nothing.
        const std::vector<std::wstring> logs = ListUndoLogs(scene.undo);
        EXPECT_TRUE(logs.empty() || (movedCase.kind == Batch::Undo && logs.size() == 1)) << Show(logs);
        EXPECT_TRUE(scene.Journals().empty()) << ShowFolder(scene.UndoFolder());
        const std::map<std::wstring, std::string> settled = scene.Files();
        (void)test::PressUndoLast(scene.undo);
        EXPECT_EQ(settled, scene.Files());
    }
}

// ---- What looks like the batch's own but is not ----

// a.txt -> b.txt, back, and again, killed after the last move: the log of the first rename holds the
// very records of the third. Recovery must write the third one's own log, which Undo Last then
// undoes; the two older logs stay.
TEST(OlderLogWithTheSameRecords, RecoveryWritesTheBatchsOwnLog) {
    Scene scene({L"a.txt"});
    const ExecResult first = Rename(scene, {{L"a.txt", L"b.txt"}});
    const ExecResult back = Rename(scene, {{L"b.txt", L"a.txt"}});
    ASSERT_TRUE(first.errors.empty() && back.errors.empty());
    const Trace again = RecordRename(scene, {{L"a.txt", L"b.txt"}});
    KillAt(scene, again, AfterMove(again, 2));
    ASSERT_EQ((std::map<std::wstring, std::string>{{L"b.txt", ContentOf(L"a.txt")}}), scene.Files());

    const RecoveryResult recovery = RecoverInterruptedBatches(scene.undo);
    ASSERT_EQ(1u, recovery.logPaths.size()) << test::Summary(recovery);
    EXPECT_EQ(1, recovery.renamedFilesLogged) << test::Summary(recovery);
    const std::vector<std::wstring> logs = ListUndoLogs(scene.undo);
    ASSERT_EQ(3u, logs.size()) << Show(logs);
    EXPECT_EQ(recovery.logPaths.front(), logs.front()) << "the newest rename's log is listed first:\n" << Show(logs);

    const test::UndoLastOutcome pressed = test::PressUndoLast(scene.undo);
    EXPECT_TRUE(pressed.restored) << Show(pressed.undo.errors);
    EXPECT_EQ((std::map<std::wstring, std::string>{{L"a.txt", ContentOf(L"a.txt")}}), scene.Files());
    EXPECT_EQ((std::vector<std::wstring>{back.undoLogPath, first.undoLogPath}), ListUndoLogs(scene.undo));
}

// A file that already has the batch's temporary name (its process id, counter 0 or 1) is skipped by
// the engine and noted; at every state a cut can leave, recovery must never take it for one of the
// batch's own files: it stays under its name with its content, and the batch's files come back.
TEST(LeftoverWithTheBatchsTemporaryName, IsNeverTakenForTheBatchsOwnFile) {
    const std::wstring pid = std::to_wstring(kDeadProcess);
    struct LeftoverCase {
        const char* label;
        std::vector<NamePair> renames;
        std::wstring leftover;
    };
    const LeftoverCase cases[] = {
        {"one file, its first temporary name taken", {{L"a.txt", L"b.txt"}}, L"a.txt.vexor_" + pid + L"_0.tmp"},
        {"a swap, the second job's temporary name taken",
         {{L"a.txt", L"b.txt"}, {L"b.txt", L"a.txt"}},
         L"b.txt.vexor_" + pid + L"_1.tmp"},
    };
    for (const LeftoverCase& leftoverCase : cases) {
        SCOPED_TRACE(leftoverCase.label);
        std::vector<std::wstring> names;
        for (const auto& [from, to] : leftoverCase.renames) names.push_back(from);
        Scene scene(names);
        const std::map<std::wstring, std::string> original = scene.Files();
        test::WriteBytes(JoinPath(scene.files, leftoverCase.leftover), "someone else's file");
        const Trace trace = RecordRename(scene, leftoverCase.renames);
        ASSERT_TRUE(trace.problems.empty()) << trace.problems.front();

        std::map<std::wstring, std::string> expected = original;
        expected[leftoverCase.leftover] = "someone else's file";
        const std::vector<test::CrashRecipe> states = test::DistinctCrashStates(trace);
        int failures = 0;
        for (const test::CrashRecipe& recipe : states) {
            std::string problem;
            ASSERT_TRUE(test::Materialize(test::BuildState(trace, recipe), scene.Roots(), &problem)) << problem;
            const std::map<std::wstring, std::string> atTheCut = scene.Files();
            const RecoveryResult recovery = RecoverInterruptedBatches(scene.undo);
            const test::UndoLastOutcome pressed = test::PressUndoLast(scene.undo);
            if (expected == scene.Files() && scene.UndoFolder().empty() && test::SettledCleanly(recovery)) continue;
            if (++failures > 3) continue;
            ADD_FAILURE() << test::Describe(trace, recipe) << "\nat the cut:\n"
                          << Show(atTheCut) << "recovery: " << test::Summary(recovery) << "\nnow:\n"
                          << Show(scene.Files()) << "undo folder:\n"
                          << ShowFolder(scene.UndoFolder());
        }
        EXPECT_EQ(0, failures) << "of " << states.size() << " states";
    }
}

// ---- Journal tails that read back as zeros or end half way ----

struct TailCase {
    const char* label;
    int killedAfterMove;  // 0: before the first move
    std::function<std::string(const std::string&)> damage;
    bool nothingBegan;    // the journal then says nothing moved, and goes without a word
    bool undecided = false;  // the journal is left, and says so
};

// Where the UTF-16 line after `line` starts (the text of `line` includes its CR LF).
std::size_t AfterLine(const std::string& bytes, const std::wstring& line) {
    const std::string needle(reinterpret_cast<const char*>(line.data()), line.size() * sizeof(wchar_t));
    const std::size_t at = bytes.find(needle);
    return at == std::string::npos ? bytes.size() : at + needle.size();
}

std::size_t StartOfLastLine(const std::string& bytes) {
    const std::string crlf("\r\0\n\0", 4);
    const std::size_t last = bytes.size() >= 5 ? bytes.rfind(crlf, bytes.size() - 5) : std::string::npos;
    return last == std::string::npos ? 0 : last + 4;
}

std::string ZeroFrom(const std::string& bytes, std::size_t start, std::size_t count) {
    std::string damaged = bytes;
    std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(std::min(start, bytes.size())),
              damaged.begin() + static_cast<std::ptrdiff_t>(std::min(start + count, bytes.size())), '\0');
    return damaged;
}

// Cut after the second move, the journal's last lines are the notes of temporary names, not yet
// flushed: what a power cut can leave of them. The one table of damaged journals: each is read,
// recovered and undone as a start and one Undo Last would.
TEST(JournalTail, ZeroedOrTornTailsEndTheJournalThere) {
    const std::vector<NamePair> rotation = {{L"a", L"b"}, {L"b", L"c"}, {L"c", L"a"}};
    const TailCase cases[] = {
        {"zeros after the last line", 2, [](const std::string& b) { return b + std::string(96, '\0'); }, false},
        {"the last line zeroed", 2,
         [](const std::string& b) { return ZeroFrom(b, StartOfLastLine(b), b.size()); }, false},
        {"the last line torn half way", 2,
         [](const std::string& b) {
             const std::size_t start = StartOfLastLine(b);
             return b.substr(0, start + (b.size() - start) / 2);
         },
         false},
        {"an odd last byte", 2, [](const std::string& b) { return b + std::string(1, 'x'); }, false},
        {"zeros inside the last line, then the rest of it", 2,
         [](const std::string& b) { return ZeroFrom(b, StartOfLastLine(b) + 4, 4); }, false},
        // Only a disk that broke the order of writes leaves this: the zeros stand where the note that
        // the temporary names were chosen came before, so the name alone cannot say whether a file
        // under it is the batch's own or one that was there before. The identity the journal took
        // before the first move can: the file there is the job's own.
        {"a zeroed line with a whole line after it", 2,
         [](const std::string& b) { return ZeroFrom(b, AfterLine(b, L"begin\r\n"), 4); }, false},
        {"zeros after the last line, in pass 2", 4, [](const std::string& b) { return b + std::string(64, '\0'); },
         false},
        {"an empty journal", 0, [](const std::string&) { return std::string(); }, true},
        {"a journal of zeros", 0, [](const std::string& b) { return std::string(b.size(), '\0'); }, true},
        {"a journal cut before its jobs end", 0, [](const std::string& b) { return b.substr(0, b.size() / 2); }, true},
    };
    for (const TailCase& tailCase : cases) {
        SCOPED_TRACE(tailCase.label);
        Scene scene({L"a", L"b", L"c"});
        const std::map<std::wstring, std::string> original = scene.Files();
        const Trace trace = RecordRename(scene, rotation);
        std::size_t killPoint = 0;
        if (tailCase.killedAfterMove > 0) {
            killPoint = AfterMove(trace, tailCase.killedAfterMove);
        } else {
            while (killPoint < trace.effects.size() && trace.effects[killPoint].kind != test::EffectKind::Move) ++killPoint;
        }
        KillAt(scene, trace, killPoint);
        const std::vector<std::wstring> journals = scene.Journals();
        ASSERT_EQ(1u, journals.size());
        const std::string bytes = test::ReadBytes(journals.front()).value_or("");
        ASSERT_TRUE(DeleteFileW(journals.front().c_str()));
        ASSERT_TRUE(test::WriteBytes(journals.front(), tailCase.damage(bytes)));
        const std::map<std::wstring, std::string> atTheKill = scene.Files();

        const RecoveryResult recovery = RecoverInterruptedBatches(scene.undo);
        if (tailCase.undecided) {
            EXPECT_EQ(journals, recovery.undecided) << test::Summary(recovery);
            EXPECT_EQ(journals, scene.Journals());
            EXPECT_TRUE(recovery.logPaths.empty()) << test::Summary(recovery);
            EXPECT_EQ(atTheKill, scene.Files());
            continue;
        }
        EXPECT_TRUE(test::SettledCleanly(recovery)) << test::Summary(recovery);
        EXPECT_TRUE(scene.Journals().empty()) << ShowFolder(scene.UndoFolder());
        if (tailCase.nothingBegan) {
            EXPECT_EQ(original, atTheKill);
            EXPECT_TRUE(recovery.logPaths.empty()) << test::Summary(recovery);
            EXPECT_EQ(0, recovery.settledWithNothingToDo + recovery.renameFilesToPutBack) << "it goes without a word";
        } else {
            EXPECT_EQ(1u, recovery.logPaths.size()) << test::Summary(recovery);
        }
        const test::UndoLastOutcome pressed = test::PressUndoLast(scene.undo);
        if (pressed.undoRan) {
            EXPECT_TRUE(pressed.restored) << Show(pressed.undo.errors);
        }
        EXPECT_EQ(original, scene.Files()) << "at the kill:\n" << Show(atTheKill);
        EXPECT_TRUE(scene.UndoFolder().empty()) << ShowFolder(scene.UndoFolder());
    }
}

// ---- A clock set back ----

SYSTEMTIME g_now{};
void WINAPI FixedClock(LPSYSTEMTIME time) { *time = g_now; }

SYSTEMTIME At(WORD hour) {
    SYSTEMTIME time{};
    time.wYear = 2030;
    time.wMonth = 6;
    time.wDay = 1;
    time.wHour = hour;
    time.wMinute = 30;
    time.wSecond = 15;
    return time;
}

OsTable WithFixedClock() {
    OsTable table = Os();
    table.getLocalTime = FixedClock;
    return table;
}

// Two renames with the clock set back an hour between them: the second one's log is the newest,
// listed first and undone first.
TEST(ClockSetBack, BetweenTwoRenamesTheNewerLogIsListedFirst) {
    const ScopedOsTable clock(WithFixedClock());
    Scene scene({L"a.txt", L"c.txt"});
    const std::map<std::wstring, std::string> original = scene.Files();
    g_now = At(12);
    const ExecResult first = Rename(scene, {{L"a.txt", L"b.txt"}});
    g_now = At(11);
    const ExecResult second = Rename(scene, {{L"c.txt", L"d.txt"}});
    ASSERT_TRUE(first.errors.empty() && second.errors.empty());
    EXPECT_EQ((std::vector<std::wstring>{second.undoLogPath, first.undoLogPath}), ListUndoLogs(scene.undo));

    const test::UndoLastOutcome undoSecond = test::PressUndoLast(scene.undo);
    EXPECT_EQ(second.undoLogPath, undoSecond.logPath);
    const test::UndoLastOutcome undoFirst = test::PressUndoLast(scene.undo);
    EXPECT_EQ(first.undoLogPath, undoFirst.logPath);
    EXPECT_EQ(original, scene.Files()) << Show(scene.Files());
}

// A rename killed, and the clock set back an hour before the restart: the log recovery writes is
// still the newest, so Undo Last puts the killed rename's files back first.
TEST(ClockSetBack, BetweenAKillAndTheRestartTheRecoveryLogIsListedFirst) {
    const ScopedOsTable clock(WithFixedClock());
    Scene scene({L"a.txt", L"c.txt", L"d.txt"});
    const std::map<std::wstring, std::string> original = scene.Files();
    g_now = At(12);
    const ExecResult first = Rename(scene, {{L"a.txt", L"b.txt"}});
    ASSERT_TRUE(first.errors.empty());
    const Trace killed = RecordRename(scene, {{L"c.txt", L"d.txt"}, {L"d.txt", L"c.txt"}});
    KillAt(scene, killed, AfterMove(killed, 3));

    g_now = At(11);
    const RecoveryResult recovery = RecoverInterruptedBatches(scene.undo);
    ASSERT_EQ(1u, recovery.logPaths.size()) << test::Summary(recovery);
    const std::vector<std::wstring> logs = ListUndoLogs(scene.undo);
    ASSERT_EQ(2u, logs.size()) << Show(logs);
    EXPECT_EQ(recovery.logPaths.front(), logs.front()) << Show(logs);

    const test::UndoLastOutcome putBack = test::PressUndoLast(scene.undo);
    EXPECT_TRUE(putBack.restored) << Show(putBack.undo.errors);
    EXPECT_EQ(ContentOf(L"c.txt"), scene.Files()[L"c.txt"]);
    EXPECT_EQ(ContentOf(L"d.txt"), scene.Files()[L"d.txt"]);
    const test::UndoLastOutcome undoFirst = test::PressUndoLast(scene.undo);
    EXPECT_EQ(first.undoLogPath, undoFirst.logPath);
    EXPECT_EQ(original, scene.Files()) << Show(scene.Files());
    EXPECT_TRUE(scene.UndoFolder().empty()) << ShowFolder(scene.UndoFolder());
}

// ---- Which disk, which file ----

// A batch killed part way on real files, with the journal as the batch wrote it (file indexes and
// all): the journal is made and told of each step, the moves are made, and the process "dies" before
// the journal is settled. `movesMade` counts moves of pass 1 then pass 2.
void KillRealBatch(const Scene& scene, const std::vector<NamePair>& renames, std::size_t movesMade) {
    std::vector<MoveJob> jobs;
    for (const auto& [from, to] : renames) jobs.push_back(MoveJob{scene.files, from, to});
    BatchJournal journal(scene.undo, BatchKind::Rename, L"", jobs);
    ASSERT_TRUE(journal.Active());
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    std::vector<std::wstring> temporary;
    for (std::size_t job = 0; job < jobs.size(); ++job) {
        temporary.push_back(JoinPath(scene.files, TemporaryName(jobs[job].sourceName, pid, job)));
        journal.TemporaryNameChosen(job, temporary.back());
    }
    journal.TemporaryNamesChosen();
    for (std::size_t move = 0; move < movesMade; ++move) {
        const std::size_t job = move % jobs.size();
        const std::wstring from = move < jobs.size() ? JoinPath(scene.files, jobs[job].sourceName) : temporary[job];
        const std::wstring to = move < jobs.size() ? temporary[job] : JoinPath(scene.files, jobs[job].targetName);
        ASSERT_TRUE(MoveFileExW(from.c_str(), to.c_str(), 0)) << Narrow(from);
        if (move + 1 == jobs.size()) journal.FirstPassDone();
    }
}

// Camera cards all have the same folders and names. A rename killed in pass 2 on card A, and the next
// start sees card B at the same path: nothing on B is touched, the batch waits, and once A is back one
// press of Undo Last brings every name back.
TEST(AnotherDiskAtTheSamePath, IsNeverTakenForTheBatchsOwn) {
    const std::vector<NamePair> renumber = {
        {L"IMG_1.JPG", L"x_1.jpg"}, {L"IMG_2.JPG", L"x_2.jpg"}, {L"IMG_3.JPG", L"x_3.jpg"}};
    struct Case {
        const char* label;
        std::vector<std::wstring> onCardB;
        WaitReason reason;
    };
    const Case cases[] = {
        {"an empty card", {}, WaitReason::NoFileThere},
        {"a card with the same names", {L"IMG_1.JPG", L"IMG_2.JPG", L"IMG_3.JPG", L"x_1.jpg"}, WaitReason::NoFileThere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scene scene({L"IMG_1.JPG", L"IMG_2.JPG", L"IMG_3.JPG"});
        const std::map<std::wstring, std::string> original = scene.Files();
        KillRealBatch(scene, renumber, 4);
        const std::map<std::wstring, std::string> cardA = scene.Files();
        const std::map<std::wstring, std::string> undoFolder = scene.UndoFolder();

        const std::wstring cardAAway = scene.root / L"card A";
        ASSERT_TRUE(MoveFileExW(scene.files.c_str(), cardAAway.c_str(), 0));
        test::MakeFolders(scene.files);
        for (const std::wstring& name : c.onCardB) test::WriteBytes(JoinPath(scene.files, name), "card B: " + Narrow(name));
        const std::map<std::wstring, std::string> cardB = scene.Files();

        const RecoveryResult atStart = RecoverInterruptedBatches(scene.undo);
        ASSERT_EQ(1u, atStart.waiting.size()) << test::Summary(atStart);
        EXPECT_EQ(static_cast<int>(c.reason), static_cast<int>(atStart.waiting.front().reason));
        EXPECT_TRUE(atStart.logPaths.empty() && atStart.missingFiles.empty()) << test::Summary(atStart);
        const test::UndoLastOutcome pressedWithB = test::PressUndoLast(scene.undo);
        EXPECT_FALSE(pressedWithB.undoRan) << Narrow(pressedWithB.logPath);
        EXPECT_EQ(cardB, scene.Files()) << "card B is never touched";
        EXPECT_EQ(undoFolder, scene.UndoFolder()) << ShowFolder(scene.UndoFolder());

        test::RemoveTree(scene.files);
        ASSERT_TRUE(MoveFileExW(cardAAway.c_str(), scene.files.c_str(), 0));
        const test::UndoLastOutcome pressedWithA = test::PressUndoLast(scene.undo);
        EXPECT_TRUE(pressedWithA.restored) << test::Summary(pressedWithA.recovery) << Show(pressedWithA.undo.errors);
        EXPECT_EQ(original, scene.Files()) << "at the kill:\n" << Show(cardA);
        EXPECT_TRUE(scene.UndoFolder().empty()) << ShowFolder(scene.UndoFolder());
    }
}

// What the seam tells recovery about the folder: another volume serial, or a listing that fails.
std::uint32_t g_serialShift = 0;
DWORD g_listingError = 0;
BOOL WINAPI ShiftedSerial(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    if (!Win32OsTable().getFileInformationByHandle(file, information)) return FALSE;
    information->dwVolumeSerialNumber ^= g_serialShift;
    return TRUE;
}
BOOL WINAPI FailingListing(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID information, DWORD size) {
    if (g_listingError != 0) {
        SetLastError(g_listingError);
        return FALSE;
    }
    return Win32OsTable().getFileInformationByHandleEx(file, infoClass, information, size);
}

// A folder on another disk than the batch's, or one whose listing fails for any reason but "not
// there": the journal waits exactly as it is, whatever files stand at the batch's names.
TEST(FolderThatCannotBeTrusted, LeavesTheJournalWaiting) {
    struct Case {
        const char* label;
        std::uint32_t serialShift;
        DWORD listingError;
        WaitReason reason;
    };
    const Case cases[] = {
        {"another volume serial", 0x00010000u, 0, WaitReason::OtherDisk},
        {"access denied", 0, ERROR_ACCESS_DENIED, WaitReason::CannotRead},
        {"a share that dropped", 0, ERROR_NETNAME_DELETED, WaitReason::CannotRead},
        {"a device that stopped answering", 0, ERROR_SEM_TIMEOUT, WaitReason::CannotRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scene scene({L"a", L"b", L"c"});
        const std::map<std::wstring, std::string> original = scene.Files();
        KillRealBatch(scene, {{L"a", L"b"}, {L"b", L"c"}, {L"c", L"a"}}, 4);
        const std::map<std::wstring, std::string> atTheKill = scene.Files();
        const std::map<std::wstring, std::string> undoFolder = scene.UndoFolder();
        {
            g_serialShift = c.serialShift;
            g_listingError = c.listingError;
            OsTable table = Win32OsTable();
            table.getFileInformationByHandle = ShiftedSerial;
            table.getFileInformationByHandleEx = FailingListing;
            const ScopedOsTable seam(table);
            const RecoveryResult recovery = RecoverInterruptedBatches(scene.undo);
            ASSERT_EQ(1u, recovery.waiting.size()) << test::Summary(recovery);
            EXPECT_EQ(static_cast<int>(c.reason), static_cast<int>(recovery.waiting.front().reason));
            EXPECT_EQ(test::FoldPath(scene.files), test::FoldPath(recovery.waiting.front().folder));
            const test::UndoLastOutcome pressed = test::PressUndoLast(scene.undo);
            EXPECT_FALSE(pressed.undoRan);
            EXPECT_EQ(atTheKill, scene.Files());
            EXPECT_EQ(undoFolder, scene.UndoFolder()) << ShowFolder(scene.UndoFolder());
        }
        g_serialShift = 0;
        g_listingError = 0;
        const test::UndoLastOutcome pressed = test::PressUndoLast(scene.undo);
        EXPECT_TRUE(pressed.restored) << test::Summary(pressed.recovery) << Show(pressed.undo.errors);
        EXPECT_EQ(original, scene.Files());
        EXPECT_TRUE(scene.UndoFolder().empty()) << ShowFolder(scene.UndoFolder());
    }
}

// The moves are made durable through the folder's own handle, never by opening a user's file for
// writing: a read-only file, or one a viewer holds without sharing writes, no longer costs the batch
// its markers. A shift killed after pass 2's first move is then settled, and one press undoes it.
TEST(FilesThatCannotBeOpenedForWriting, StillLeaveMarkersThatCanBeTrusted) {
    const std::vector<NamePair> shift = {{L"p1", L"p2"}, {L"p2", L"p3"}, {L"p3", L"p4"}};
    for (const bool heldByAViewer : {false, true}) {
        SCOPED_TRACE(heldByAViewer ? "held by a viewer" : "read-only");
        Scene scene({L"p1", L"p2", L"p3"});
        const std::map<std::wstring, std::string> original = scene.Files();
        const auto setAttributes = [&](DWORD attributes) {
            for (const auto& [name, bytes] : scene.Files()) {
                ASSERT_TRUE(SetFileAttributesW(JoinPath(scene.files, name).c_str(), attributes)) << Narrow(name);
            }
        };
        if (!heldByAViewer) setAttributes(FILE_ATTRIBUTE_READONLY);
        HANDLE viewer = INVALID_HANDLE_VALUE;
        if (heldByAViewer) {
            viewer = CreateFileW(JoinPath(scene.files, L"p3").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, viewer);
        }
        const Trace trace = RecordRename(scene, shift);
        if (viewer != INVALID_HANDLE_VALUE) CloseHandle(viewer);
        setAttributes(FILE_ATTRIBUTE_NORMAL);  // so that the state of the kill can be laid down
        std::string unflushedTag;  // as the journal spells it, in UTF-16LE
        for (const wchar_t* unit = JournalTagText(JournalTag::Unflushed); *unit != L'\0'; ++unit) {
            unflushedTag += static_cast<char>(*unit);
            unflushedTag += '\0';
        }
        const auto unflushed = std::find_if(trace.effects.begin(), trace.effects.end(), [&](const test::Effect& effect) {
            return effect.kind == test::EffectKind::Write && effect.bytes.find(unflushedTag) != std::string::npos;
        });
        EXPECT_TRUE(unflushed == trace.effects.end()) << "the journal noted a volume it could not flush";
        KillAt(scene, trace, AfterMove(trace, 4));
        const RecoveryResult recovery = RecoverInterruptedBatches(scene.undo);
        EXPECT_TRUE(test::SettledCleanly(recovery)) << test::Summary(recovery);
        const test::UndoLastOutcome pressed = test::PressUndoLast(scene.undo);
        EXPECT_TRUE(pressed.restored) << Show(pressed.undo.errors);
        EXPECT_EQ(original, scene.Files());
    }
}

// Two batches cut short, whose journals' names sort against the order the batches began in (process
// ids are not handed out in order): they are settled in the order they began, so the later batch's
// log is the newer one and Undo Last takes the batches back newest first.
TEST(TwoJournals, AreSettledInTheOrderTheirBatchesBegan) {
    Scene scene({L"a", L"c"});
    const std::map<std::wstring, std::string> original = scene.Files();
    KillRealBatch(scene, {{L"a", L"b"}}, 2);
    Sleep(20);  // the second batch begins later, by the clock its journal notes
    KillRealBatch(scene, {{L"c", L"d"}}, 2);
    std::vector<std::wstring> journals = scene.Journals();
    ASSERT_EQ(2u, journals.size());
    // The first batch's journal takes the name that sorts last.
    const std::wstring spare = journals[0] + L".spare";
    ASSERT_TRUE(MoveFileExW(journals[0].c_str(), spare.c_str(), 0));
    ASSERT_TRUE(MoveFileExW(journals[1].c_str(), journals[0].c_str(), 0));
    ASSERT_TRUE(MoveFileExW(spare.c_str(), journals[1].c_str(), 0));

    const RecoveryResult recovery = RecoverInterruptedBatches(scene.undo);
    ASSERT_EQ(2u, recovery.logPaths.size()) << test::Summary(recovery);
    const std::vector<std::wstring> logs = ListUndoLogs(scene.undo);  // newest first
    ASSERT_EQ(2u, logs.size());
    EXPECT_EQ(recovery.logPaths[1], logs[0]) << "the batch that began last has the newest log";
    UndoLog newest;
    ASSERT_TRUE(LoadUndoLog(logs[0], newest, nullptr));
    ASSERT_EQ(1u, newest.records.size());
    EXPECT_EQ(L"d", newest.records.front().newName);

    EXPECT_TRUE(test::PressUndoLast(scene.undo).restored);
    EXPECT_TRUE(test::PressUndoLast(scene.undo).restored);
    EXPECT_EQ(original, scene.Files());
    EXPECT_TRUE(scene.UndoFolder().empty()) << ShowFolder(scene.UndoFolder());
}

}  // namespace
}  // namespace dezorur
