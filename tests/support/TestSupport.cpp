#include "TestSupport.h"

#include <algorithm>
#include <atomic>

namespace dezorur::test {
namespace {

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    // An empty name yields the folder itself, so Files(L"") and Names(L"") look at the
    // TempFolder's own path.
    if (name.empty()) return folder;
    return folder + L"\\" + name;
}

std::wstring MakeSessionRoot() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring temp(buffer, length);
    while (!temp.empty() && (temp.back() == L'\\' || temp.back() == L'/')) temp.pop_back();
    // Process id plus tick count keeps separate test processes from sharing a folder.
    const std::wstring root = temp + L"\\dezorur-tests-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64());
    MakeFolders(root);
    return root;
}

}  // namespace

const std::wstring& SessionRoot() {
    // Built once on the first call; every later call returns the same string.
    static const std::wstring root = MakeSessionRoot();
    return root;
}

std::wstring LongPath(const std::wstring& path) {
    // Only paths with a drive letter get the prefix; already prefixed, relative and UNC paths are
    // returned unchanged.
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    if (path.size() >= 2 && path[1] == L':') {
        std::wstring normalized = path;
        std::replace(normalized.begin(), normalized.end(), L'/', L'\\');
        return L"\\\\?\\" + normalized;
    }
    return path;
}

bool WriteBytes(const std::wstring& path, const std::string& content) {
    HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // WriteFile is skipped for empty content, leaving written at 0, which then matches the size of
    // 0.
    const BOOL ok = content.empty() || WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == content.size();
}

std::optional<std::string> ReadBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    std::string content(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    const BOOL ok = content.empty() || ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
    CloseHandle(file);
    // A failed or short read reports nothing rather than partial content.
    if (!ok || read != content.size()) return std::nullopt;
    return content;
}

bool PathExists(const std::wstring& path) { return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MakeFolders(const std::wstring& path) {
    if (PathExists(path)) return true;
    const std::size_t separator = path.find_last_of(L"\\/");
    // Creates parents first. The separator > 2 test stops at the drive root: for C:\a the
    // separator is at index 2, so C: itself is never created.
    if (separator != std::wstring::npos && separator > 2) MakeFolders(path.substr(0, separator));
    // ERROR_ALREADY_EXISTS counts as success, covering a folder made between the check and the
    // call.
    return CreateDirectoryW(LongPath(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(LongPath(Join(path, L"*")).c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = Join(path, name);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                // A read-only file would refuse deletion, so its attributes are reset first.
                SetFileAttributesW(LongPath(child).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(LongPath(child).c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    // Runs after the children are deleted, since RemoveDirectoryW only removes an empty folder.
    RemoveDirectoryW(LongPath(path).c_str());
}

std::map<std::wstring, std::string> FilesIn(const std::wstring& folder) {
    std::map<std::wstring, std::string> files;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(LongPath(Join(folder, L"*")).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // Files that cannot be read are still listed with a marker as content, so a test still
        // sees their names.
        files[data.cFileName] = ReadBytes(Join(folder, data.cFileName)).value_or("<unreadable>");
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return files;
}

TempFolder::TempFolder() {
    // The shared counter gives each TempFolder in the process a distinct name: t1, t2, and so on.
    static std::atomic<unsigned> counter{0};
    path_ = SessionRoot() + L"\\t" + std::to_wstring(++counter);
    // Clears any leftover with the same name before making the folder fresh.
    RemoveTree(path_);
    MakeFolders(path_);
}

TempFolder::~TempFolder() { RemoveTree(path_); }

std::wstring TempFolder::operator/(const std::wstring& name) const { return Join(path_, name); }

void TempFolder::Write(const std::wstring& name, const std::string& content) const { WriteBytes(Join(path_, name), content); }

std::wstring TempFolder::MakeFolder(const std::wstring& relative) const {
    const std::wstring folder = Join(path_, relative);
    MakeFolders(folder);
    return folder;
}

std::map<std::wstring, std::string> TempFolder::Files(const std::wstring& relative) const {
    return FilesIn(Join(path_, relative));
}

std::vector<std::wstring> TempFolder::Names(const std::wstring& relative) const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(LongPath(Join(Join(path_, relative), L"*")).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Sorted so comparisons do not depend on the order FindNextFileW returns.
    std::sort(names.begin(), names.end());
    return names;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const std::wstring& name, const std::optional<std::wstring>& value)
    : name_(name) {
    // A null buffer returns the size needed including the terminator, or 0 when the variable is
    // unset, which leaves previous_ empty.
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size > 0) {
        std::wstring current(size, L'\0');
        const DWORD length = GetEnvironmentVariableW(name.c_str(), current.data(), size);
        // The second call returns the length without the terminator, so the trailing NUL is
        // trimmed.
        current.resize(length);
        previous_ = current;
    }
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    // With no saved value the variable is deleted again, as it was unset before.
    SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}


}  // namespace dezorur::test
