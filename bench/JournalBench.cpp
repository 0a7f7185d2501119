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
#include <set>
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

// The time spent in the journal's own OS calls (making, writing, flushing and removing it, and opening,
// listing and flushing the folders of the batch), measured inside the runs with the journal: on a busy
// machine this is the steadier figure of what it costs. A batch opens folder handles only for the
// journal, and reads file, folder and volume information only for it.
HANDLE g_journal = INVALID_HANDLE_VALUE;
std::set<HANDLE> g_folders;
double g_journalMs = 0;

HANDLE WINAPI TimedCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD attributes, HANDLE templateFile) {
    const bool journal = std::wstring(path).find(L"\\journal_") != std::wstring::npos;
    const bool folder = (attributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    const double start = dezorur::bench::NowMs();
    const HANDLE file =
        dezorur::Win32OsTable().createFile(path, access, share, security, disposition, attributes, templateFile);
    if (journal || folder) g_journalMs += dezorur::bench::NowMs() - start;
    if (journal) g_journal = file;
    if (folder && file != INVALID_HANDLE_VALUE) g_folders.insert(file);
    return file;
}

BOOL WINAPI TimedFileInformation(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    const double start = dezorur::bench::NowMs();
    const BOOL done = dezorur::Win32OsTable().getFileInformationByHandle(file, information);
    g_journalMs += dezorur::bench::NowMs() - start;
    return done;
}

BOOL WINAPI TimedListing(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID information, DWORD size) {
    const double start = dezorur::bench::NowMs();
    const BOOL done = dezorur::Win32OsTable().getFileInformationByHandleEx(file, infoClass, information, size);
    g_journalMs += dezorur::bench::NowMs() - start;
    return done;
}

BOOL WINAPI TimedVolumeInformation(HANDLE file, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                                   LPDWORD componentLength, LPDWORD flags, LPWSTR fileSystem, DWORD fileSystemSize) {
    const double start = dezorur::bench::NowMs();
    const BOOL done = dezorur::Win32OsTable().getVolumeInformationByHandle(file, volumeName, volumeNameSize, serial,
                                                                           componentLength, flags, fileSystem,
                                                                           fileSystemSize);
    g_journalMs += dezorur::bench::NowMs() - start;
    return done;
}

BOOL WINAPI TimedWriteFile(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
    const double start = dezorur::bench::NowMs();
    const BOOL done = dezorur::Win32OsTable().writeFile(file, data, bytes, written, overlapped);
    if (file == g_journal) g_journalMs += dezorur::bench::NowMs() - start;
    return done;
}

BOOL WINAPI TimedFlush(HANDLE file) {
    const double start = dezorur::bench::NowMs();
    const BOOL done = dezorur::Win32OsTable().flushFileBuffers(file);
    g_journalMs += dezorur::bench::NowMs() - start;
    return done;
}

BOOL WINAPI TimedRemoval(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info, DWORD size) {
    const double start = dezorur::bench::NowMs();
    const BOOL done = dezorur::Win32OsTable().setFileInformationByHandle(file, infoClass, info, size);
    g_journalMs += dezorur::bench::NowMs() - start;
    return done;
}

BOOL WINAPI TimedClose(HANDLE handle) {
    const double start = dezorur::bench::NowMs();
    const BOOL done = dezorur::Win32OsTable().closeHandle(handle);
    if (handle == g_journal || g_folders.erase(handle) != 0) g_journalMs += dezorur::bench::NowMs() - start;
    if (handle == g_journal) g_journal = INVALID_HANDLE_VALUE;
    return done;
}

struct Timings {
    std::vector<double> execute;
    std::vector<double> undo;
    std::vector<double> executeJournal;  // of each Execute, the part spent in the journal's calls
    std::vector<double> undoJournal;
};

// One rename and its undo, timed separately; the folder ends as it began.
void RenameAndUndo(const std::wstring& folder, const std::wstring& undoDir, bool journal, Timings& timings) {
    dezorur::OsTable table = dezorur::Win32OsTable();
    if (journal) {
        table.createFile = TimedCreateFile;
        table.writeFile = TimedWriteFile;
        table.flushFileBuffers = TimedFlush;
        table.setFileInformationByHandle = TimedRemoval;
        table.closeHandle = TimedClose;
        table.getFileInformationByHandle = TimedFileInformation;
        table.getFileInformationByHandleEx = TimedListing;
        table.getVolumeInformationByHandle = TimedVolumeInformation;
    } else {
        table.createFile = CreateFileButNoJournal;
    }
    const dezorur::ScopedOsTable seam(table);

    std::vector<Entry> entries;
    for (const std::wstring& name : dezorur::bench::NamesIn(folder, false)) entries.push_back(Entry{folder, name, 0, 0});
    dezorur::Plan plan;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        plan.items.push_back(dezorur::PlanItem{i, L"r_" + entries[i].name, dezorur::PlanStatus::Ready, L""});
    }
    plan.renameCount = static_cast<std::int32_t>(entries.size());

    g_journalMs = 0;
    double start = dezorur::bench::NowMs();
    const dezorur::ExecResult renamed = dezorur::Execute(entries, plan, undoDir);
    timings.execute.push_back(dezorur::bench::NowMs() - start);
    if (journal) timings.executeJournal.push_back(g_journalMs);
    if (renamed.renamed != 1000 || renamed.undoLogPath.empty()) Fail("the rename did not go through");

    dezorur::UndoLog log;
    if (!dezorur::LoadUndoLog(renamed.undoLogPath, log, nullptr)) Fail("the undo log could not be read");
    g_journalMs = 0;
    start = dezorur::bench::NowMs();
    const dezorur::ExecResult undone = dezorur::Undo(log, undoDir);
    timings.undo.push_back(dezorur::bench::NowMs() - start);
    if (journal) timings.undoJournal.push_back(g_journalMs);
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
    Report("  of it in the journal's own calls", with.executeJournal);
    ReportRatio("Execute, journal's share of the batch (medians)", Median(with.executeJournal), Median(with.execute));
    Report("Undo with the journal", with.undo);
    Report("Undo without the journal", without.undo);
    ReportRatio("Undo, with / without (medians)", Median(with.undo), Median(without.undo));
    ReportRatio("Undo, with / without (fastest runs)", Fastest(with.undo), Fastest(without.undo));
    Report("  of it in the journal's own calls", with.undoJournal);
    ReportRatio("Undo, journal's share of the batch (medians)", Median(with.undoJournal), Median(with.undo));
    return 0;
}
