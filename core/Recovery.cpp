// At start-up, and again before Undo Last: batches that a process left unfinished. Each journal that
// no running process holds is read, every file of its batch is looked for on disk, and the journal
// becomes an ordinary log: an undo log for a rename that made every move, or a log that leads each
// file from where it is found to where it belongs. Undo Last then does the moving, with its usual
// confirmation and checks. Recovery decides only from what it sees: a file is settled at a name only
// where it is found, and a batch whose folder cannot be reached, or whose files cannot be told apart
// for sure, is left as it is for a later try.
#include "DezorurInternal.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace dezorur {
namespace {

// The name a file has on disk, when a file (not a folder) with this name is in `folder`.
bool FindOnDisk(const std::wstring& folder, const std::wstring& name, std::wstring& nameOnDisk) {
    WIN32_FIND_DATAW data{};
    FindHandle search(Os().findFirstFile(NormalizeWin32Path(JoinPath(folder, name)).c_str(), &data));
    if (!search.Valid()) return false;
    // A search can also match through a short 8.3 name; only the long name counts.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || FoldPathKey(data.cFileName) != FoldPathKey(name)) {
        return false;
    }
    nameOnDisk = data.cFileName;
    return true;
}

// A folder that exists and can be listed. A drive that is not there, a share that is down or a card
// not plugged in fail here, and then nothing about the files in it can be told.
bool IsReachableFolder(const std::wstring& folder) {
    const DWORD attributes = Os().getFileAttributes(NormalizeWin32Path(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    WIN32_FIND_DATAW data{};
    FindHandle search(Os().findFirstFile(NormalizeWin32Path(JoinPath(folder, L"*")).c_str(), &data));
    if (search.Valid()) return true;
    const DWORD code = Os().getLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES;  // an empty drive root
}

struct Expectation {
    FilePlace place = FilePlace::Source;
    bool trusted = true;
};

// Where the journal's markers put a file that is not at its temporary name. A marker's absence can
// always be trusted (the moves it would announce are made only after it is on the disk); a marker
// that says moves were made is trusted only where those moves were made durable before it.
Expectation ExpectedPlace(const JournalContents& contents, std::size_t job) {
    const std::size_t jobs = contents.jobs.size();
    if (contents.rollingBack) {
        // Not at its temporary name: never moved, or moved back from it.
        if (job >= contents.completedMoves || jobs + job >= contents.completedMoves) return {FilePlace::Source, true};
        if (contents.movedBack[jobs + job]) return {FilePlace::Source, contents.markersVouched};
        return {FilePlace::Target, true};
    }
    if (contents.firstPassDone || contents.allMoved) return {FilePlace::Target, contents.markersVouched};
    return {FilePlace::Source, true};
}

bool SameRecords(std::vector<UndoRecord> a, std::vector<UndoRecord> b) {
    const auto order = [](const UndoRecord& x, const UndoRecord& y) {
        return std::tie(x.directory, x.oldName, x.newName) < std::tie(y.directory, y.oldName, y.newName);
    };
    std::sort(a.begin(), a.end(), order);
    std::sort(b.begin(), b.end(), order);
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const UndoRecord& x, const UndoRecord& y) {
        return x.directory == y.directory && x.oldName == y.oldName && x.newName == y.newName;
    });
}

bool IsLogOfFolder(const std::wstring& undoDir, const std::wstring& path) {
    std::wstring folder;
    std::wstring name;
    SplitPathIntoDirectoryAndName(path, folder, name);
    return FoldPathKey(TrimTrailingSeparator(folder)) == FoldPathKey(TrimTrailingSeparator(undoDir)) &&
           name.size() > 5 && CompareIgnoreCase(name.substr(0, 5), L"undo_") == 0;
}

// Whether the batch's own log already holds these records. A log the batch created but that the
// process or the power cut short is removed, to be written again; a log of another batch never
// counts, even with the same records.
bool OwnLogAlreadyThere(const std::wstring& undoDir, const JournalContents& contents,
                        const std::vector<UndoRecord>& records) {
    bool there = false;
    for (const std::wstring& path : contents.ownLogs) {
        if (!IsLogOfFolder(undoDir, path)) continue;
        if (Os().getFileAttributes(NormalizeWin32Path(path).c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        UndoLog log;
        if (!there && LoadUndoLog(path, log, nullptr) && SameRecords(log.records, records)) {
            there = true;
            continue;
        }
        Os().deleteFile(NormalizeWin32Path(path).c_str());
    }
    return there;
}

// The log an undo was undoing, when it is a log of this undo folder that still matches the batch.
bool IsTheUndoneLog(const std::wstring& undoDir, const JournalContents& contents) {
    if (!IsLogOfFolder(undoDir, contents.undoneLogPath)) return false;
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

// The first folder of the batch that cannot be reached; empty when every one can.
std::wstring UnreachableFolder(const JournalContents& contents) {
    std::set<std::wstring> checked;
    for (const MoveJob& job : contents.jobs) {
        if (!checked.insert(FoldPathKey(job.directory)).second) continue;
        if (!IsReachableFolder(job.directory)) return job.directory;
    }
    return {};
}

void RemoveThroughHandle(FileHandle& file) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    Os().setFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof(disposition));
    file.Reset();
}

// A batch creates its log, notes it in its journal, then writes it. When the power fails between the
// first two, the disk can keep an empty log that no journal names; Undo Last would only stumble on
// it. A log that holds nothing but zeros is the same. One held open is being written right now.
void RemoveLogsNeverWritten(const std::wstring& undoDir) {
    constexpr std::uint64_t kLargestLookedAt = 65536;
    for (const std::wstring& path : ListUndoLogs(undoDir)) {
        FileHandle file(Os().createFile(NormalizeWin32Path(path).c_str(), GENERIC_READ | DELETE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid()) continue;
        LARGE_INTEGER size{};
        if (!Os().getFileSizeEx(file.Get(), &size) || size.QuadPart < 0 ||
            static_cast<std::uint64_t>(size.QuadPart) > kLargestLookedAt) {
            continue;
        }
        std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
        DWORD bytesRead = 0;
        if (!bytes.empty() && (!Os().readFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &bytesRead,
                                              nullptr) ||
                               bytesRead != bytes.size())) {
            continue;
        }
        if (std::all_of(bytes.begin(), bytes.end(), [](char byte) { return byte == '\0'; })) RemoveThroughHandle(file);
    }
}

void RecoverJournal(const std::wstring& undoDir, const std::wstring& path, RecoveryResult& result,
                    bool& emptyLogsRemoved) {
    // Held for the whole time, without sharing: a second instance starting meanwhile leaves it alone,
    // and it goes only once its log is safely written.
    FileHandle file(Os().createFile(NormalizeWin32Path(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return;  // held by a running process, or going away already

    std::string bytes;
    JournalContents contents;
    if (!ReadJournal(file, bytes) || !ParseJournal(bytes, contents, nullptr)) {
        result.unreadable.push_back(path);
        return;
    }
    // Cut before the first move could happen: nothing to tell anyone.
    if (!contents.begun) return RemoveThroughHandle(file);

    const bool isUndo = contents.kind == BatchKind::Undo;
    const std::wstring unreachable = UnreachableFolder(contents);
    if (!unreachable.empty()) {
        result.waiting.push_back(WaitingBatch{isUndo ? RecoveredBatch::Undo : RecoveredBatch::Rename, unreachable});
        return;
    }
    const std::vector<FileFound> found = FindBatchFiles(contents);
    if (std::any_of(found.begin(), found.end(), [](const FileFound& f) { return f.place == FilePlace::Undecided; })) {
        result.undecided.push_back(path);
        return;
    }

    // A rename belongs back where it started; an undo is finished by taking every file on to the name
    // it was going to, so that one Undo Last completes it.
    std::vector<UndoRecord> records;
    std::vector<std::wstring> missing;
    bool everyFoundAtTarget = true;
    bool everyFoundAtSource = true;
    std::size_t foundCount = 0;
    for (std::size_t job = 0; job < found.size(); ++job) {
        const MoveJob& move = contents.jobs[job];
        const std::wstring& rightful = isUndo ? move.targetName : move.sourceName;
        if (found[job].place == FilePlace::Missing) {
            missing.push_back(JoinPath(move.directory, rightful));
            continue;
        }
        ++foundCount;
        if (found[job].name != move.targetName) everyFoundAtTarget = false;
        if (found[job].name != move.sourceName) everyFoundAtSource = false;
        if (found[job].name != rightful) records.push_back(UndoRecord{move.directory, rightful, found[job].name});
    }
    // Every file found at its new name: the records above are the rename's own undo log.
    const bool renameFinished = !isUndo && foundCount > 0 && everyFoundAtTarget;
    // The log an undo was undoing, still there. Once deleted its name is free again, and a log this
    // batch's recovery wrote may have taken it, with the very same records: that one is never it.
    const bool undoneLogThere =
        isUndo &&
        std::none_of(contents.ownLogs.begin(), contents.ownLogs.end(),
                     [&](const std::wstring& own) { return FoldPathKey(own) == FoldPathKey(contents.undoneLogPath); }) &&
        IsTheUndoneLog(undoDir, contents);
    // An undo that moved nothing leaves the log it was undoing as good as it was, when that log is still
    // there; when it is gone (its deletion reached the disk, the moves did not), the log written here
    // takes its place.
    const bool undoNeverMoved = undoneLogThere && foundCount > 0 && everyFoundAtSource;
    if (undoNeverMoved) records.clear();

    if (!emptyLogsRemoved) {
        RemoveLogsNeverWritten(undoDir);
        emptyLogsRemoved = true;
    }
    // The batch's own logs are looked at whatever the outcome: one that speaks of moves the disk lost
    // must not stay behind for Undo Last.
    const bool ownLogThere = OwnLogAlreadyThere(undoDir, contents, records);
    if (!records.empty() && !ownLogThere) {
        std::wstring logPath;
        std::wstring error;
        // Noted in the journal before it holds anything: should this recovery be cut short in turn,
        // the next one takes that log for the batch's own instead of writing a second one. A note
        // that cannot be made risks only a second copy, never a lost name.
        std::size_t soundBytes = contents.soundBytes;
        const auto noteInJournal = [&](const std::wstring& created) {
            (void)NoteRecoveryLog(file.Get(), soundBytes, created);
        };
        if (!SaveUndoLogNoting(undoDir, records, logPath, &error, noteInJournal)) {
            (isUndo ? result.undoErrors : result.errors).push_back(error);
            return;  // the journal stays for the next start
        }
        result.logPaths.push_back(logPath);
    }
    // The log being undone goes only when every file of the undo is seen and either at its new place
    // or led there by the log just made durable.
    if (undoneLogThere && !undoNeverMoved && missing.empty() && foundCount > 0) {
        Os().deleteFile(NormalizeWin32Path(contents.undoneLogPath).c_str());
    }

    const auto files = static_cast<std::int32_t>(records.size());
    if (renameFinished) {
        result.renamedFilesLogged += files;
    } else if (isUndo && !undoNeverMoved && foundCount > 0 && records.empty()) {
        ++result.undosCompleted;
    } else if (records.empty()) {
        if (foundCount > 0) ++result.settledWithNothingToDo;
    } else if (isUndo) {
        result.undoFilesToPutBack += files;
    } else {
        result.renameFilesToPutBack += files;
    }
    result.missingFiles.insert(result.missingFiles.end(), missing.begin(), missing.end());
    RemoveThroughHandle(file);
}

}  // namespace

std::vector<FileFound> FindBatchFiles(const JournalContents& contents) {
    const std::size_t jobs = contents.jobs.size();
    std::vector<FileFound> found(jobs);
    if (!contents.begun) return found;
    const std::vector<std::wstring> temporaryNames = TemporaryNamesOf(contents);

    // Names that two jobs share: one job's name before is another's name after (swaps, shifts).
    std::map<std::wstring, std::size_t> jobBySource;
    std::map<std::wstring, std::size_t> jobByTarget;
    for (std::size_t job = 0; job < jobs; ++job) {
        const MoveJob& move = contents.jobs[job];
        jobBySource[FoldPathKey(JoinPath(move.directory, move.sourceName))] = job;
        jobByTarget[FoldPathKey(JoinPath(move.directory, move.targetName))] = job;
    }
    const auto sharedWithAnother = [](const std::map<std::wstring, std::size_t>& names, const std::wstring& key,
                                      std::size_t job) {
        const auto other = names.find(key);
        return other != names.end() && other->second != job;
    };

    for (std::size_t job = 0; job < jobs; ++job) {
        const MoveJob& move = contents.jobs[job];
        FileFound& file = found[job];
        // A temporary name known to be the batch's is its own: no other file had it when the engine
        // took it.
        const bool nameProven = contents.namesChosen || !contents.temporaryNames[job].empty();
        if (nameProven && FindOnDisk(move.directory, temporaryNames[job], file.name)) {
            file.place = FilePlace::Temporary;
            continue;
        }
        const std::wstring sourceKey = FoldPathKey(JoinPath(move.directory, move.sourceName));
        const std::wstring targetKey = FoldPathKey(JoinPath(move.directory, move.targetName));
        std::wstring atSource;
        std::wstring atTarget;
        const bool seenAtSource = FindOnDisk(move.directory, move.sourceName, atSource);
        if (sourceKey == targetKey) {
            // A change of case only: one name on disk, whichever case it has now.
            file.place = !seenAtSource                 ? FilePlace::Missing
                         : atSource == move.targetName ? FilePlace::Target
                         : atSource == move.sourceName ? FilePlace::Source
                                                       : FilePlace::Elsewhere;
            file.name = atSource;
            continue;
        }
        const bool seenAtTarget = FindOnDisk(move.directory, move.targetName, atTarget);
        const bool sourceShared = sharedWithAnother(jobByTarget, sourceKey, job);
        const bool targetShared = sharedWithAnother(jobBySource, targetKey, job);
        if (!seenAtSource && !seenAtTarget) {
            // Without the note that the temporary names were chosen, a file under the name this job
            // would have got may be the batch's own or one that was there before: no telling which.
            std::wstring unproven;
            const bool atUnprovenName = !nameProven && FindOnDisk(move.directory, temporaryNames[job], unproven);
            file.place = atUnprovenName ? FilePlace::Undecided : FilePlace::Missing;
        } else if (seenAtSource && !seenAtTarget && !sourceShared) {
            file = {FilePlace::Source, atSource};
        } else if (seenAtTarget && !seenAtSource && !targetShared) {
            file = {FilePlace::Target, atTarget};
        } else {
            // A name that another job may hold as well: only a marker that can be trusted decides.
            const Expectation expected = ExpectedPlace(contents, job);
            if (!expected.trusted) {
                file.place = FilePlace::Undecided;
            } else if (expected.place == FilePlace::Source) {
                file = seenAtSource ? FileFound{FilePlace::Source, atSource} : FileFound{FilePlace::Missing, L""};
            } else {
                file = seenAtTarget ? FileFound{FilePlace::Target, atTarget} : FileFound{FilePlace::Missing, L""};
            }
        }
    }

    // Two jobs settled on one file would lead one of them astray: then nothing is decided.
    std::map<std::wstring, std::size_t> claimed;
    for (std::size_t job = 0; job < jobs; ++job) {
        if (found[job].place == FilePlace::Missing || found[job].place == FilePlace::Undecided) continue;
        const auto [other, fresh] =
            claimed.emplace(FoldPathKey(JoinPath(contents.jobs[job].directory, found[job].name)), job);
        if (!fresh) {
            found[job].place = FilePlace::Undecided;
            found[other->second].place = FilePlace::Undecided;
        }
    }
    return found;
}

RecoveryResult RecoverInterruptedBatches(const std::wstring& undoDir) {
    RecoveryResult result;
    if (undoDir.empty()) return result;
    bool emptyLogsRemoved = false;
    for (const std::wstring& path : JournalsIn(undoDir)) RecoverJournal(undoDir, path, result, emptyLogsRemoved);
    return result;
}

}  // namespace dezorur
