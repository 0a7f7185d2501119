// What the crash test programs share: Undo Last pressed as the window does it, and a short text of
// what recovery found, for failure messages.
#pragma once

#include "DezorurInternal.h"
#include "Utf8.h"

#include <string>
#include <vector>

namespace dezorur::test {

struct UndoLastOutcome {
    RecoveryResult recovery;               // the recovery Undo Last runs first
    bool undoRan = false;
    std::wstring logPath;                  // the log it undid
    ExecResult undo;
    bool restored = false;                 // the window would call it restored and delete the log
    std::vector<std::wstring> damagedLogs; // logs it could not read (the user agreed to delete them)
};

// Undo Last as the window runs it: recovery first; unless a batch waits for its folder, the newest log
// that can be read is undone, and deleted once every file is back. A log that cannot be read on the way
// is deleted, as a user who says "Yes" to the window's question about it would.
inline UndoLastOutcome PressUndoLast(const std::wstring& undoDir) {
    UndoLastOutcome outcome;
    outcome.recovery = RecoverInterruptedBatches(undoDir);
    if (!outcome.recovery.waiting.empty()) return outcome;
    for (const std::wstring& path : ListUndoLogs(undoDir)) {
        UndoLog log;
        std::wstring error;
        if (!LoadUndoLog(path, log, &error)) {
            outcome.damagedLogs.push_back(path + L" (" + error + L")");
            DeleteFileW(path.c_str());
            continue;
        }
        outcome.undoRan = true;
        outcome.logPath = path;
        outcome.undo = Undo(log, undoDir);
        outcome.restored = outcome.undo.noneStranded && !outcome.undo.stopped && outcome.undo.failed == 0;
        if (outcome.restored) DeleteFileW(path.c_str());
        break;
    }
    return outcome;
}

inline std::string JoinLines(const std::vector<std::wstring>& lines) {
    std::string text;
    for (const std::wstring& line : lines) text += (text.empty() ? "" : "; ") + Narrow(line);
    return text;
}

inline std::string Summary(const RecoveryResult& result) {
    std::string text = "to put back after a rename " + std::to_string(result.renameFilesToPutBack) +
                       ", after an undo " + std::to_string(result.undoFilesToPutBack) + ", renamed and logged " +
                       std::to_string(result.renamedFilesLogged) + ", undos completed " +
                       std::to_string(result.undosCompleted) + ", nothing to do " +
                       std::to_string(result.settledWithNothingToDo);
    if (!result.logPaths.empty()) text += "; logs written: " + JoinLines(result.logPaths);
    for (const WaitingBatch& waiting : result.waiting) {
        text += std::string("; waiting (") + (waiting.kind == RecoveredBatch::Rename ? "rename" : "undo") +
                ") for " + Narrow(waiting.folder);
    }
    if (!result.missingFiles.empty()) text += "; missing: " + JoinLines(result.missingFiles);
    if (!result.undecided.empty()) text += "; undecided: " + JoinLines(result.undecided);
    if (!result.unreadable.empty()) text += "; unreadable: " + JoinLines(result.unreadable);
    if (!result.errors.empty()) text += "; errors: " + JoinLines(result.errors);
    if (!result.undoErrors.empty()) text += "; undo errors: " + JoinLines(result.undoErrors);
    return text;
}

// Nothing that needs the user or a later start.
inline bool SettledCleanly(const RecoveryResult& result) {
    return result.waiting.empty() && result.missingFiles.empty() && result.undecided.empty() &&
           result.unreadable.empty() && result.errors.empty() && result.undoErrors.empty();
}

}  // namespace dezorur::test
