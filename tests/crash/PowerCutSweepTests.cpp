// Power cuts at every moment of a batch. Each batch (a rename, an undo, an undo of a log that
// recovery wrote, a batch that stops and rolls back) runs once in this process through a recording OS
// seam; PowerCutModel.h builds every state of the disk that a power cut could leave (per volume, the
// metadata changes up to its last flush and any prefix of the later ones; file data after its last
// flush kept in part, lost or zeros). Each state is made on real files, then the next start runs
// recovery and the user presses Undo Last once. Every file must then be under its name from before the
// user's action, with no temporary name, no journal and no log left; recovery itself moves nothing,
// and the number of files it announces is the number Undo Last then moves.
//
// Some states run with a folder of the batch renamed away: recovery must leave the journal as it is
// and say it waits for that folder; once the folder is back, the next start and Undo Last finish.
//
// On a drive whose files cannot be flushed (R: made so through the seam) the model takes R: as FAT:
// its moves after its last flush reach the disk in any subset (batches of 1-4 files there). Recovery
// may leave a journal "undecided", moving nothing, only where it cannot tell files apart: "twins",
// files of one batch alike in size and both times on a drive that keeps no file index. It must never
// settle such a batch wrongly.
//
// The test suite runs the same sample every time (a fixed seed, printed; DEZORUR_CRASH_SWEEP_SEED
// picks another); DEZORUR_CRASH_SWEEP=all runs every state (scripts/bench.sh does), a number runs that
// many states per kind of batch. The second volume is drive R:, made by second-volume.sh.
#include "CrashCases.h"
#include "CrashSupport.h"
#include "PowerCutModel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace dezorur {
namespace {

using test::CrashJob;
using test::CrashRecipe;
using test::DiskState;
using test::Narrow;
using test::Trace;

// The process that ran the batch: no process of this test has this id, as after a real crash.
constexpr DWORD kBatchProcessId = 48813;
const wchar_t kSecondDrive[] = L"R:";
constexpr std::size_t kFailuresShownPerGroup = 2;  // DEZORUR_CRASH_SWEEP_SHOW=<n> shows more
constexpr std::size_t kDefaultStatesPerKind = 500;
// A failure the suite shows once shows on every run, until it is fixed.
constexpr std::uint64_t kDefaultSeed = 20261213;

std::optional<std::wstring> Environment(const wchar_t* name) {
    wchar_t buffer[64] = {};
    const DWORD length = GetEnvironmentVariableW(name, buffer, 64);
    if (length == 0 || length >= 64) return std::nullopt;
    return std::wstring(buffer, length);
}

std::uint64_t Seed() {
    static const std::uint64_t seed = [] {
        const std::optional<std::wstring> fixed = Environment(L"DEZORUR_CRASH_SWEEP_SEED");
        return fixed ? static_cast<std::uint64_t>(std::wcstoull(fixed->c_str(), nullptr, 10)) : kDefaultSeed;
    }();
    return seed;
}

// 0: every state.
std::size_t StatesPerKind() {
    const std::optional<std::wstring> chosen = Environment(L"DEZORUR_CRASH_SWEEP");
    if (!chosen) return kDefaultStatesPerKind;
    if (*chosen == L"all") return 0;
    const unsigned long long count = std::wcstoull(chosen->c_str(), nullptr, 10);
    return count > 0 ? static_cast<std::size_t>(count) : kDefaultStatesPerKind;
}

std::size_t FailuresShownPerGroup() {
    const std::optional<std::wstring> chosen = Environment(L"DEZORUR_CRASH_SWEEP_SHOW");
    return chosen ? static_cast<std::size_t>(std::wcstoull(chosen->c_str(), nullptr, 10)) : kFailuresShownPerGroup;
}

// ---- The batches ----

enum class Kind {
    Rename,
    RenameStopsInPass1,
    RenameStopsInPass2,
    Undo,
    UndoStops,
    UndoOfRecoveryLog,
    UndoOfAnUndosRecoveryLog,
    RenameOnUnflushableDrive,
    UndoOnUnflushableDrive,
};

struct KindInfo {
    Kind kind;
    const char* name;
    bool undo;
    int failingPass;   // 0: none; 1 or 2: the last move of that pass fails and the batch rolls back
    bool unflushable;  // drive R: cannot be flushed: recovery may leave the journal undecided there
};

const KindInfo kKinds[] = {
    {Kind::Rename, "rename", false, 0, false},
    {Kind::RenameStopsInPass1, "rename rolled back in pass 1", false, 1, false},
    {Kind::RenameStopsInPass2, "rename rolled back in pass 2", false, 2, false},
    {Kind::Undo, "undo", true, 0, false},
    {Kind::UndoStops, "undo rolled back in pass 2", true, 2, false},
    {Kind::UndoOfRecoveryLog, "undo of a rename's recovery log", true, 0, false},
    {Kind::UndoOfAnUndosRecoveryLog, "undo of the log that finishes an undo cut short", true, 0, false},
    {Kind::RenameOnUnflushableDrive, "rename on a drive that cannot be flushed", false, 0, true},
    {Kind::UndoOnUnflushableDrive, "undo on a drive that cannot be flushed", true, 0, true},
};

// Where a case's folders are: both on C:, its folder "sub" on R:, or all of it on R:.
enum class Placement { OneVolume, SubOnSecond, AllOnSecond };

struct SweepCase {
    std::string label;
    std::vector<CrashJob> jobs;
    Placement placement = Placement::OneVolume;
    bool twins = false;  // its files get one size and the same times: recovery cannot tell them apart
};

std::vector<SweepCase> SweepCasesFor(const KindInfo& kind) {
    std::vector<SweepCase> cases;
    std::vector<test::CrashCase> all = test::CrashCases();
    all.push_back({"one file in each of two folders", {{L"", L"a.txt", L"b.txt"}, {L"sub", L"x.txt", L"y.txt"}}});
    if (kind.unflushable) {
        // Four files: the most a FAT volume's subsets are explored over (8 moves).
        all.push_back({"a rotation of four", {{L"", L"a", L"b"}, {L"", L"b", L"c"}, {L"", L"c", L"d"}, {L"", L"d", L"a"}}});
        // Files alike in size and both times, as a camera's are on a card: only these may stay undecided.
        const std::vector<CrashJob> swap = {{L"", L"a.txt", L"b.txt"}, {L"", L"b.txt", L"a.txt"}};
        const std::vector<CrashJob> rotation = {{L"", L"a", L"b"}, {L"", L"b", L"c"}, {L"", L"c", L"a"}};
        cases.push_back({"a swap of twins, on R:", swap, Placement::AllOnSecond, true});
        cases.push_back({"a rotation of twins, on R:", rotation, Placement::AllOnSecond, true});
    }
    for (const test::CrashCase& crashCase : all) {
        const bool twoFolders = std::any_of(crashCase.jobs.begin(), crashCase.jobs.end(),
                                            [](const CrashJob& job) { return !job.folder.empty(); });
        if (kind.unflushable) {
            if (twoFolders) {
                cases.push_back({std::string(crashCase.label) + ", sub on R:", crashCase.jobs, Placement::SubOnSecond});
            } else {
                cases.push_back({std::string(crashCase.label) + ", on R:", crashCase.jobs, Placement::AllOnSecond});
            }
            continue;
        }
        cases.push_back({crashCase.label, crashCase.jobs, Placement::OneVolume});
        if (twoFolders) {
            cases.push_back({std::string(crashCase.label) + ", on two volumes", crashCase.jobs, Placement::SubOnSecond});
        }
    }
    return cases;
}

// ---- Where the files are ----

const std::wstring& SecondVolumeRoot() {
    static const std::wstring root = std::wstring(kSecondDrive) + L"\\dezorur-sweep-" +
                                     std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    return root;
}

class SecondVolumeCleanup : public ::testing::Environment {
public:
    void TearDown() override { test::RemoveTree(SecondVolumeRoot()); }
};
[[maybe_unused]] const auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new SecondVolumeCleanup);

struct Layout {
    std::wstring files;  // the case's folder ""
    std::wstring other;  // its folder "sub": inside `files`, or on the second volume
    std::wstring undo;
    bool otherApart = false;

    std::vector<std::wstring> Roots() const {
        std::vector<std::wstring> roots = {files};
        if (otherApart) roots.push_back(other);
        roots.push_back(undo);
        return roots;
    }
    std::wstring Folder(const std::wstring& key) const { return key.empty() ? files : other; }
};

Layout MakeLayout(Placement placement) {
    Layout layout;
    const std::wstring base = test::SessionRoot() + L"\\sweep";
    test::MakeFolders(base);
    if (placement != Placement::OneVolume) test::MakeFolders(SecondVolumeRoot());
    layout.files = (placement == Placement::AllOnSecond ? SecondVolumeRoot() : base) + L"\\files";
    layout.undo = base + L"\\undo";
    layout.otherApart = placement == Placement::SubOnSecond;
    layout.other = layout.otherApart ? SecondVolumeRoot() + L"\\files2" : layout.files + L"\\sub";
    return layout;
}

bool SecondVolumeThere() { return GetFileAttributesW((std::wstring(kSecondDrive) + L"\\").c_str()) != INVALID_FILE_ATTRIBUTES; }

// The user's files by name relative to the case folder ("sub\x.txt" for the second folder).
std::map<std::wstring, std::string> UserFiles(const Layout& layout) {
    std::map<std::wstring, std::string> files = test::FilesUnder(layout.files);
    if (layout.otherApart) {
        for (const auto& [name, bytes] : test::FilesUnder(layout.other)) files[L"sub\\" + name] = bytes;
    }
    return files;
}

std::wstring CaseName(const CrashJob& job, const std::wstring& name) {
    return job.folder.empty() ? name : job.folder + L"\\" + name;
}

// Gives a file the times every twin of a case has.
bool SetTwinTimes(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const FILETIME time = {0x12345670u, 0x01DC0000u};
    const BOOL set = SetFileTime(file, &time, nullptr, &time);
    CloseHandle(file);
    return set != FALSE;
}

void WriteCaseFiles(const Layout& layout, const SweepCase& sweepCase) {
    for (const std::wstring& root : layout.Roots()) test::RemoveTree(root);
    test::MakeFolders(layout.files);
    for (const CrashJob& job : sweepCase.jobs) {
        test::MakeFolders(layout.Folder(job.folder));
        const std::wstring path = layout.Folder(job.folder) + L"\\" + job.from;
        test::WriteBytes(path, "content of " + Narrow(CaseName(job, job.from)));
        if (sweepCase.twins) SetTwinTimes(path);
    }
}

ExecResult RenameCase(const Layout& layout, const SweepCase& sweepCase) {
    std::vector<Entry> entries;
    Plan plan;
    for (const CrashJob& job : sweepCase.jobs) {
        plan.items.push_back(PlanItem{entries.size(), job.to, PlanStatus::Ready, L""});
        entries.push_back(Entry{layout.Folder(job.folder), job.from, 0, 0});
    }
    plan.renameCount = static_cast<std::int32_t>(plan.items.size());
    return Execute(entries, plan, layout.undo);
}

// Undo Last's batch, as the window runs it once the user said OK.
void UndoNewestLog(const Layout& layout) {
    const std::vector<std::wstring> logs = ListUndoLogs(layout.undo);
    UndoLog log;
    if (logs.empty() || !LoadUndoLog(logs.front(), log, nullptr)) return;
    const ExecResult result = Undo(log, layout.undo);
    if (result.noneStranded && !result.stopped && result.failed == 0) {
        (void)Os().deleteFile(NormalizeWin32Path(log.path).c_str());
    }
}

struct Group {
    const KindInfo* kind = nullptr;
    SweepCase sweepCase;
    Layout layout;
    Trace trace;
    std::vector<CrashRecipe> states;
    std::map<std::wstring, std::string> rightful;
    std::map<std::wstring, std::string> atStart;  // the user's files as the recorded batch found them
    std::string problem;
    std::size_t twins = 0;  // files of the batch alike in size and both times on an unordered volume
};

// Files the batch moves on a FAT volume that look like another of them there: without file indexes
// recovery cannot tell them apart, and may leave their batch undecided.
std::size_t TwinsOf(const Trace& trace) {
    std::set<int> moved;
    for (const test::Effect& effect : trace.effects) {
        if (effect.kind == test::EffectKind::Move && test::IsUnordered(trace, effect.volume) && effect.file >= 0 &&
            static_cast<std::size_t>(effect.file) < trace.start.files.size()) {
            moved.insert(effect.file);
        }
    }
    std::size_t twins = 0;
    for (const int file : moved) {
        const test::StartFile& one = trace.start.files[static_cast<std::size_t>(file)];
        for (const int other : moved) {
            const test::StartFile& two = trace.start.files[static_cast<std::size_t>(other)];
            if (other != file && one.bytes.size() == two.bytes.size() && one.times.creation == two.times.creation &&
                one.times.lastWrite == two.times.lastWrite) {
                ++twins;
                break;
            }
        }
    }
    return twins;
}

// Runs the group's batch once from its start state and records it.
void RecordGroup(Group& group) {
    const Layout& layout = group.layout;
    WriteCaseFiles(layout, group.sweepCase);
    group.rightful = UserFiles(layout);
    const int jobs = static_cast<int>(group.sweepCase.jobs.size());

    DWORD processId = kBatchProcessId;
    if (group.kind->kind == Kind::UndoOfRecoveryLog || group.kind->kind == Kind::UndoOfAnUndosRecoveryLog) {
        // A rename, or an undo of one, killed part way through pass 2, whose journal the next start
        // turned into a log.
        const bool ofUndo = group.kind->kind == Kind::UndoOfAnUndosRecoveryLog;
        if (ofUndo && !RenameCase(layout, group.sweepCase).errors.empty()) {
            group.problem = "the rename before the undo failed";
            return;
        }
        Trace rename;
        {
            test::TraceRecorder recorder(test::Snapshot(layout.Roots()), {0, kBatchProcessId + 2});
            if (ofUndo) {
                UndoNewestLog(layout);
            } else {
                (void)RenameCase(layout, group.sweepCase);
            }
            rename = recorder.Take();
        }
        const int movesMade = jobs + jobs / 2;
        std::size_t killPoint = 0;
        for (int moves = 0; killPoint < rename.effects.size() && moves < movesMade; ++killPoint) {
            if (rename.effects[killPoint].kind == test::EffectKind::Move) ++moves;
        }
        std::string problem;
        if (!test::Materialize(test::BuildState(rename, test::NothingLost(rename, killPoint)), layout.Roots(), &problem)) {
            group.problem = problem;
            return;
        }
        const RecoveryResult first = RecoverInterruptedBatches(layout.undo);
        if (first.logPaths.empty()) {
            group.problem = "the first recovery wrote no log: " + test::Summary(first);
            return;
        }
        processId = kBatchProcessId + 1;
    } else if (group.kind->undo) {
        const ExecResult renamed = RenameCase(layout, group.sweepCase);
        if (!renamed.errors.empty()) {
            group.problem = "the rename before the undo failed: " + test::JoinLines(renamed.errors);
            return;
        }
    }

    test::RecorderOptions options;
    options.processId = processId;
    if (group.kind->unflushable) options.unflushableVolume = kSecondDrive[0];
    if (group.kind->failingPass == 1) options.failMoveCall = jobs;
    if (group.kind->failingPass == 2) options.failMoveCall = 2 * jobs;
    group.atStart = UserFiles(layout);
    test::TraceRecorder recorder(test::Snapshot(layout.Roots()), options);
    if (group.kind->undo) {
        UndoNewestLog(layout);
    } else {
        (void)RenameCase(layout, group.sweepCase);
    }
    group.trace = recorder.Take();
    if (!group.trace.problems.empty()) {
        group.problem = "the recorder cannot model this batch: " + group.trace.problems.front();
        return;
    }
    group.twins = TwinsOf(group.trace);
    group.states = test::DistinctCrashStates(group.trace);
    if (Environment(L"DEZORUR_CRASH_SWEEP_TRACE")) {
        std::printf("%s of %s:\n", group.kind->name, group.sweepCase.label.c_str());
        for (std::size_t i = 0; i < group.trace.effects.size(); ++i) {
            std::printf("  %zu. %s\n", i + 1, test::Describe(group.trace.effects[i]).c_str());
        }
    }
}

// ---- One state ----

std::string ShowFiles(const std::map<std::wstring, std::string>& files) {
    std::string text;
    for (const auto& [name, bytes] : files) {
        text += "    " + Narrow(name) + " = " + test::PrintableBytes(bytes, 600) + "\n";
    }
    return text.empty() ? "    (none)\n" : text;
}

bool HasBegunJournal(const DiskState& state) {
    const std::wstring begin = L"\r\nbegin\r\n";
    const std::string needle(reinterpret_cast<const char*>(begin.data()), begin.size() * sizeof(wchar_t));
    for (const auto& [key, file] : state.files) {
        if (file.path.find(L"\\journal_") != std::wstring::npos && file.bytes.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A journal that says its batch had finished, on a drive that could not be flushed.
bool HasFinishedJournal(const DiskState& state) {
    for (const auto& [key, file] : state.files) {
        if (file.path.find(L"\\journal_") == std::wstring::npos) continue;
        JournalContents contents;
        if (ParseJournal(file.bytes, contents, nullptr) && contents.finished) return true;
    }
    return false;
}

// The folders the batch moved files in (a log that finishes a batch may touch only some of the case's).
std::vector<std::wstring> FoldersOfBatch(const Trace& trace) {
    std::vector<std::wstring> folders;
    for (const test::Effect& effect : trace.effects) {
        if (effect.kind != test::EffectKind::Move) continue;
        const std::wstring folder = effect.path.substr(0, effect.path.find_last_of(L'\\'));
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    return folders;
}

bool IsSameOrInside(const std::wstring& path, const std::wstring& folder) {
    const std::wstring a = test::FoldPath(path);
    const std::wstring b = test::FoldPath(folder);
    return a == b || a.rfind(b + L"\\", 0) == 0;
}

// How many files (known by content) have another name in `after` than in `before`.
int FilesRenamedBetween(const std::map<std::wstring, std::string>& before, const std::map<std::wstring, std::string>& after) {
    std::map<std::string, std::wstring> nameOf;
    for (const auto& [name, bytes] : after) nameOf[bytes] = name;
    int renamed = 0;
    for (const auto& [name, bytes] : before) {
        const auto now = nameOf.find(bytes);
        if (now == nameOf.end() || now->second != name) ++renamed;
    }
    return renamed;
}

struct Outcome {
    std::string failure;     // empty when all is as it must be
    bool undecided = false;  // recovery left the journal, as it may for twins on a drive that cannot be flushed
    bool beyondReach = false;  // no journal at the cut on such a drive: nothing tells where its files are
};

bool HoldsJournal(const std::map<std::wstring, std::string>& undoFolder) {
    return std::any_of(undoFolder.begin(), undoFolder.end(),
                       [](const auto& file) { return file.first.rfind(L"journal_", 0) == 0; });
}

// Makes the state, restarts and presses Undo Last. With `awayFolder`, that folder is renamed away
// before the first start and comes back before a second.
Outcome CheckState(const Group& group, const CrashRecipe& recipe, const std::wstring& awayFolder) {
    const Layout& layout = group.layout;
    const DiskState state = test::BuildState(group.trace, recipe);
    if (!state.problem.empty()) return {"the model cannot build this state: " + state.problem};
    std::string problem;
    if (!test::Materialize(state, layout.Roots(), &problem)) return {"the state cannot be made: " + problem};
    const std::map<std::wstring, std::string> atTheCut = UserFiles(layout);
    std::string found;
    // On a drive that cannot be flushed a journal outlives its batch, so a state with none begun is
    // one where the batch moved nothing yet; only the rest of the check holds there: nothing moves a
    // file wrongly (Undo Last refuses a log whose files are not where it says).
    const bool beyondReach = group.kind->unflushable && !HasBegunJournal(state);

    if (!awayFolder.empty()) {
        const std::map<std::wstring, std::string> undoFolder = test::FilesUnder(layout.undo);
        const std::wstring away = awayFolder + L".away";
        if (!MoveFileExW(awayFolder.c_str(), away.c_str(), 0)) return {"the folder cannot be renamed away"};
        const RecoveryResult whileAway = RecoverInterruptedBatches(layout.undo);
        const test::UndoLastOutcome pressed = test::PressUndoLast(layout.undo);
        const bool stayed = test::FilesUnder(layout.undo) == undoFolder;
        MoveFileExW(away.c_str(), awayFolder.c_str(), 0);
        const RecoveredBatch kind = group.kind->undo ? RecoveredBatch::Undo : RecoveredBatch::Rename;
        // A batch that had finished on a drive that cannot be flushed waits unreported and blocks
        // nothing: ejecting a card right after a rename is ordinary. Its own log may be pressed, and
        // is refused, since its files are away.
        const bool finished = HasFinishedJournal(state);
        if (finished && !test::SettledCleanly(whileAway)) {
            found += "  with " + Narrow(awayFolder) + " away, a finished batch must wait unreported; recovery found: " +
                     test::Summary(whileAway) + "\n";
        }
        if (!finished && (whileAway.waiting.empty() || !IsSameOrInside(whileAway.waiting.front().folder, awayFolder) ||
                          whileAway.waiting.front().kind != kind)) {
            found += "  with " + Narrow(awayFolder) + " away, recovery must say that the " +
                     (group.kind->undo ? "undo" : "rename") + " waits for it; it found: " + test::Summary(whileAway) + "\n";
        }
        if (!whileAway.logPaths.empty() || !stayed) {
            found += "  with the folder away, the undo folder must stay as it was; now:\n" +
                     ShowFiles(test::FilesUnder(layout.undo));
        }
        if (pressed.undoRan && (!finished || pressed.restored)) {
            found += "  with the folder away, Undo Last undid " + Narrow(pressed.logPath) + "\n";
        }
        if (UserFiles(layout) != atTheCut) found += "  with the folder away, files were moved\n";
        if (!found.empty()) return {found};
    }

    const RecoveryResult recovery = RecoverInterruptedBatches(layout.undo);
    const std::map<std::wstring, std::string> afterRecovery = UserFiles(layout);
    if (afterRecovery != atTheCut) found += "  recovery moved files:\n" + ShowFiles(afterRecovery);
    // On a drive that cannot be flushed, recovery may say it cannot tell where the files are: then
    // it leaves the journal, moves nothing and writes no log. It may only when two files look alike.
    if (group.kind->unflushable && !recovery.undecided.empty() && recovery.waiting.empty()) {
        if (!recovery.logPaths.empty()) found += "  an undecided batch got a log: " + test::Summary(recovery) + "\n";
        if (!HoldsJournal(test::FilesUnder(layout.undo))) found += "  an undecided batch lost its journal\n";
        if (group.twins == 0) {
            found += "  recovery left the batch undecided, though no two of its files look alike: " +
                     test::Summary(recovery) + "\n";
        }
        if (!found.empty()) found += "  at the cut:\n" + ShowFiles(atTheCut);
        return {found, true};
    }
    const bool undecided = !recovery.undecided.empty();
    if (!test::SettledCleanly(recovery)) found += "  recovery did not settle the batch: " + test::Summary(recovery) + "\n";
    if (beyondReach) {
        if (atTheCut != group.atStart) found += "  files were moved, with no journal to tell of it\n";
        const test::UndoLastOutcome pressed = test::PressUndoLast(layout.undo);
        if (pressed.undoRan && !pressed.restored && UserFiles(layout) != afterRecovery) {
            found += "  Undo Last failed and moved files:\n" + ShowFiles(UserFiles(layout));
        }
        if (!found.empty()) found += "  at the cut:\n" + ShowFiles(atTheCut);
        Outcome outcome{found};
        outcome.beyondReach = true;
        return outcome;
    }

    const test::UndoLastOutcome pressed = test::PressUndoLast(layout.undo);
    if (!test::SettledCleanly(pressed.recovery) || !pressed.recovery.logPaths.empty()) {
        found += "  Undo Last's own recovery found more: " + test::Summary(pressed.recovery) + "\n";
    }
    if (!pressed.damagedLogs.empty()) {
        found += "  Undo Last met logs it cannot read, and asks the user about them: " +
                 test::JoinLines(pressed.damagedLogs) + "\n";
    }
    if (pressed.undoRan && !pressed.restored) {
        found += "  Undo Last of " + Narrow(pressed.logPath) + " failed: " + test::JoinLines(pressed.undo.errors) + "\n";
    }
    const std::map<std::wstring, std::string> finalFiles = UserFiles(layout);
    if (finalFiles != group.rightful) found += "  the files are not under their names from before:\n" + ShowFiles(finalFiles);
    const std::map<std::wstring, std::string> left = test::FilesUnder(layout.undo);
    if (!left.empty()) found += "  the undo folder still holds:\n" + ShowFiles(left);

    const int announced = recovery.renameFilesToPutBack + recovery.undoFilesToPutBack;
    const int moved = FilesRenamedBetween(afterRecovery, finalFiles);
    if (announced > 0 && announced != moved) {
        found += "  recovery announced " + std::to_string(announced) + " files to put back; Undo Last moved " +
                 std::to_string(moved) + "\n";
    }
    if (recovery.renamedFilesLogged > 0 &&
        recovery.renamedFilesLogged != static_cast<std::int32_t>(group.sweepCase.jobs.size())) {
        found += "  recovery logged " + std::to_string(recovery.renamedFilesLogged) + " renamed files of " +
                 std::to_string(group.sweepCase.jobs.size()) + "\n";
    }
    if (found.empty()) return {};
    Outcome outcome{found + "  at the cut:\n" + ShowFiles(atTheCut) + "  after recovery (" + test::Summary(recovery) +
                    "):\n" + ShowFiles(afterRecovery)};
    outcome.undecided = undecided;
    return outcome;
}

// Failure texts name the sweep's folders short.
std::string Shorten(std::string text) {
    for (const std::wstring& folder : {test::SessionRoot() + L"\\sweep", SecondVolumeRoot()}) {
        const std::string long_ = Narrow(folder);
        const std::string short_ = folder == SecondVolumeRoot() ? "R:\\~" : "~";
        for (std::size_t at = text.find(long_); at != std::string::npos; at = text.find(long_, at + short_.size())) {
            text.replace(at, long_.size(), short_);
        }
    }
    return text;
}

// ---- Sweeping ----

struct KindCounts {
    std::size_t groups = 0;
    std::size_t states = 0;
    std::size_t run = 0;
    std::size_t away = 0;
    std::size_t undecided = 0;
    std::size_t twinBatches = 0;  // batches with twins (see TwinsOf)
    std::size_t twinStates = 0;   // states run of those batches
    std::size_t beyondReach = 0;
    std::size_t failed = 0;
};

// Sweeps each kind of batch and fails unless every one of them explored and ran states; the counts
// per kind are returned for a test that bounds them.
std::map<Kind, KindCounts> Sweep(std::initializer_list<Kind> kinds) {
    const std::uint64_t seed = Seed();
    const std::size_t perKind = StatesPerKind();
    std::printf("Power-cut sweep: seed %llu%s (DEZORUR_CRASH_SWEEP_SEED=%llu runs these states again, another "
                "number other ones), %s.\n",
                static_cast<unsigned long long>(seed), seed == kDefaultSeed ? ", the default" : "",
                static_cast<unsigned long long>(seed),
                perKind == 0 ? "every state" : (std::to_string(perKind) + " states per kind of batch").c_str());
    std::fflush(stdout);
    const bool secondVolume = SecondVolumeThere();
    if (!secondVolume) {
        ADD_FAILURE() << "Drive " << Narrow(kSecondDrive)
                      << " is missing: tests/crash/second-volume.sh maps it (CTest runs it first).";
    }

    std::map<Kind, KindCounts> all;
    for (const Kind kind : kinds) {
        const KindInfo& info = *std::find_if(std::begin(kKinds), std::end(kKinds),
                                             [kind](const KindInfo& k) { return k.kind == kind; });
        const auto started = std::chrono::steady_clock::now();
        std::mt19937_64 random(seed ^ (static_cast<std::uint64_t>(kind) * 0x9E3779B97F4A7C15ull));
        std::vector<Group> groups;
        KindCounts counts;
        for (const SweepCase& sweepCase : SweepCasesFor(info)) {
            if (sweepCase.placement != Placement::OneVolume && !secondVolume) continue;
            Group group;
            group.kind = &info;
            group.sweepCase = sweepCase;
            group.layout = MakeLayout(sweepCase.placement);
            RecordGroup(group);
            EXPECT_EQ("", group.problem) << info.name << " of " << sweepCase.label;
            counts.states += group.states.size();
            if (group.twins > 0) ++counts.twinBatches;
            groups.push_back(std::move(group));
        }
        counts.groups = groups.size();
        const double exploring = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        std::vector<std::string> failures;
        for (Group& group : groups) {
            if (!group.problem.empty()) continue;
            // Every group gets its share of the sample, in proportion to its states but at least a few.
            std::vector<std::size_t> order(group.states.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), random);
            std::size_t take = order.size();
            if (perKind > 0) {
                const std::size_t share = perKind * group.states.size() / std::max<std::size_t>(counts.states, 1);
                take = std::min(order.size(), std::max<std::size_t>(share, 6));
            }
            std::size_t groupFailures = 0;
            for (std::size_t n = 0; n < take; ++n) {
                const CrashRecipe& recipe = group.states[order[n]];
                // One state in four that left a journal behind runs with a folder of the batch away.
                std::wstring away;
                const std::vector<std::wstring> folders = FoldersOfBatch(group.trace);
                if (random() % 4 == 0 && !folders.empty() && HasBegunJournal(test::BuildState(group.trace, recipe))) {
                    away = folders[random() % folders.size()];
                    ++counts.away;
                }
                ++counts.run;
                const Outcome outcome = CheckState(group, recipe, away);
                if (outcome.undecided) ++counts.undecided;
                if (group.twins > 0) ++counts.twinStates;
                if (outcome.beyondReach) ++counts.beyondReach;
                const std::string& found = outcome.failure;
                if (found.empty()) continue;
                ++counts.failed;
                if (groupFailures++ < FailuresShownPerGroup()) {
                    failures.push_back(Shorten(std::string(info.name) + " of " + group.sweepCase.label + ", " +
                                       test::Describe(group.trace, recipe) +
                                       (away.empty() ? "" : ", with " + Narrow(away) + " away first") + ":\n" + found));
                }
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::string unflushable = std::to_string(counts.undecided) + " left undecided, ";
        if (info.unflushable) {
            unflushable += std::to_string(counts.twinBatches) + " batches with twins (" +
                           std::to_string(counts.twinStates) + " states run), " + std::to_string(counts.beyondReach) +
                           " with no journal left to tell, ";
        }
        std::printf("Power-cut sweep, %s: %zu batches, %zu distinct states, %zu run (%zu with a folder away), "
                    "%s%zu failed, %.1f s (%.1f s of them recording and exploring).\n",
                    info.name, counts.groups, counts.states, counts.run, counts.away, unflushable.c_str(), counts.failed,
                    seconds, exploring);
        std::fflush(stdout);
        ::testing::Test::RecordProperty(std::string(info.name) + " states", static_cast<int>(counts.states));
        ::testing::Test::RecordProperty(std::string(info.name) + " run", static_cast<int>(counts.run));
        ::testing::Test::RecordProperty(std::string(info.name) + " undecided", static_cast<int>(counts.undecided));
        if (info.unflushable) {
            ::testing::Test::RecordProperty(std::string(info.name) + " no journal", static_cast<int>(counts.beyondReach));
        }
        // On NTFS every file is where the journal's order says; on FAT only twins may stay undecided.
        EXPECT_LE(counts.undecided, info.unflushable ? counts.twinStates : 0u)
            << "states of the " << info.name << " batches left undecided, with " << counts.twinStates
            << " states run of batches with twins";
        // A kind that explores or runs nothing would pass without having checked anything.
        EXPECT_GT(counts.states, 0u) << "no state of the " << info.name << " batches was explored";
        EXPECT_GT(counts.run, 0u) << "no state of the " << info.name << " batches was run";
        EXPECT_EQ(0u, counts.failed) << counts.failed << " of " << counts.run << " states of the " << info.name
                                     << " batches went wrong (seed " << seed << "; ~ is "
                                     << Narrow(test::SessionRoot()) << "\\sweep); the first ones:\n"
                                     << [&] {
                                            std::string text;
                                            for (std::size_t i = 0; i < failures.size(); ++i) {
                                                text += failures[i] + "\n";
                                            }
                                            return text;
                                        }();
        all[kind] = counts;
    }
    return all;
}

TEST(PowerCutSweep, Renames) { Sweep({Kind::Rename}); }

TEST(PowerCutSweep, RenamesThatRollBack) { Sweep({Kind::RenameStopsInPass1, Kind::RenameStopsInPass2}); }

TEST(PowerCutSweep, Undos) { Sweep({Kind::Undo, Kind::UndoStops}); }

TEST(PowerCutSweep, UndosOfRecoveryLogs) { Sweep({Kind::UndoOfRecoveryLog, Kind::UndoOfAnUndosRecoveryLog}); }

TEST(PowerCutSweep, BatchesOnADriveThatCannotBeFlushed) {
    Sweep({Kind::RenameOnUnflushableDrive, Kind::UndoOnUnflushableDrive});
}

}  // namespace
}  // namespace dezorur
