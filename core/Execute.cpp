// Carrying out a rename plan: the batch runs through the two-pass engine, the list learns the new
// names, and an undo log is kept; files that a failed batch could not put back get a recovery log.
#include "DezorurInternal.h"

namespace dezorur {
namespace {

ExecResult Refusal(const wchar_t* message) {
    ExecResult result;
    result.errors.emplace_back(message);
    return result;
}

}  // namespace

bool SaveLogOrReport(const std::wstring& undoDir, const std::vector<UndoRecord>& records,
                     const std::wstring& failureLead, ExecResult& result, BatchJournal* journal) {
    std::wstring logPath;
    std::wstring error;
    // The journal names the log before it holds anything, so that the next start knows the log for
    // this batch's own and can tell a whole one from one the power cut short.
    const auto noteInJournal = [journal](const std::wstring& path) {
        if (journal != nullptr) journal->NoteLogCreated(path);
    };
    if (!SaveUndoLogNoting(undoDir, records, logPath, &error, noteInJournal)) {
        result.errors.push_back(failureLead + error);
        return false;
    }
    result.undoLogPath = logPath;
    return true;
}

bool WriteRecoveryLog(const StrandedList& stranded, const std::wstring& undoDir, ExecResult& result,
                      BatchJournal* journal) {
    if (stranded.empty() || undoDir.empty()) return true;

    // Undoing a record moves `newName` back to `oldName` in `directory`: from where the file was left
    // to where it belongs. Both paths of a stranded file lie in the same folder.
    std::vector<UndoRecord> records;
    records.reserve(stranded.size());
    for (const PathPair& pair : stranded) {
        UndoRecord record;
        std::wstring rightfulDirectory;
        SplitPathIntoDirectoryAndName(pair.first, record.directory, record.newName);
        SplitPathIntoDirectoryAndName(pair.second, rightfulDirectory, record.oldName);
        records.push_back(std::move(record));
    }
    return SaveLogOrReport(undoDir, records, L"No undo log could be written for the files left behind: ", result,
                           journal);
}

ExecResult Execute(std::vector<Entry>& entries, const Plan& plan, const std::wstring& undoDir) {
    if (plan.problemCount > 0) return Refusal(L"Some items still have problems, so nothing was renamed.");
    if (plan.renameCount < 1) return Refusal(L"There is nothing to rename.");

    std::vector<MoveJob> jobs;
    jobs.reserve(static_cast<std::size_t>(plan.renameCount));
    for (const PlanItem& item : plan.items) {
        if (item.status != PlanStatus::Ready) continue;
        if (item.index >= entries.size()) {
            return Refusal(L"The plan no longer matches the list; nothing was renamed.");
        }
        const Entry& entry = entries[static_cast<std::size_t>(item.index)];
        jobs.push_back(MoveJob{entry.directory, entry.name, item.newName});
    }
    if (jobs.empty()) return Refusal(L"There is nothing to rename.");

    // The journal is on the disk before the first move; it goes only once the log that the outcome
    // calls for is written, so that a process dying at any moment leaves the next start enough.
    BatchJournal journal(undoDir, BatchKind::Rename, L"", jobs);
    StrandedList stranded;
    ExecResult result = RunTwoPassRename(jobs, &stranded, journal.Observer());

    bool settled = true;
    if (!result.stopped && result.renamed != 0) {
        for (const PlanItem& item : plan.items) {
            if (item.status == PlanStatus::Ready) entries[static_cast<std::size_t>(item.index)].name = item.newName;
        }
        if (!undoDir.empty()) {
            std::vector<UndoRecord> records;
            records.reserve(jobs.size());
            for (const MoveJob& job : jobs) records.push_back(UndoRecord{job.directory, job.sourceName, job.targetName});
            settled = SaveLogOrReport(undoDir, records, L"The files were renamed but the undo log could not be written: ",
                                      result, &journal);
        }
    } else if (!result.noneStranded) {
        settled = WriteRecoveryLog(stranded, undoDir, result, &journal);
    }
    // Without its log the batch is not settled: the journal stays, and the next start writes the log.
    if (settled) journal.Finish();
    return result;
}

}  // namespace dezorur
