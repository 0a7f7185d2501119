// The one door between the engine and the operating system.
//
// Every OS call of the core goes through the table returned by Os(). The default table holds the
// Win32 functions themselves, so the seam adds no logic of its own; tests install a table of their
// own for a scope (ScopedOsTable) to count calls, inject a failing move or a short write, or fix
// the clock. Only the core and its tests include this header.
#pragma once

#include <windows.h>

namespace dezorur {

struct OsTable {
    // Paths and attributes
    DWORD(WINAPI* getFullPathName)(LPCWSTR path, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
    DWORD(WINAPI* getFileAttributes)(LPCWSTR path);
    BOOL(WINAPI* getFileAttributesEx)(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data);
    // Folder listing
    HANDLE(WINAPI* findFirstFile)(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
    BOOL(WINAPI* findNextFile)(HANDLE find, LPWIN32_FIND_DATAW data);
    BOOL(WINAPI* findClose)(HANDLE find);
    // Moving (callers always pass flags 0: never replace)
    BOOL(WINAPI* moveFileEx)(LPCWSTR from, LPCWSTR to, DWORD flags);
    // Files and folders
    HANDLE(WINAPI* createFile)(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD attributes, HANDLE templateFile);
    BOOL(WINAPI* writeFile)(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped);
    BOOL(WINAPI* readFile)(HANDLE file, LPVOID data, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped);
    BOOL(WINAPI* getFileSizeEx)(HANDLE file, PLARGE_INTEGER size);
    BOOL(WINAPI* closeHandle)(HANDLE handle);
    BOOL(WINAPI* deleteFile)(LPCWSTR path);
    BOOL(WINAPI* createDirectory)(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
    // Process, time and errors
    DWORD(WINAPI* getEnvironmentVariable)(LPCWSTR name, LPWSTR buffer, DWORD size);
    DWORD(WINAPI* getCurrentProcessId)();
    void(WINAPI* getLocalTime)(LPSYSTEMTIME time);
    void(WINAPI* sleep)(DWORD milliseconds);
    DWORD(WINAPI* getLastError)();
    DWORD(WINAPI* formatMessage)(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                                 DWORD size, va_list* arguments);
    HLOCAL(WINAPI* localFree)(HLOCAL memory);
    // Text
    int(WINAPI* lcMapString)(LCID locale, DWORD flags, LPCWSTR source, int sourceLength, LPWSTR destination,
                             int destinationLength);
    // The batch journal: making it durable, removing it through its own handle, and the folders it made
    BOOL(WINAPI* flushFileBuffers)(HANDLE file);
    BOOL(WINAPI* setFileInformationByHandle)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                             DWORD size);
    BOOL(WINAPI* removeDirectory)(LPCWSTR path);
    // Ending a process at once (the crash tests' helper ends itself this way)
    HANDLE(WINAPI* getCurrentProcess)();
    BOOL(WINAPI* terminateProcess)(HANDLE process, UINT exitCode);
    // Volumes: which one a path lies on, what file system it has, and whether it is a network drive
    BOOL(WINAPI* getVolumePathName)(LPCWSTR path, LPWSTR volumePath, DWORD length);
    BOOL(WINAPI* getVolumeInformationByHandle)(HANDLE file, LPWSTR volumeName, DWORD volumeNameSize,
                                               LPDWORD serialNumber, LPDWORD maxComponentLength,
                                               LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                                               DWORD fileSystemNameSize);
    UINT(WINAPI* getDriveType)(LPCWSTR rootPath);
    // Cutting a journal back to its last sound line before recovery adds to it
    BOOL(WINAPI* setFilePointerEx)(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
    BOOL(WINAPI* setEndOfFile)(HANDLE file);
    // What identifies a folder's volume and the files in it across a rename, and when a batch began
    BOOL(WINAPI* getFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
    BOOL(WINAPI* getFileInformationByHandleEx)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID information,
                                               DWORD size);
    void(WINAPI* getSystemTimeAsFileTime)(LPFILETIME time);
};

// The real Win32 functions.
const OsTable& Win32OsTable();

// The table the core uses right now.
const OsTable& Os();

// Installs a table for the lifetime of this object and restores the previous one afterwards.
class ScopedOsTable {
public:
    explicit ScopedOsTable(const OsTable& table);
    ~ScopedOsTable();
    ScopedOsTable(const ScopedOsTable&) = delete;
    ScopedOsTable& operator=(const ScopedOsTable&) = delete;

private:
    const OsTable* previous_;
    OsTable table_;
};

}  // namespace dezorur
