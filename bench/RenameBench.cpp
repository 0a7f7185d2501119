// How long renaming and undoing take next to the bare OS calls they cannot avoid.
//
// argv[1] is the fixture folder made by RenameBench.fixture.sh:
//   one\            1,000 files
//   ten\d0 ... d9   10 folders of 1,000 files
// Each operation is timed beside a raw loop of the same OS work in the same run, alternating, so
// the ratio does not depend on how fast this machine (or Wine) is. After every timed run the files
// get their first names back, untimed, so every run starts from the same folder.
#include "BenchSupport.h"
#include "Dezorur.h"
#include "DezorurOs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using dezorur::Entry;
using dezorur::ExecResult;
using dezorur::bench::Median;
using dezorur::bench::NamesIn;
using dezorur::bench::NowMs;
using dezorur::bench::Report;
using dezorur::bench::ReportRatio;

std::vector<Entry> EntriesIn(const std::vector<std::wstring>& folders) {
    std::vector<Entry> entries;
    for (const std::wstring& folder : folders) {
        for (const std::wstring& name : NamesIn(folder, false)) entries.push_back(Entry{folder, name, 0, 0});
    }
    return entries;
}

// The plan BuildPlan would give for the template "r_<name>": every item Ready.
dezorur::Plan ReadyPlan(const std::vector<Entry>& entries) {
    dezorur::Plan plan;
    plan.items.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        plan.items.push_back(dezorur::PlanItem{i, L"r_" + entries[i].name, dezorur::PlanStatus::Ready, L""});
    }
    plan.renameCount = static_cast<std::int32_t>(entries.size());
    return plan;
}

void Fail(const char* what) {
    std::fprintf(stderr, "Benchmark stopped: %s\n", what);
    std::exit(1);
}

void Move(const std::wstring& from, const std::wstring& to) {
    if (!MoveFileExW(dezorur::NormalizeWin32Path(from).c_str(), dezorur::NormalizeWin32Path(to).c_str(), 0)) {
        Fail("a move failed");
    }
}

// Untimed: every file from its renamed name back to its first name (or the other way).
void RenameAll(const std::vector<Entry>& entries, bool toRenamed) {
    for (const Entry& entry : entries) {
        const std::wstring first = dezorur::JoinPath(entry.directory, entry.name);
        const std::wstring renamed = dezorur::JoinPath(entry.directory, L"r_" + entry.name);
        if (toRenamed) {
            Move(first, renamed);
        } else {
            Move(renamed, first);
        }
    }
}

// The OS work of a rename batch with nothing around it: one probe and one move to a temporary name
// per file, then one move per file to the new name. `probeFirst` adds the presence check of an undo.
void RawTwoPass(const std::vector<Entry>& entries, bool toRenamed, bool probeFirst) {
    const std::wstring suffix = L".vexor_" + std::to_wstring(GetCurrentProcessId()) + L"_";
    std::vector<std::wstring> temporary(entries.size());
    if (probeFirst) {
        for (const Entry& entry : entries) {
            const std::wstring source = dezorur::JoinPath(entry.directory, toRenamed ? entry.name : L"r_" + entry.name);
            if (GetFileAttributesW(dezorur::NormalizeWin32Path(source).c_str()) == INVALID_FILE_ATTRIBUTES) Fail("missing");
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const std::wstring sourceName = toRenamed ? entry.name : L"r_" + entry.name;
        temporary[i] = dezorur::JoinPath(entry.directory, sourceName + suffix + std::to_wstring(i) + L".tmp");
        if (GetFileAttributesW(dezorur::NormalizeWin32Path(temporary[i]).c_str()) != INVALID_FILE_ATTRIBUTES) Fail("taken");
        Move(dezorur::JoinPath(entry.directory, sourceName), temporary[i]);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        Move(temporary[i], dezorur::JoinPath(entry.directory, toRenamed ? L"r_" + entry.name : entry.name));
    }
}

dezorur::UndoLog LogOf(const std::vector<Entry>& entries) {
    dezorur::UndoLog log;
    log.records.reserve(entries.size());
    for (const Entry& entry : entries) log.records.push_back(dezorur::UndoRecord{entry.directory, entry.name, L"r_" + entry.name});
    return log;
}

void RemoveLogs(const std::wstring& undoDir) {
    for (const std::wstring& path : dezorur::ListUndoLogs(undoDir)) DeleteFileW(dezorur::NormalizeWin32Path(path).c_str());
}

// With the OS calls replaced by stubs, what is left is the engine's own work: building paths and
// names, bookkeeping, results. Temporary names are free, every other name is there.
BOOL WINAPI StubMove(LPCWSTR, LPCWSTR, DWORD) { return TRUE; }
DWORD WINAPI StubAttributes(LPCWSTR path) {
    return std::wstring(path).find(L".vexor_") != std::wstring::npos ? INVALID_FILE_ATTRIBUTES : FILE_ATTRIBUTE_NORMAL;
}

double Fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

void RunWorkload(const std::string& label, const std::vector<Entry>& entries, const std::wstring& undoDir, int runs) {
    if (entries.empty()) Fail("the fixture folder holds no files");
    const std::int32_t count = static_cast<std::int32_t>(entries.size());
    const dezorur::Plan plan = ReadyPlan(entries);
    const dezorur::UndoLog log = LogOf(entries);

    struct Timed {
        std::string label;
        std::function<void()> work;
        std::vector<double> times;
    };
    // Each of these starts with every file under its first name and ends with every file renamed.
    std::vector<Timed> renames = {
        {"raw loop (N probes + 2N moves)", [&] { RawTwoPass(entries, true, false); }, {}},
        {"Execute, no undo folder",
         [&] {
             std::vector<Entry> list = entries;
             if (dezorur::Execute(list, plan, L"").renamed != count) Fail("Execute did not rename every file");
         },
         {}},
        {"Execute, with undo log",
         [&] {
             std::vector<Entry> list = entries;
             const ExecResult result = dezorur::Execute(list, plan, undoDir);
             if (result.renamed != count || result.undoLogPath.empty()) Fail("Execute did not rename and log every file");
         },
         {}},
    };
    // These start with every file renamed and end with every file under its first name.
    std::vector<Timed> undos = {
        {"raw undo loop (2N probes + 2N moves)", [&] { RawTwoPass(entries, false, true); }, {}},
        {"Undo",
         [&] {
             if (dezorur::Undo(log, L"").renamed != count) Fail("Undo did not put every file back");
         },
         {}},
    };

    // The order within a run rotates, so that no operation always follows the same one.
    for (int run = 0; run < runs; ++run) {
        for (std::size_t j = 0; j < renames.size(); ++j) {
            Timed& timed = renames[(static_cast<std::size_t>(run) + j) % renames.size()];
            const double start = NowMs();
            timed.work();
            timed.times.push_back(NowMs() - start);
            RenameAll(entries, false);
            RemoveLogs(undoDir);
        }
        for (std::size_t j = 0; j < undos.size(); ++j) {
            Timed& timed = undos[(static_cast<std::size_t>(run) + j) % undos.size()];
            RenameAll(entries, true);
            const double start = NowMs();
            timed.work();
            timed.times.push_back(NowMs() - start);
        }
    }
    for (const Timed& timed : renames) Report(label + ": " + timed.label, timed.times);
    for (const Timed& timed : undos) Report(label + ": " + timed.label, timed.times);
    ReportRatio(label + ": Execute / raw loop", Median(renames[1].times), Median(renames[0].times));
    ReportRatio(label + ": Execute / raw loop, fastest runs", Fastest(renames[1].times), Fastest(renames[0].times));
    ReportRatio(label + ": Execute with log / raw loop", Median(renames[2].times), Median(renames[0].times));
    ReportRatio(label + ": Undo / raw undo loop", Median(undos[1].times), Median(undos[0].times));
    ReportRatio(label + ": Undo / raw undo loop, fastest runs", Fastest(undos[1].times), Fastest(undos[0].times));

    dezorur::OsTable stubs = dezorur::Win32OsTable();
    stubs.moveFileEx = StubMove;
    stubs.getFileAttributes = StubAttributes;
    const dezorur::ScopedOsTable seam(stubs);
    std::vector<double> executeOnly, undoOnly;
    for (int run = 0; run < 9; ++run) {
        std::vector<Entry> list = entries;
        double start = NowMs();
        if (dezorur::Execute(list, plan, L"").renamed != count) Fail("stubbed Execute");
        executeOnly.push_back(NowMs() - start);
        start = NowMs();
        if (dezorur::Undo(log, L"").renamed != count) Fail("stubbed Undo");
        undoOnly.push_back(NowMs() - start);
    }
    Report(label + ": Execute with the OS calls stubbed out", executeOnly);
    Report(label + ": Undo with the OS calls stubbed out", undoOnly);
    ReportRatio(label + ": stubbed Execute / raw loop", Median(executeOnly), Median(renames[0].times));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: RenameBench <fixture folder made by RenameBench.fixture.sh>\n");
        return 2;
    }
    const std::wstring root = dezorur::bench::WideArgument(argv[1]);
    std::printf("Execute and Undo against the raw OS work they need; medians in ms (goal: ratio <= 1.15)\n");
    const std::wstring undoDir = dezorur::JoinPath(root, L"undo");

    const std::wstring one = dezorur::JoinPath(root, L"one");
    RunWorkload("1,000 files in 1 folder", EntriesIn({one}), undoDir, 7);

    std::vector<std::wstring> tenFolders;
    const std::wstring ten = dezorur::JoinPath(root, L"ten");
    for (const std::wstring& sub : NamesIn(ten, true)) tenFolders.push_back(dezorur::JoinPath(ten, sub));
    RunWorkload("10,000 files in 10 folders", EntriesIn(tenFolders), undoDir, 5);
    return 0;
}
