// The per-user undo folder: where it is, which logs it holds (newest first), and pruning.
//
// Log names carry a fixed-width date and time (undo_YYYYMMDD_HHMMSS[_n].txt), so ordering the
// names alone orders the logs by age; no file is opened to find the newest one.
#include "DezorurInternal.h"

#include <algorithm>

namespace dezorur {
namespace {

const wchar_t kAppDataVariable[] = L"APPDATA";
const wchar_t kLogPrefix[] = L"undo_";
constexpr std::size_t kLogPrefixLength = 5;

// The value of an environment variable, or an empty string when it is unset, empty or unreadable.
std::wstring EnvironmentValue(const wchar_t* name) {
    const DWORD needed = Os().getEnvironmentVariable(name, nullptr, 0);  // counts the terminating NUL
    if (needed == 0) return {};
    std::wstring buffer(static_cast<std::size_t>(needed) + 1, L'\0');
    const DWORD length = Os().getEnvironmentVariable(name, buffer.data(), needed + 1);
    if (length < 1 || length > needed) return {};  // it changed between the two calls
    buffer.resize(length);
    return buffer;
}

bool LooksLikeLogName(const std::wstring& name) {
    return name.size() > kLogPrefixLength && CompareIgnoreCase(name.substr(0, kLogPrefixLength), kLogPrefix) == 0;
}

}  // namespace

std::wstring DefaultUndoDirectory() {
    const std::wstring appData = EnvironmentValue(kAppDataVariable);
    if (appData.empty()) return {};
    return JoinPath(JoinPath(JoinPath(TrimTrailingSeparator(appData), L"Tamberly"), L"VizaVaduziz"), L"undo");
}

std::vector<std::wstring> ListUndoLogs(const std::wstring& directory) {
    if (directory.empty()) return {};
    WIN32_FIND_DATAW data{};
    FindHandle search(Os().findFirstFile(NormalizeWin32Path(JoinPath(directory, L"undo_*.txt")).c_str(), &data));
    if (!search.Valid()) return {};  // also a folder that does not exist

    std::vector<std::wstring> names;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        // The wildcard may also match through short names; only the real name decides.
        const std::wstring name = data.cFileName;
        if (LooksLikeLogName(name)) names.push_back(name);
    } while (Os().findNextFile(search.Get(), &data));
    // A listing that broke off part way (a redirected folder on a server that went away, say) is not
    // trusted: the newest log may be among the names it never reached, and pruning by it could delete
    // that one. Such a folder lists as empty, so nothing is undone or pruned by a part of it.
    if (Os().getLastError() != ERROR_NO_MORE_FILES) return {};

    std::sort(names.begin(), names.end(),
              [](const std::wstring& a, const std::wstring& b) { return CompareIgnoreCase(a, b) > 0; });
    std::vector<std::wstring> paths;
    paths.reserve(names.size());
    for (const std::wstring& name : names) paths.push_back(JoinPath(directory, name));
    return paths;
}

void PruneUndoLogs(const std::wstring& directory, std::size_t keep) {
    const std::vector<std::wstring> logs = ListUndoLogs(directory);
    for (std::size_t index = keep; index < logs.size(); ++index) {
        Os().deleteFile(NormalizeWin32Path(logs[index]).c_str());  // one that stays is pruned next time
    }
}

}  // namespace dezorur
