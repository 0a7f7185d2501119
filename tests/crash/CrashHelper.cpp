// Runs one batch of the crash tests and ends its own process at a chosen move, as Task Manager or a
// power cut would: no destructor runs, no handle is closed by the program.
//
// CrashHelper rename <folder> <undo folder> <case> <kill call> <when> <fail call> <power cut 0|1>
// CrashHelper undo   <folder> <undo folder> <case> <kill call> <when> <fail call> <power cut 0|1> <log>
// <when>: 0 dies before the kill call, 1 dies after it, 2 waits before it until it is ended from outside.
//
// With a power cut, bytes written to the journal stay in this process until the journal is flushed,
// so whatever was not flushed is lost at the kill. Exit code 0 or 1: the batch ended (went through or
// stopped) before the kill point.
#include "CrashCases.h"
#include "DezorurInternal.h"

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using dezorur::test::CrashPoint;

CrashPoint g_point;
int g_moveCalls = 0;
bool g_waitInstead = false;
HANDLE g_journal = INVALID_HANDLE_VALUE;
std::string g_unflushed;

[[noreturn]] void EndNow() {
    dezorur::Os().terminateProcess(dezorur::Os().getCurrentProcess(), 77);
    std::abort();  // not reached
}

BOOL WINAPI MoveThenMaybeDie(LPCWSTR from, LPCWSTR to, DWORD flags) {
    const int call = ++g_moveCalls;
    if (call == g_point.killCall && g_waitInstead) {
        for (;;) Sleep(1000);
    }
    if (call == g_point.killCall && !g_point.killAfter) EndNow();
    BOOL moved = FALSE;
    if (call == g_point.failCall) {
        SetLastError(ERROR_ACCESS_DENIED);
    } else {
        moved = dezorur::Win32OsTable().moveFileEx(from, to, flags);
    }
    if (call == g_point.killCall) EndNow();
    return moved;
}

bool IsJournalPath(LPCWSTR path) { return std::wstring(path).find(L"\\journal_") != std::wstring::npos; }

HANDLE WINAPI CreateNotingJournal(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD attributes, HANDLE templateFile) {
    const HANDLE file =
        dezorur::Win32OsTable().createFile(path, access, share, security, disposition, attributes, templateFile);
    if (file != INVALID_HANDLE_VALUE && IsJournalPath(path)) g_journal = file;
    return file;
}

BOOL WINAPI WriteHoldingJournal(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
    if (file != g_journal) return dezorur::Win32OsTable().writeFile(file, data, bytes, written, overlapped);
    g_unflushed.append(static_cast<const char*>(data), bytes);
    *written = bytes;
    return TRUE;
}

BOOL WINAPI FlushHeldJournal(HANDLE file) {
    if (file == g_journal && !g_unflushed.empty()) {
        DWORD written = 0;
        if (!dezorur::Win32OsTable().writeFile(file, g_unflushed.data(), static_cast<DWORD>(g_unflushed.size()),
                                               &written, nullptr)) {
            return FALSE;
        }
        g_unflushed.clear();
    }
    return dezorur::Win32OsTable().flushFileBuffers(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 9) return 2;
    const std::wstring mode = argv[1];
    const std::wstring folder = argv[2];
    const std::wstring undoDir = argv[3];
    const auto& crashCase = dezorur::test::CrashCases().at(static_cast<std::size_t>(std::wcstol(argv[4], nullptr, 10)));
    g_point.killCall = static_cast<int>(std::wcstol(argv[5], nullptr, 10));
    g_point.killAfter = std::wcstol(argv[6], nullptr, 10) == 1;
    g_waitInstead = std::wcstol(argv[6], nullptr, 10) == 2;
    g_point.failCall = static_cast<int>(std::wcstol(argv[7], nullptr, 10));
    g_point.powerCut = std::wcstol(argv[8], nullptr, 10) != 0;

    dezorur::OsTable table = dezorur::Win32OsTable();
    table.moveFileEx = MoveThenMaybeDie;
    if (g_point.powerCut) {
        table.createFile = CreateNotingJournal;
        table.writeFile = WriteHoldingJournal;
        table.flushFileBuffers = FlushHeldJournal;
    }
    const dezorur::ScopedOsTable seam(table);

    if (mode == L"rename") {
        std::vector<dezorur::Entry> entries;
        dezorur::Plan plan;
        for (const dezorur::test::CrashJob& job : crashCase.jobs) {
            plan.items.push_back(dezorur::PlanItem{entries.size(), job.to, dezorur::PlanStatus::Ready, L""});
            entries.push_back(dezorur::Entry{dezorur::JoinPath(folder, job.folder), job.from, 0, 0});
        }
        plan.renameCount = static_cast<std::int32_t>(plan.items.size());
        const dezorur::ExecResult result = dezorur::Execute(entries, plan, undoDir);
        return result.stopped ? 1 : 0;
    }
    if (mode == L"undo" && argc >= 10) {
        dezorur::UndoLog log;
        if (!dezorur::LoadUndoLog(argv[9], log, nullptr)) return 3;
        const dezorur::ExecResult result = dezorur::Undo(log, undoDir);
        return result.stopped ? 1 : 0;
    }
    return 2;
}
