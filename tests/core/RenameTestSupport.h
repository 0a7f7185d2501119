// Helpers for the rename, execute and undo tests: a scripted move function installed through the
// OS seam (it records every move, fails chosen ones and can act just before a move), and content
// helpers that let a test compare which content ends up under which name.
#pragma once

#include "DezorurInternal.h"
#include "TestSupport.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dezorur::test {

struct RecordedMove {
    std::wstring from;
    std::wstring to;
    DWORD flags = 0;
    bool succeeded = false;
};

// What the scripted move function does. Moves are counted from 1; before the injected failure they
// belong to the batch, afterwards they are rollback tries. Rollback moves are numbered from 1 in the
// order in which they are first tried; repeated tries of one move keep its number.
struct MoveScript {
    int failMove = 0;  // the batch move that fails (0: none)
    DWORD failCode = ERROR_ACCESS_DENIED;
    int failRollBackMove = 0;  // the rollback move whose tries fail (0: none, -1: every one)
    int rollBackFailures = 0;  // how many tries of that move fail
    DWORD rollBackCode = ERROR_SHARING_VIOLATION;
    std::function<void(int move, const std::wstring& from, const std::wstring& to)> beforeMove;

    // Observed
    std::vector<RecordedMove> moves;
    int sleeps = 0;
    int probes = 0;
    bool injectedFailure = false;
    int rollBackMove = 0;
    int triesOfRollBackMove = 0;
};

inline MoveScript*& ActiveMoveScript() {
    static MoveScript* script = nullptr;
    return script;
}

inline std::wstring StripLongPathPrefix(const std::wstring& path) {
    return path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
}

inline BOOL WINAPI ScriptedMoveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags) {
    MoveScript& script = *ActiveMoveScript();
    RecordedMove record{StripLongPathPrefix(from), StripLongPathPrefix(to), flags, false};
    const int number = static_cast<int>(script.moves.size()) + 1;
    bool fail = false;
    DWORD code = 0;
    if (!script.injectedFailure) {
        if (number == script.failMove) {
            fail = true;
            code = script.failCode;
            script.injectedFailure = true;
        }
    } else {
        const RecordedMove* previous = script.moves.empty() ? nullptr : &script.moves.back();
        const bool retry = previous != nullptr && script.rollBackMove > 0 && previous->from == record.from &&
                           previous->to == record.to;
        if (!retry) {
            ++script.rollBackMove;
            script.triesOfRollBackMove = 0;
        }
        ++script.triesOfRollBackMove;
        const bool chosen = script.failRollBackMove == -1 || script.failRollBackMove == script.rollBackMove;
        if (chosen && script.triesOfRollBackMove <= script.rollBackFailures) {
            fail = true;
            code = script.rollBackCode;
        }
    }
    if (!fail && script.beforeMove) script.beforeMove(number, record.from, record.to);
    BOOL ok = FALSE;
    if (fail) {
        SetLastError(code);
    } else {
        ok = ::MoveFileExW(from, to, flags);
    }
    const DWORD lastError = GetLastError();
    record.succeeded = ok != FALSE;
    script.moves.push_back(std::move(record));
    SetLastError(lastError);
    return ok;
}

inline void WINAPI CountedSleep(DWORD) { ++ActiveMoveScript()->sleeps; }

inline DWORD WINAPI CountedGetFileAttributes(LPCWSTR path) {
    ++ActiveMoveScript()->probes;
    return ::GetFileAttributesW(path);
}

inline OsTable ScriptedTable() {
    OsTable table = Win32OsTable();
    table.moveFileEx = ScriptedMoveFileEx;
    table.sleep = CountedSleep;
    table.getFileAttributes = CountedGetFileAttributes;
    return table;
}

// Installs `script` for the lifetime of this object. Sleep becomes a counted no-op.
class ScopedMoveScript {
public:
    explicit ScopedMoveScript(MoveScript& script) : previous_(ActiveMoveScript()), table_(ScriptedTable()), scope_(table_) {
        ActiveMoveScript() = &script;
    }
    ~ScopedMoveScript() { ActiveMoveScript() = previous_; }
    ScopedMoveScript(const ScopedMoveScript&) = delete;
    ScopedMoveScript& operator=(const ScopedMoveScript&) = delete;

private:
    MoveScript* previous_;
    OsTable table_;
    ScopedOsTable scope_;
};

// Every file of a test holds content that names it, so a folder's name -> content map shows where
// each file went.
inline std::string ContentOf(const std::wstring& name) { return "content of " + Narrow(name); }

inline void WriteFiles(const TempFolder& folder, const std::vector<std::wstring>& names, const std::wstring& sub = L"") {
    for (const std::wstring& name : names) WriteBytes(JoinPath(JoinPath(folder.Path(), sub), name), ContentOf(name));
}

inline std::map<std::wstring, std::string> OriginalFiles(const std::vector<std::wstring>& names) {
    std::map<std::wstring, std::string> files;
    for (const std::wstring& name : names) files[name] = ContentOf(name);
    return files;
}

using NamePair = std::pair<std::wstring, std::wstring>;

inline std::vector<MoveJob> MakeJobs(const std::wstring& directory, const std::vector<NamePair>& renames) {
    std::vector<MoveJob> jobs;
    for (const auto& [from, to] : renames) jobs.push_back(MoveJob{directory, from, to});
    return jobs;
}

// The folder after `renames` went through, when it held `names` before.
inline std::map<std::wstring, std::string> RenamedFiles(const std::vector<std::wstring>& names,
                                                         const std::vector<NamePair>& renames) {
    std::map<std::wstring, std::string> files = OriginalFiles(names);
    std::map<std::wstring, std::string> moved;
    for (const auto& [from, to] : renames) {
        moved[to] = files.at(from);
    }
    for (const auto& [from, to] : renames) files.erase(from);
    for (auto& [name, content] : moved) files[name] = content;
    return files;
}

inline std::string Show(const std::map<std::wstring, std::string>& files) {
    std::string text;
    for (const auto& [name, content] : files) text += "  " + Narrow(name) + " = " + content + "\n";
    return text;
}

inline std::string Show(const std::vector<std::wstring>& lines) {
    std::string text;
    for (const std::wstring& line : lines) text += "  " + Narrow(line) + "\n";
    return text;
}

inline std::wstring ProcessIdText() { return std::to_wstring(GetCurrentProcessId()); }

}  // namespace dezorur::test
