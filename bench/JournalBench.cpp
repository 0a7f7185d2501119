// What the crash journal costs: Execute and Undo of 1,000 files with the journal, beside the same
// batch without it, in the same run and alternating, so the ratio does not depend on the machine.
// Without the journal means that the journal file cannot be created (the batch then runs exactly as
// it would with no journal at all); the undo log is written in both.
//
// argv[1] is the fixture folder made by JournalBench.fixture.sh (one\ with 1,000 files).
#include "BenchSupport.h"
#include "Dezorur.h"
#include "DezorurOs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using dezorur::Entry;
using dezorur::bench::Median;
using dezorur::bench::Report;
using dezorur::bench::ReportRatio;

constexpr int kRuns = 15;

void Fail(const char* what) {
    std::fprintf(stderr, "Benchmark stopped: %s\n", what);
    std::exit(1);
}

HANDLE WINAPI CreateFileButNoJournal(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                     DWORD disposition, DWORD attributes, HANDLE templateFile) {
    if (std::wstring(path).find(L"\\journal_") != std::wstring::npos) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return dezorur::Win32OsTable().createFile(path, access, share, security, disposition, attributes, templateFile);
}

// On a machine shared with other work the fastest run is the one least disturbed.
double Fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

struct Timings {
    std::vector<double> execute;
    std::vector<double> undo;
};

// One rename and its undo, timed separately; the folder ends as it began.
void RenameAndUndo(const std::wstring& folder, const std::wstring& undoDir, bool journal, Timings& timings) {
    dezorur::OsTable table = dezorur::Win32OsTable();
    if (!journal) table.createFile = CreateFileButNoJournal;
    const dezorur::ScopedOsTable seam(table);

    std::vector<Entry> entries;
    for (const std::wstring& name : dezorur::bench::NamesIn(folder, false)) entries.push_back(Entry{folder, name, 0, 0});
    dezorur::Plan plan;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        plan.items.push_back(dezorur::PlanItem{i, L"r_" + entries[i].name, dezorur::PlanStatus::Ready, L""});
    }
    plan.renameCount = static_cast<std::int32_t>(entries.size());

    double start = dezorur::bench::NowMs();
    const dezorur::ExecResult renamed = dezorur::Execute(entries, plan, undoDir);
    timings.execute.push_back(dezorur::bench::NowMs() - start);
    if (renamed.renamed != 1000 || renamed.undoLogPath.empty()) Fail("the rename did not go through");

    dezorur::UndoLog log;
    if (!dezorur::LoadUndoLog(renamed.undoLogPath, log, nullptr)) Fail("the undo log could not be read");
    start = dezorur::bench::NowMs();
    const dezorur::ExecResult undone = dezorur::Undo(log, undoDir);
    timings.undo.push_back(dezorur::bench::NowMs() - start);
    if (undone.renamed != 1000) Fail("the undo did not go through");
    DeleteFileW(log.path.c_str());  // gone already when the journal was on
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Fail("no fixture folder given");
    const std::wstring folder = dezorur::JoinPath(dezorur::bench::WideArgument(argv[1]), L"one");
    const dezorur::bench::BenchFolder undoFolder(L"journal-bench-undo");
    const std::wstring undoDir = dezorur::JoinPath(undoFolder.Path(), L"undo");

    Timings with;
    Timings without;
    RenameAndUndo(folder, undoDir, true, with);  // warm-up, not counted
    RenameAndUndo(folder, undoDir, false, without);
    with = Timings{};
    without = Timings{};
    for (int run = 0; run < kRuns; ++run) {
        RenameAndUndo(folder, undoDir, run % 2 == 0, run % 2 == 0 ? with : without);
        RenameAndUndo(folder, undoDir, run % 2 != 0, run % 2 != 0 ? with : without);
    }
    std::printf("1,000 files, %d runs each, alternating\n", kRuns);
    Report("Execute with the journal", with.execute);
    Report("Execute without the journal", without.execute);
    ReportRatio("Execute, with / without (medians)", Median(with.execute), Median(without.execute));
    ReportRatio("Execute, with / without (fastest runs)", Fastest(with.execute), Fastest(without.execute));
    Report("Undo with the journal", with.undo);
    Report("Undo without the journal", without.undo);
    ReportRatio("Undo, with / without (medians)", Median(with.undo), Median(without.undo));
    ReportRatio("Undo, with / without (fastest runs)", Fastest(with.undo), Fastest(without.undo));
    return 0;
}
