// Undo Last's one policy: recovery first, then the newest log that may be undone, the user's word at
// each question, the undo, and the undone log removed once. The window asks the questions and says
// the outcome; the tests answer the same questions and run this same code.
#include "DezorurInternal.h"

#include <algorithm>

namespace dezorur {
namespace {

bool InFolders(const std::wstring& directory, const std::vector<std::wstring>& folders) {
    const std::wstring key = FoldPathKey(directory);
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::wstring& folder) { return FoldPathKey(folder) == key; });
}

bool TouchesFolders(const UndoLog& log, const std::vector<std::wstring>& folders) {
    return std::any_of(log.records.begin(), log.records.end(),
                       [&](const UndoRecord& record) { return InFolders(record.directory, folders); });
}

bool SameRecords(const std::vector<UndoRecord>& a, const std::vector<UndoRecord>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const UndoRecord& x, const UndoRecord& y) {
        return x.directory == y.directory && x.oldName == y.oldName && x.newName == y.newName;
    });
}

// The confirmation runs a message loop of its own: a rename run meanwhile (a posted command, another
// window) makes a newer log, and then the answer was about a rename that is no longer the last one.
bool StillTheNewestLog(const UndoLog& confirmed, const std::wstring& undoDir,
                       const std::vector<std::wstring>& waitingFolders) {
    for (const std::wstring& path : ListUndoLogs(undoDir)) {
        UndoLog now;
        if (!LoadUndoLog(path, now, nullptr) || TouchesFolders(now, waitingFolders)) continue;
        return path == confirmed.path && now.createdAt == confirmed.createdAt && SameRecords(now.records, confirmed.records);
    }
    return false;
}

}  // namespace

std::wstring SetAside(const std::wstring& path) {
    std::wstring folder;
    std::wstring name;
    SplitPathIntoDirectoryAndName(path, folder, name);
    for (int attempt = 1; attempt <= 999; ++attempt) {
        const std::wstring prefix =
            attempt == 1 ? std::wstring(kAsidePrefix) : kAsidePrefix + std::to_wstring(attempt) + L"_";
        const std::wstring aside = JoinPath(folder, prefix + name);
        if (Os().moveFileEx(NormalizeWin32Path(path).c_str(), NormalizeWin32Path(aside).c_str(), 0)) return aside;
        const DWORD code = Os().getLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    return {};
}

UndoOutcome ClassifyUndo(const ExecResult& result) {
    if (!result.noneStranded) return UndoOutcome::Stranded;
    if (result.stopped) return UndoOutcome::Stopped;
    if (result.failed > 0) return UndoOutcome::FilesMissing;
    return UndoOutcome::Restored;
}

UndoLastResult UndoLast(const std::wstring& undoDir, UndoLastQuestions& questions) {
    UndoLastResult last;
    if (undoDir.empty()) return last;

    // A batch cut short since (another window that crashed) becomes the log this press undoes.
    last.recovery = RecoverInterruptedBatches(undoDir);
    questions.RecoveryFound(last.recovery);
    // A batch that still waits keeps its folders: a log touching one of them is not undone before it
    // is finished, since that would take names out of order. The user may set the batch aside.
    std::vector<std::wstring> waitingFolders;
    std::vector<std::wstring> waitingLogs;  // keys of the logs such a batch made: they are its own
    for (const WaitingBatch& batch : last.recovery.waiting) {
        if (questions.SetWaitingBatchAside(batch) && !SetAside(batch.journal).empty()) continue;
        waitingFolders.insert(waitingFolders.end(), batch.folders.begin(), batch.folders.end());
        for (const std::wstring& log : batch.logs) waitingLogs.push_back(FoldPathKey(log));
    }
    for (const UndecidedBatch& batch : last.recovery.undecidedBatches) {
        if (questions.SetUndecidedBatchAside(batch) && !SetAside(batch.journal).empty()) continue;
        // R10: where its files are is not known, so no log of its folders can be undone safely.
        waitingFolders.insert(waitingFolders.end(), batch.folders.begin(), batch.folders.end());
        for (const std::wstring& log : batch.logs) waitingLogs.push_back(FoldPathKey(log));
    }

    const std::vector<std::wstring> logPaths = ListUndoLogs(undoDir);
    if (logPaths.empty() && waitingFolders.empty()) return last;
    bool loaded = false;
    bool anyDeleted = false;
    for (const std::wstring& path : logPaths) {
        if (std::find(waitingLogs.begin(), waitingLogs.end(), FoldPathKey(path)) != waitingLogs.end()) continue;
        std::wstring error;
        if (LoadUndoLog(path, last.log, &error)) {
            if (TouchesFolders(last.log, waitingFolders)) continue;
            loaded = true;
            break;
        }
        // While a batch waits, a log that cannot be read may be one it was writing: it is left to it.
        if (!waitingFolders.empty()) continue;
        if (!questions.DeleteUnreadableLog(path, error)) {
            last.step = UndoLastStep::KeptUnreadableLog;
            return last;
        }
        Os().deleteFile(path.c_str());
        anyDeleted = true;
    }
    if (!loaded) {
        last.log = UndoLog{};
        last.step = !waitingFolders.empty() ? UndoLastStep::Waiting
                    : anyDeleted           ? UndoLastStep::NoReadableLog
                                           : UndoLastStep::NothingToUndo;
        return last;
    }

    if (!questions.ConfirmUndo(last.log)) {
        last.step = UndoLastStep::Cancelled;
        return last;
    }
    if (!StillTheNewestLog(last.log, undoDir, waitingFolders)) {
        last.step = UndoLastStep::NewestChanged;
        return last;
    }
    last.step = UndoLastStep::Ran;
    bool logRemoved = false;
    last.undo = UndoRemovingLog(last.log, undoDir, &logRemoved);
    last.outcome = ClassifyUndo(last.undo);
    // A log without records moves nothing and so is not removed by the undo itself: it goes here,
    // the one time.
    if (last.outcome == UndoOutcome::Restored && !logRemoved) Os().deleteFile(last.log.path.c_str());
    // A log whose files are gone is refused at every press; set aside, it lets the older ones be undone.
    if (last.outcome == UndoOutcome::FilesMissing && questions.SetLogAside(last.log, last.undo)) {
        last.logSetAside = SetAside(last.log.path);
    }
    return last;
}

}  // namespace dezorur
