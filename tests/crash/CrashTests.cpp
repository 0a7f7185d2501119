// Crashes with real processes: a helper program runs a rename or an undo and ends itself at a chosen
// move, plainly or as in a power cut (journal bytes not yet flushed are lost). Then this process does
// what the next start does, recovery, and what the user does next, one press of Undo Last, and checks
// by content that every file is back under its name from before the user's action (before the rename,
// also when an undo of it was cut short), and that no temporary name, no journal and no log is left.
#include "CrashCases.h"
#include "CrashSupport.h"
#include "RenameTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <set>

namespace dezorur {
namespace {

using test::CrashCase;
using test::CrashCases;
using test::CrashPoint;
using test::Show;
using test::TempFolder;

constexpr DWORD kKilledExitCode = 77;

std::wstring HelperPath() {
    std::wstring path = test::Widen(DEZORUR_CRASH_HELPER_PATH);
    if (!path.empty() && path.front() == L'/') path = L"Z:" + path;
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

class HelperProcess {
public:
    explicit HelperProcess(const std::vector<std::wstring>& arguments) {
        std::wstring commandLine = Quoted(HelperPath());
        for (const std::wstring& argument : arguments) commandLine += L" " + Quoted(argument);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        // Starting hundreds of processes one after another on a busy machine: a start that fails now
        // and then is tried again after a pause rather than taken for a fault of the program.
        for (int attempt = 0; attempt < 5 && process_ == nullptr; ++attempt) {
            if (attempt > 0) Sleep(200);
            if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &info)) {
                CloseHandle(info.hThread);
                process_ = info.hProcess;
            } else {
                startError_ = GetLastError();
            }
        }
    }
    ~HelperProcess() {
        if (process_ != nullptr) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 10000);
            CloseHandle(process_);
        }
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool Started() const { return process_ != nullptr; }
    DWORD StartError() const { return startError_; }
    DWORD Wait() {
        if (process_ == nullptr || WaitForSingleObject(process_, 60000) != WAIT_OBJECT_0) return 0xFFFFFFFF;
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(process_, &code);
        return code;
    }
    void Kill() {
        TerminateProcess(process_, kKilledExitCode);
        WaitForSingleObject(process_, 10000);
    }

private:
    HANDLE process_ = nullptr;
    DWORD startError_ = 0;
};

enum class Batch { Rename, Undo };

std::wstring SubPath(const std::wstring& sub, const std::wstring& name) { return sub.empty() ? name : sub + L"\\" + name; }

// Every file of the test folder and its subfolder "sub", by relative name.
std::map<std::wstring, std::string> AllFiles(const TempFolder& folder) {
    std::map<std::wstring, std::string> files = folder.Files();
    if (test::PathExists(folder / L"sub")) {
        for (const auto& [name, content] : folder.Files(L"sub")) files[SubPath(L"sub", name)] = content;
    }
    return files;
}

std::vector<std::wstring> LeftoverNames(const TempFolder& folder, const std::wstring& undoDir) {
    std::vector<std::wstring> leftovers;
    for (const auto& [name, content] : AllFiles(folder)) {
        if (name.find(L".vexor_") != std::wstring::npos) leftovers.push_back(name);
    }
    if (test::PathExists(undoDir)) {
        for (const auto& [name, content] : test::FilesIn(undoDir)) {
            if (name.rfind(L"journal_", 0) == 0) leftovers.push_back(L"undo\\" + name);
        }
    }
    return leftovers;
}

// How many files are not under the name they had before the batch.
int FilesAway(const std::map<std::wstring, std::string>& before, const std::map<std::wstring, std::string>& now) {
    int away = 0;
    for (const auto& [name, content] : before) {
        const auto there = now.find(name);
        if (there == now.end() || there->second != content) ++away;
    }
    return away;
}

void WriteCaseFiles(const TempFolder& folder, const CrashCase& crashCase) {
    for (const test::CrashJob& job : crashCase.jobs) {
        if (!job.folder.empty() && !test::PathExists(folder / job.folder)) folder.MakeFolder(job.folder);
        folder.Write(SubPath(job.folder, job.from), "content of " + test::Narrow(SubPath(job.folder, job.from)));
    }
}

ExecResult RenameInThisProcess(const TempFolder& folder, const CrashCase& crashCase, const std::wstring& undoDir) {
    std::vector<Entry> entries;
    Plan plan;
    for (const test::CrashJob& job : crashCase.jobs) {
        plan.items.push_back(PlanItem{entries.size(), job.to, PlanStatus::Ready, L""});
        entries.push_back(Entry{JoinPath(folder.Path(), job.folder), job.from, 0, 0});
    }
    plan.renameCount = static_cast<std::int32_t>(plan.items.size());
    return Execute(entries, plan, undoDir);
}

std::vector<std::wstring> HelperArguments(Batch batch, const TempFolder& folder, const std::wstring& undoDir,
                                          std::size_t caseIndex, const CrashPoint& point, int when,
                                          const std::wstring& logPath) {
    std::vector<std::wstring> arguments = {batch == Batch::Rename ? L"rename" : L"undo",
                                           folder.Path(),
                                           undoDir,
                                           std::to_wstring(caseIndex),
                                           std::to_wstring(point.killCall),
                                           std::to_wstring(when),
                                           std::to_wstring(point.failCall),
                                           point.powerCut ? L"1" : L"0"};
    if (batch == Batch::Undo) arguments.push_back(logPath);
    return arguments;
}

std::string Describe(Batch batch, const CrashCase& crashCase, const CrashPoint& point) {
    return std::string(batch == Batch::Rename ? "rename" : "undo") + " of " + crashCase.label + ", killed " +
           (point.killAfter ? "after" : "before") + " move call " + std::to_string(point.killCall) +
           (point.failCall > 0 ? ", move call " + std::to_string(point.failCall) + " failing" : "") +
           (point.powerCut ? ", power cut" : "");
}

// One run: the batch is killed, the next start recovers, and one press of Undo Last brings every file
// back under its name from before the user's action: for a rename, the names before it; for an undo,
// the names before the rename it undoes (recovery finishes an undo cut short and deletes the log it
// was undoing). Then no temporary name, no journal and no log is left.
void RunKilledBatch(Batch batch, std::size_t caseIndex, const CrashPoint& point) {
    const CrashCase& crashCase = CrashCases()[caseIndex];
    SCOPED_TRACE(Describe(batch, crashCase, point));
    TempFolder folder;
    WriteCaseFiles(folder, crashCase);
    const std::wstring undoDir = folder / L"undo";
    const std::map<std::wstring, std::string> original = AllFiles(folder);

    std::wstring undoneLog;
    if (batch == Batch::Undo) {
        const ExecResult renamed = RenameInThisProcess(folder, crashCase, undoDir);
        ASSERT_TRUE(renamed.errors.empty()) << Show(renamed.errors);
        undoneLog = renamed.undoLogPath;
    }
    const std::map<std::wstring, std::string> beforeBatch = AllFiles(folder);

    HelperProcess helper(HelperArguments(batch, folder, undoDir, caseIndex, point, point.killAfter ? 1 : 0, undoneLog));
    ASSERT_TRUE(helper.Started()) << "error " << helper.StartError();
    ASSERT_EQ(kKilledExitCode, helper.Wait()) << "the helper must die at its kill point";

    const std::map<std::wstring, std::string> afterKill = AllFiles(folder);
    const RecoveryResult recovery = RecoverInterruptedBatches(undoDir);
    EXPECT_TRUE(test::SettledCleanly(recovery)) << test::Summary(recovery);
    EXPECT_EQ(afterKill, AllFiles(folder)) << "recovery never moves a file";

    // What recovery announces is what Undo Last will do.
    if (batch == Batch::Rename) {
        if (recovery.renamedFilesLogged > 0) {
            EXPECT_EQ(static_cast<std::int32_t>(crashCase.jobs.size()), recovery.renamedFilesLogged);
        } else {
            EXPECT_EQ(FilesAway(beforeBatch, afterKill), recovery.renameFilesToPutBack) << Show(afterKill);
        }
    } else if (recovery.undoFilesToPutBack > 0) {
        EXPECT_EQ(FilesAway(original, afterKill), recovery.undoFilesToPutBack) << Show(afterKill);
        EXPECT_FALSE(test::PathExists(undoneLog)) << "the log the undo was undoing must go once its end is logged";
    }

    const test::UndoLastOutcome pressed = test::PressUndoLast(undoDir);
    EXPECT_TRUE(pressed.damagedLogs.empty()) << test::JoinLines(pressed.damagedLogs);
    EXPECT_TRUE(pressed.recovery.logPaths.empty()) << test::Summary(pressed.recovery);
    if (pressed.undoRan) {
        EXPECT_TRUE(pressed.restored) << Show(pressed.undo.errors) << Show(afterKill);
    }

    EXPECT_EQ(original, AllFiles(folder)) << "after the kill:\n" << Show(afterKill) << "now:\n" << Show(AllFiles(folder));
    EXPECT_TRUE(LeftoverNames(folder, undoDir).empty()) << Show(LeftoverNames(folder, undoDir));
    EXPECT_TRUE(ListUndoLogs(undoDir).empty()) << Show(ListUndoLogs(undoDir));
}

// How many move calls the batch makes when nothing ends it, move call `failCall` failing (0: none):
// what the helper, which counts them the same way, can be killed at.
int MoveCallsOf(Batch batch, std::size_t caseIndex, int failCall) {
    const CrashCase& crashCase = CrashCases()[caseIndex];
    TempFolder folder;
    WriteCaseFiles(folder, crashCase);
    const std::wstring undoDir = folder / L"undo";
    UndoLog log;
    if (batch == Batch::Undo) {
        const ExecResult renamed = RenameInThisProcess(folder, crashCase, undoDir);
        if (!renamed.errors.empty() || !LoadUndoLog(renamed.undoLogPath, log, nullptr)) {
            ADD_FAILURE() << "the rename to undo failed: " << Show(renamed.errors);
            return 0;
        }
    }
    test::MoveScript script;
    script.failMove = failCall;
    {
        const test::ScopedMoveScript scripted(script);
        if (batch == Batch::Rename) {
            (void)RenameInThisProcess(folder, crashCase, undoDir);
        } else {
            (void)Undo(log, undoDir);
        }
    }
    return static_cast<int>(script.moves.size());
}

struct KillSweepCounts {
    int runs = 0;
    int expected = 0;  // two kill points, before and after, for each move call the batches really make
};

// Every kill point of one batch: before and after every move of pass 1 and pass 2 of a batch that
// would go through, and of the rollbacks that a failing last move of pass 1 or of pass 2 starts.
KillSweepCounts SweepKillPoints(Batch batch, bool powerCut) {
    KillSweepCounts counts;
    for (std::size_t caseIndex = 0; caseIndex < CrashCases().size(); ++caseIndex) {
        const int jobs = static_cast<int>(CrashCases()[caseIndex].jobs.size());
        for (const int failCall : {0, jobs, 2 * jobs}) {
            const int first = failCall == 0 ? 1 : failCall;
            const int last = failCall == 0 ? 2 * jobs : 2 * failCall - 1;  // the rollback makes failCall - 1 moves
            counts.expected += 2 * (MoveCallsOf(batch, caseIndex, failCall) - first + 1);
            for (int call = first; call <= last; ++call) {
                for (const bool after : {false, true}) {
                    RunKilledBatch(batch, caseIndex, CrashPoint{call, after, failCall, powerCut});
                    ++counts.runs;
                    if (::testing::Test::HasFailure()) return counts;
                }
            }
        }
    }
    return counts;
}

struct KillSweepRow {
    const char* name;
    Batch batch;
    bool powerCut;
};

void PrintTo(const KillSweepRow& row, std::ostream* out) { *out << row.name; }

class KillSweep : public ::testing::TestWithParam<KillSweepRow> {};

TEST_P(KillSweep, AtEveryMove) {
    const KillSweepRow& row = GetParam();
    const KillSweepCounts counts = SweepKillPoints(row.batch, row.powerCut);
    std::printf("Kill sweep, %s: %d runs of %d kill points.\n", row.name, counts.runs, counts.expected);
    RecordProperty("runs", counts.runs);
    EXPECT_GT(counts.runs, 0) << "no kill point was run";
    // A sweep cut short by a failure has said why already.
    if (!HasFailure()) {
        EXPECT_EQ(counts.expected, counts.runs) << "the kill points run are not every move call the batches make";
    }
}

INSTANTIATE_TEST_SUITE_P(Batches, KillSweep,
                         ::testing::Values(KillSweepRow{"RenameKilled", Batch::Rename, false},
                                           KillSweepRow{"RenameCutOffByAPowerCut", Batch::Rename, true},
                                           KillSweepRow{"UndoKilled", Batch::Undo, false},
                                           KillSweepRow{"UndoCutOffByAPowerCut", Batch::Undo, true}),
                         [](const ::testing::TestParamInfo<KillSweepRow>& info) { return std::string(info.param.name); });

// A second instance starting while the first is in the middle of a batch must not take the first
// one's journal for an abandoned one.
TEST(Recovery, LeavesAJournalHeldByARunningProcessAlone) {
    const std::size_t caseIndex = 4;  // a rotation of three files
    const CrashCase& crashCase = CrashCases()[caseIndex];
    TempFolder folder;
    WriteCaseFiles(folder, crashCase);
    const std::wstring undoDir = folder / L"undo";
    const std::map<std::wstring, std::string> original = AllFiles(folder);

    // The helper stops before its fifth move (pass 2 has begun) and waits there.
    HelperProcess helper(HelperArguments(Batch::Rename, folder, undoDir, caseIndex, CrashPoint{5, false, 0, false}, 2, L""));
    ASSERT_TRUE(helper.Started());
    bool inPassTwo = false;
    for (int poll = 0; poll < 500 && !inPassTwo; ++poll) {
        const std::map<std::wstring, std::string> files = AllFiles(folder);
        inPassTwo = files.count(L"b") == 1 && files.at(L"b") == "content of a";
        if (!inPassTwo) Sleep(20);
    }
    ASSERT_TRUE(inPassTwo) << Show(AllFiles(folder));
    const std::map<std::wstring, std::string> midBatch = AllFiles(folder);
    const std::vector<std::wstring> heldJournal = LeftoverNames(folder, undoDir);

    const RecoveryResult whileRunning = RecoverInterruptedBatches(undoDir);
    EXPECT_TRUE(whileRunning.logPaths.empty()) << Show(whileRunning.logPaths);
    EXPECT_EQ(0, whileRunning.renameFilesToPutBack);
    EXPECT_TRUE(whileRunning.unreadable.empty());
    EXPECT_TRUE(ListUndoLogs(undoDir).empty());
    EXPECT_EQ(heldJournal, LeftoverNames(folder, undoDir));
    EXPECT_EQ(midBatch, AllFiles(folder));

    // Once that process is gone, the next start takes the journal over.
    helper.Kill();
    const RecoveryResult afterwards = RecoverInterruptedBatches(undoDir);
    EXPECT_EQ(3, afterwards.renameFilesToPutBack);
    ASSERT_EQ(1u, afterwards.logPaths.size());
    UndoLog log;
    ASSERT_TRUE(LoadUndoLog(afterwards.logPaths.front(), log, nullptr));
    const ExecResult undone = Undo(log, undoDir);
    EXPECT_TRUE(undone.errors.empty()) << Show(undone.errors);
    EXPECT_EQ(original, AllFiles(folder)) << Show(AllFiles(folder));
    EXPECT_TRUE(LeftoverNames(folder, undoDir).empty()) << Show(LeftoverNames(folder, undoDir));
    EXPECT_TRUE(ListUndoLogs(undoDir).empty());
}

}  // namespace
}  // namespace dezorur
