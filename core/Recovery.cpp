// At start-up: batches that a process left unfinished. Each journal that no running process holds
// is read, the place of every file of its batch is worked out from the journal and the disk, and the
// journal becomes an ordinary log (an undo log for a batch that made every move, a recovery log for
// one cut short). Undo Last then does the moving, with its usual confirmation and checks.
#include "DezorurInternal.h"

#include <map>
#include <set>

namespace dezorur {
namespace {

bool IsFileThere(const std::wstring& path) {
    const DWORD attributes = Os().getFileAttributes(NormalizeWin32Path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The temporary files of process `processId` in `folder`, by folded name.
std::vector<std::wstring> TemporaryFilesIn(const std::wstring& folder, const std::wstring& processId) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    FindHandle search(
        Os().findFirstFile(NormalizeWin32Path(JoinPath(folder, L"*.vexor_" + processId + L"_*.tmp")).c_str(), &data));
    if (!search.Valid()) return names;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(data.cFileName);
    } while (Os().findNextFile(search.Get(), &data));
    return names;
}

// Temporary names the journal did not get to note (their notes were not yet on the disk when the
// power went) are found by their pattern. Temporary names are handed out in job order with a rising
// counter, so among jobs whose names match one file, the earliest job gets the lowest counter.
std::vector<std::wstring> FindTemporaryNames(const JournalContents& contents) {
    std::vector<std::wstring> names = contents.temporaryNames;
    std::map<std::wstring, std::vector<std::wstring>> filesByFolder;
    std::set<std::wstring> claimed;
    for (std::size_t job = 0; job < names.size(); ++job) {
        if (!names[job].empty()) claimed.insert(FoldPathKey(JoinPath(contents.jobs[job].directory, names[job])));
    }
    for (std::size_t job = 0; job < names.size(); ++job) {
        if (!names[job].empty()) continue;
        const MoveJob& move = contents.jobs[job];
        auto folder = filesByFolder.find(move.directory);
        if (folder == filesByFolder.end()) {
            folder = filesByFolder.emplace(move.directory, TemporaryFilesIn(move.directory, contents.processId)).first;
        }
        std::uint64_t lowest = 0;
        const std::wstring* best = nullptr;
        for (const std::wstring& name : folder->second) {
            std::uint64_t counter = 0;
            if (!IsTemporaryNameOf(name, move.sourceName, contents.processId, &counter)) continue;
            if (claimed.count(FoldPathKey(JoinPath(move.directory, name))) != 0) continue;
            if (best == nullptr || counter < lowest) {
                best = &name;
                lowest = counter;
            }
        }
        if (best != nullptr) {
            names[job] = *best;
            claimed.insert(FoldPathKey(JoinPath(move.directory, *best)));
        }
    }
    return names;
}

bool SameRecords(const std::vector<UndoRecord>& a, const std::vector<UndoRecord>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].directory != b[i].directory || a[i].oldName != b[i].oldName || a[i].newName != b[i].newName) {
            return false;
        }
    }
    return true;
}

// A log with exactly these records, written before the process (or an earlier recovery) died.
bool LogAlreadyThere(const std::wstring& undoDir, const std::vector<UndoRecord>& records) {
    for (const std::wstring& path : ListUndoLogs(undoDir)) {
        UndoLog log;
        if (LoadUndoLog(path, log, nullptr) && SameRecords(log.records, records)) return true;
    }
    return false;
}

// The log an undo was undoing, when it is a log of this undo folder that still matches the batch.
bool IsTheUndoneLog(const std::wstring& undoDir, const JournalContents& contents) {
    std::wstring folder;
    std::wstring name;
    SplitPathIntoDirectoryAndName(contents.undoneLogPath, folder, name);
    if (FoldPathKey(TrimTrailingSeparator(folder)) != FoldPathKey(TrimTrailingSeparator(undoDir))) return false;
    if (name.size() <= 5 || CompareIgnoreCase(name.substr(0, 5), L"undo_") != 0) return false;
    UndoLog log;
    if (!LoadUndoLog(contents.undoneLogPath, log, nullptr) || log.records.size() != contents.jobs.size()) return false;
    for (std::size_t i = 0; i < log.records.size(); ++i) {
        const UndoRecord& record = log.records[i];
        const MoveJob& job = contents.jobs[i];
        if (record.directory != job.directory || record.newName != job.sourceName || record.oldName != job.targetName) {
            return false;
        }
    }
    return true;
}

bool ReadJournal(FileHandle& file, std::string& bytes) {
    LARGE_INTEGER size{};
    if (!Os().getFileSizeEx(file.Get(), &size)) return false;
    if (size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > kMaxJournalBytes) return false;
    const auto byteCount = static_cast<DWORD>(size.QuadPart);
    bytes.assign(byteCount, '\0');
    if (byteCount == 0) return true;
    DWORD bytesRead = 0;
    return Os().readFile(file.Get(), bytes.data(), byteCount, &bytesRead, nullptr) && bytesRead == byteCount;
}

std::vector<std::wstring> JournalsIn(const std::wstring& undoDir) {
    std::vector<std::wstring> paths;
    WIN32_FIND_DATAW data{};
    FindHandle search(Os().findFirstFile(NormalizeWin32Path(JoinPath(undoDir, L"journal_*.txt")).c_str(), &data));
    if (!search.Valid()) return paths;
    const std::wstring prefix = kJournalPrefix;
    do {
        const std::wstring name = data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        if (name.size() > prefix.size() && CompareIgnoreCase(name.substr(0, prefix.size()), prefix) == 0) {
            paths.push_back(JoinPath(undoDir, name));
        }
    } while (Os().findNextFile(search.Get(), &data));
    return paths;
}

void RecoverJournal(const std::wstring& undoDir, const std::wstring& path, RecoveryResult& result) {
    // Held for the whole time, without sharing: a second instance starting meanwhile leaves it alone,
    // and it goes only once its log is safely written.
    FileHandle file(Os().createFile(NormalizeWin32Path(path).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return;  // held by a running process, or going away already

    std::string bytes;
    JournalContents contents;
    if (!ReadJournal(file, bytes) || !ParseJournal(bytes, contents, nullptr)) {
        result.unreadable.push_back(path);
        return;
    }
    const auto remove = [&]() {
        FILE_DISPOSITION_INFO disposition{TRUE};
        Os().setFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof(disposition));
        file.Reset();
    };
    if (!contents.begun) {
        ++result.settledWithNothingToDo;
        return remove();
    }

    const JournalOutcome outcome = SettleJournal(contents);
    const auto count = static_cast<std::int32_t>(contents.jobs.size());
    if (outcome.allMoved && contents.kind == BatchKind::Undo) {
        if (IsTheUndoneLog(undoDir, contents)) Os().deleteFile(NormalizeWin32Path(contents.undoneLogPath).c_str());
        ++result.undosCompleted;
        return remove();
    }
    std::vector<UndoRecord> records = outcome.putBack;
    if (outcome.allMoved) {
        records.clear();
        for (const MoveJob& job : contents.jobs) records.push_back(UndoRecord{job.directory, job.sourceName, job.targetName});
    }
    if (records.empty()) {
        ++result.settledWithNothingToDo;
        return remove();
    }
    if (!LogAlreadyThere(undoDir, records)) {
        std::wstring logPath;
        std::wstring error;
        if (!SaveUndoLog(undoDir, records, logPath, &error)) {
            result.errors.push_back(error);
            return;  // the journal stays for the next start
        }
        result.logPaths.push_back(logPath);
    }
    const auto files = static_cast<std::int32_t>(records.size());
    if (outcome.allMoved) {
        result.renamedFilesLogged += count;
    } else if (contents.kind == BatchKind::Rename) {
        result.renameFilesToPutBack += files;
    } else {
        result.undoFilesToPutBack += files;
    }
    remove();
}

}  // namespace

JournalOutcome SettleJournal(const JournalContents& contents) {
    JournalOutcome outcome;
    if (!contents.begun) return outcome;
    const std::size_t jobs = contents.jobs.size();
    const std::vector<std::wstring> temporaryNames = FindTemporaryNames(contents);

    // A file is at its temporary name when that name is there: no other file ever has it. Otherwise
    // the journal tells whether its pass-2 move was made and not rolled back.
    bool everyFileAtItsTarget = true;
    for (std::size_t job = 0; job < jobs; ++job) {
        const MoveJob& move = contents.jobs[job];
        std::wstring current = move.sourceName;
        if (!temporaryNames[job].empty() && IsFileThere(JoinPath(move.directory, temporaryNames[job]))) {
            current = temporaryNames[job];
        } else if (contents.rollingBack) {
            const std::size_t secondMove = jobs + job;
            if (secondMove < contents.completedMoves && !contents.movedBack[secondMove]) current = move.targetName;
        } else if (contents.firstPassDone || contents.allMoved) {
            current = move.targetName;
        }
        if (current != move.targetName) everyFileAtItsTarget = false;
        if (current != move.sourceName) outcome.putBack.push_back(UndoRecord{move.directory, move.sourceName, current});
    }
    outcome.allMoved = !contents.rollingBack && (contents.allMoved || (contents.firstPassDone && everyFileAtItsTarget));
    return outcome;
}

RecoveryResult RecoverInterruptedBatches(const std::wstring& undoDir) {
    RecoveryResult result;
    if (undoDir.empty()) return result;
    for (const std::wstring& path : JournalsIn(undoDir)) RecoverJournal(undoDir, path, result);
    return result;
}

}  // namespace dezorur
