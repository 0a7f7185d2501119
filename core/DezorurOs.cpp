#include "DezorurOs.h"

namespace dezorur {
namespace {

const OsTable kWin32Table = {
    ::GetFullPathNameW, ::GetFileAttributesW, ::GetFileAttributesExW,
    ::FindFirstFileW,   ::FindNextFileW,      ::FindClose,
    ::MoveFileExW,
    ::CreateFileW,      ::WriteFile,          ::ReadFile,
    ::GetFileSizeEx,    ::CloseHandle,        ::DeleteFileW,
    ::CreateDirectoryW,
    ::GetEnvironmentVariableW, ::GetCurrentProcessId, ::GetLocalTime,
    ::Sleep,            ::GetLastError,       ::FormatMessageW,
    ::LocalFree,
    ::LCMapStringW,
    ::FlushFileBuffers, ::SetFileInformationByHandle, ::RemoveDirectoryW,
    ::GetCurrentProcess, ::TerminateProcess,
    ::GetVolumePathNameW, ::GetVolumeInformationByHandleW, ::GetDriveTypeW,
    ::SetFilePointerEx, ::SetEndOfFile,
    ::GetFileInformationByHandle, ::GetFileInformationByHandleEx, ::GetSystemTimeAsFileTime,
};

const OsTable* g_current = &kWin32Table;

}  // namespace

const OsTable& Win32OsTable() { return kWin32Table; }

const OsTable& Os() { return *g_current; }

ScopedOsTable::ScopedOsTable(const OsTable& table) : previous_(g_current), table_(table) { g_current = &table_; }

ScopedOsTable::~ScopedOsTable() { g_current = previous_; }

}  // namespace dezorur
