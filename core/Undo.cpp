// Undoing a logged rename: every logged file goes back from its new name to its old one, through
// the same two-pass engine, and only when every logged file is still where the log says.
#include "DezorurInternal.h"

namespace dezorur {

ExecResult Undo(const UndoLog& log, const std::wstring& undoDir) { return UndoRemovingLog(log, undoDir, nullptr); }

ExecResult UndoRemovingLog(const UndoLog& log, const std::wstring& undoDir, bool* logRemoved) {
    if (logRemoved != nullptr) *logRemoved = false;
    ExecResult result;
    if (log.records.empty()) {
        result.errors.emplace_back(L"This undo log has no renames in it.");
        return result;
    }

    // Check every file before anything moves: a folder that no longer matches the log is left alone.
    std::vector<MoveJob> jobs;
    jobs.reserve(log.records.size());
    std::int32_t missing = 0;
    for (const UndoRecord& record : log.records) {
        const std::wstring path = JoinPath(record.directory, record.newName);
        const DWORD attributes = Os().getFileAttributes(NormalizeWin32Path(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            ++missing;
            result.errors.push_back(record.newName + L" is no longer in " + record.directory + L".");
            continue;
        }
        jobs.push_back(MoveJob{record.directory, record.newName, record.oldName});
    }
    if (missing > 0) {
        result.failed = missing;
        result.errors.emplace_back(L"Nothing was undone: the folder no longer matches the log.");
        return result;
    }

    // Journaled like a rename. An undo that went through also deletes the log it undid before its
    // journal goes, so that a process dying in between cannot leave that log to be undone twice.
    BatchJournal journal(undoDir, BatchKind::Undo, log.path, jobs);
    StrandedList stranded;
    result = RunTwoPassRename(jobs, &stranded, journal.Observer());
    bool settled = true;
    if (!result.noneStranded) {
        settled = WriteRecoveryLog(stranded, undoDir, result, &journal);
    } else if (!result.stopped && !log.path.empty() && (journal.Active() || logRemoved != nullptr)) {
        // Deleted here, once: a second deletion later could take a newer log that reused the name.
        const bool removed = Os().deleteFile(NormalizeWin32Path(log.path).c_str()) != FALSE;
        if (logRemoved != nullptr) *logRemoved = removed;
        journal.NoteUndoneLogDeleted();
    }
    if (settled) journal.Finish();
    return result;
}

}  // namespace dezorur
