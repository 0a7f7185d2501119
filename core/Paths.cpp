// Entry paths: joining, splitting, long-path form and case-folded keys.
#include "DezorurInternal.h"

#include <cwctype>

namespace dezorur {

bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring EntryPath(const Entry& entry) { return JoinPath(entry.directory, entry.name); }

// Returns the other part when either part is empty, and adds a backslash only when the folder does
// not already end in a separator: "C:\" with "a" gives "C:\a", and "C:\x" with "a" gives "C:\x\a".
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    std::wstring joined;
    joined.reserve(folder.size() + 1 + name.size());
    joined = folder;
    if (!IsPathSeparator(folder.back())) joined += L'\\';
    joined += name;
    return joined;
}

// Splits at the last backslash or slash. A path with no separator leaves the directory empty.
// "C:\a.txt" splits into "C:" and "a.txt", and the drive fix below turns "C:" into "C:\".
void SplitPathIntoDirectoryAndName(const std::wstring& path, std::wstring& directory, std::wstring& name) {
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) {
        directory.clear();
        name = path;
        return;
    }
    directory = path.substr(0, separator);
    name = path.substr(separator + 1);
    if (directory.size() == 2 && directory[1] == L':') directory += L'\\';  // C: means the drive root
}

// Splits at the last dot, and the extension keeps that dot: "a.tar.gz" gives stem "a.tar" and
// extension ".gz", and "a." gives extension ".".
void SplitName(const std::wstring& name, std::wstring& stem, std::wstring& extension) {
    const std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0) {  // .profile has no extension
        stem = name;
        extension.clear();
        return;
    }
    stem = name.substr(0, dot);
    extension = name.substr(dot);
}

std::wstring TrimTrailingSeparator(const std::wstring& path) {
    std::size_t length = path.size();
    while (length > 3 && IsPathSeparator(path[length - 1])) --length;  // a drive root keeps its backslash
    return path.substr(0, length);
}

std::wstring NormalizeWin32Path(const std::wstring& path) {
    if (path.size() < 248) return path;  // short enough for every call without the prefix
    // Paths that already carry a device or long-path prefix pass through untouched.
    if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0) return path;
    if (path[0] == L'\\') {
        // A single leading backslash is rooted without a drive, so it gets no prefix.
        if (path[1] != L'\\') return path;
        // "\\server\share\x" becomes "\\?\UNC\server\share\x". Slashes are turned into backslashes
        // because Windows does not convert them once the path has the "\\?\" prefix.
        std::wstring rest = path.substr(2);
        for (wchar_t& c : rest) {
            if (c == L'/') c = L'\\';
        }
        return L"\\\\?\\UNC\\" + rest;
    }
    const wchar_t first = path[0];
    const bool asciiLetter = (first >= L'A' && first <= L'Z') || (first >= L'a' && first <= L'z');
    // The length check above guarantees that indexes 1 and 2 exist. Only fully qualified drive
    // paths such as "C:\..." get the prefix.
    if (asciiLetter && path[1] == L':' && IsPathSeparator(path[2])) {
        std::wstring normalized = path;
        for (wchar_t& c : normalized) {
            if (c == L'/') c = L'\\';
        }
        return L"\\\\?\\" + normalized;
    }
    return path;  // relative, drive-relative or rooted without a drive: left to the OS
}

std::wstring FoldPathKey(const std::wstring& pathOrName) {
    if (pathOrName.empty()) return {};
    const int sourceLength = static_cast<int>(pathOrName.size());
    // The first call, with no buffer, asks how long the upper-cased text will be. The second call
    // fills a buffer of that size.
    const int needed = Os().lcMapString(LOCALE_INVARIANT, LCMAP_UPPERCASE, pathOrName.data(), sourceLength, nullptr, 0);
    if (needed > 0) {
        std::wstring key(static_cast<std::size_t>(needed), L'\0');
        const int written =
            Os().lcMapString(LOCALE_INVARIANT, LCMAP_UPPERCASE, pathOrName.data(), sourceLength, key.data(), needed);
        if (written > 0) {
            key.resize(static_cast<std::size_t>(written));
            return key;
        }
    }
    // If either mapping call fails, each unit is lower-cased on its own with towlower instead.
    std::wstring key = pathOrName;
    for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
    return key;
}

int CompareIgnoreCase(const std::wstring& a, const std::wstring& b) {
    // Units are lower-cased and compared as unsigned 16-bit values. When one string is a prefix of
    // the other, the shorter sorts first: "ab" comes before "abc".
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<std::uint16_t>(std::towlower(a[i]));
        const auto y = static_cast<std::uint16_t>(std::towlower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::wstring DescribeError(std::uint32_t code) {
    LPWSTR buffer = nullptr;
    // FormatMessage allocates the buffer itself, so it must be released with LocalFree.
    const DWORD length = Os().formatMessage(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text;
    if (buffer != nullptr) {
        if (length != 0) text.assign(buffer, length);
        Os().localFree(buffer);
    }
    // The trailing line break, spaces and dots are stripped so the code can be appended:
    // "Failed.\r\n" with code 5 becomes "Failed (error 5)".
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    // An unknown code or a failed lookup still yields a message containing the number.
    if (text.empty()) return L"Windows error " + std::to_wstring(code);
    return text + L" (error " + std::to_wstring(code) + L")";
}

}  // namespace dezorur
