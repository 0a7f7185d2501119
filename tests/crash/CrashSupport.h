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
    bool restored = false;                 // restored, and the log it undid removed
    std::vector<std::wstring> damagedLogs; // logs it could not read (the user agreed to delete them)
};

// Undo Last through the program's own policy, answered as a user who wants every file back would: a
// log that cannot be read is deleted (Yes to the window's question), the undo is confirmed, and
// nothing is set aside.
class AnswersForEveryFileBack final : public UndoLastQuestions {
public:
    void RecoveryFound(const RecoveryResult&) override {}
    bool SetWaitingBatchAside(const WaitingBatch&) override { return false; }
    bool SetUndecidedBatchAside(const UndecidedBatch&) override { return false; }
    bool DeleteUnreadableLog(const std::wstring& path, const std::wstring& error) override {
        damagedLogs.push_back(path + L" (" + error + L")");
        return true;
    }
    bool ConfirmUndo(const UndoLog&) override { return true; }
    bool SetLogAside(const UndoLog&, const ExecResult&) override { return false; }
    std::vector<std::wstring> damagedLogs;
};

inline UndoLastOutcome PressUndoLast(const std::wstring& undoDir) {
    AnswersForEveryFileBack answers;
    const UndoLastResult last = UndoLast(undoDir, answers);
    UndoLastOutcome outcome;
    outcome.recovery = last.recovery;
    outcome.undoRan = last.step == UndoLastStep::Ran;
    outcome.logPath = outcome.undoRan ? last.log.path : std::wstring();
    outcome.undo = last.undo;
    outcome.restored = outcome.undoRan && last.outcome == UndoOutcome::Restored;
    outcome.damagedLogs = answers.damagedLogs;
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
