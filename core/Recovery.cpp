// At start-up, and again before Undo Last and Rename: batches that a process left unfinished. Each
// journal that no running process holds is settled in four steps, so that what is decided can be
// tested apart from the disk:
//   reading   the journal's bytes to its contents (ParseJournal, Journal.cpp);
//   looking   the contents to what is seen of every folder and every job's names (LookAtBatch);
//   deciding  contents and sight to the outcome, the log, the files missing and the logs to remove,
//             with no I/O at all (DecideRecovery);
//   doing     writing the log, removing logs and the journal (RecoverJournal).
// The journal becomes an ordinary log: an undo log for a rename that made every move, or a log that
// leads each file from where it is found to where it belongs. Undo Last then does the moving, with its
// usual confirmation and checks. The rules R1 to R8 are listed in DezorurInternal.h.
#include "DezorurInternal.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace dezorur {
namespace {

// ---- Looking ----

// Errors that mean the folder is simply not there now: a card out of its reader, a drive or share
// not connected. Every other error means that nothing can be told (R3).
bool IsNotThere(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_NOT_READY:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_DIRECTORY:
            return true;
        default:
            return false;
    }
}

bool IsLogOfFolder(const std::wstring& undoDir, const std::wstring& path) {
    std::wstring folder;
    std::wstring name;
    SplitPathIntoDirectoryAndName(path, folder, name);
    return FoldPathKey(TrimTrailingSeparator(folder)) == FoldPathKey(TrimTrailingSeparator(undoDir)) &&
           name.size() > 5 && CompareIgnoreCase(name.substr(0, 5), L"undo_") == 0;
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

const VolumeNote* VolumeNoteOf(const JournalContents& contents, const std::wstring& folder) {
    for (const VolumeNote& volume : contents.volumes) {
        if (FoldPathKey(volume.folder) == FoldPathKey(folder)) return &volume;
    }
    return nullptr;
}

NameSeen LookUp(const FolderListing& listing, const std::wstring& name, const std::optional<FileIdentity>& identity,
                bool byFileId) {
    const auto file = listing.files.find(FoldPathKey(name));
    if (file == listing.files.end()) return {};
    const bool own = !identity || SameFile(*identity, file->second.identity, byFileId);
    return NameSeen{own ? NameSight::Present : NameSight::Foreign, file->second.name};
}

// ---- Deciding ----

struct Expectation {
    FilePlace place = FilePlace::Source;
    bool trusted = true;
};

// Where the journal's markers put a file that is not at its temporary name (R4). A marker's absence
// can always be trusted (the moves it would announce are made only after it is on the disk); a marker
// that says moves were made is trusted only where those moves were made durable before it.
Expectation ExpectedPlace(const JournalContents& contents, std::size_t job) {
    const std::size_t jobs = contents.jobs.size();
    if (contents.phase == BatchPhase::RollingBack) {
        // Not at its temporary name: never moved, or moved back from it.
        if (job >= contents.completedMoves || jobs + job >= contents.completedMoves) return {FilePlace::Source, true};
        if (contents.movedBack[jobs + job]) return {FilePlace::Source, contents.markersVouched};
        return {FilePlace::Target, true};
    }
    if (contents.phase == BatchPhase::FirstPassDone || contents.phase == BatchPhase::AllMoved) {
        return {FilePlace::Target, contents.markersVouched};
    }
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

// Whether a file seen under a name that another job of the batch also has can only be this job's:
// by its index, or by a size and times that no other job's file shares.
bool IdentityProvesOwner(const JournalContents& contents, const BatchSeen& seen, std::size_t job) {
    if (!seen.jobs[job].identityKnown || job >= contents.identities.size() || !contents.identities[job]) return false;
    const FileIdentity& mine = *contents.identities[job];
    const VolumeNote* volume = VolumeNoteOf(contents, contents.jobs[job].directory);
    if (volume != nullptr && volume->keepsFileIds && mine.fileId != 0) return true;
    for (std::size_t other = 0; other < contents.identities.size(); ++other) {
        if (other == job || !contents.identities[other]) continue;
        if (FoldPathKey(contents.jobs[other].directory) != FoldPathKey(contents.jobs[job].directory)) continue;
        if (SameFile(mine, *contents.identities[other], false)) return false;
    }
    return true;
}

// Where every job's file is (R1, R4).
std::vector<FileFound> PlaceFiles(const JournalContents& contents, const BatchSeen& seen) {
    const std::size_t jobs = contents.jobs.size();
    std::vector<FileFound> found(jobs);
    if (!contents.begun || seen.jobs.size() != jobs) return found;

    std::map<std::wstring, std::vector<std::size_t>> jobsBySource;
    std::map<std::wstring, std::vector<std::size_t>> jobsByTarget;
    for (std::size_t job = 0; job < jobs; ++job) {
        const MoveJob& move = contents.jobs[job];
        jobsBySource[FoldPathKey(JoinPath(move.directory, move.sourceName))].push_back(job);
        jobsByTarget[FoldPathKey(JoinPath(move.directory, move.targetName))].push_back(job);
    }
    // Whether another job may hold the file under this name: one whose name it is too and whose file
    // is not already proven to be somewhere else.
    const auto sharedWithAnother = [&](const std::map<std::wstring, std::vector<std::size_t>>& names,
                                       const std::wstring& key, std::size_t job, const std::vector<bool>& provenElsewhere) {
        const auto others = names.find(key);
        if (others == names.end()) return false;
        return std::any_of(others->second.begin(), others->second.end(),
                           [&](std::size_t other) { return other != job && !provenElsewhere[other]; });
    };

    std::vector<bool> settled(jobs, false);
    std::vector<bool> provenElsewhere(jobs, false);  // settled by sight at its temporary name
    std::vector<bool> waitsOnMarkers(jobs, false);
    for (std::size_t job = 0; job < jobs; ++job) {
        const MoveJob& move = contents.jobs[job];
        const JobSeen& sight = seen.jobs[job];
        FileFound& file = found[job];
        // A temporary name known to be the batch's is its own: no other file had it when the engine
        // took it. A file of the job's own identity there is its own too.
        const bool nameProven = contents.namesChosen || !contents.temporaryNames[job].empty() || sight.identityKnown;
        if (sight.temporary.sight == NameSight::Present && nameProven) {
            file = {FilePlace::Temporary, sight.temporary.name};
            settled[job] = provenElsewhere[job] = true;
            continue;
        }
        const bool seenAtSource = sight.source.sight == NameSight::Present;
        const bool seenAtTarget = sight.target.sight == NameSight::Present;
        if (FoldPathKey(move.sourceName) == FoldPathKey(move.targetName)) {
            // A change of case only: one name on disk, whichever case it has now.
            const std::wstring& onDisk = sight.source.name;
            file.place = !seenAtSource               ? FilePlace::Missing
                         : onDisk == move.targetName ? FilePlace::Target
                         : onDisk == move.sourceName ? FilePlace::Source
                                                     : FilePlace::Elsewhere;
            file.name = seenAtSource ? onDisk : L"";
            settled[job] = true;
            continue;
        }
        if (!seenAtSource && !seenAtTarget) {
            // Without the note that the temporary names were chosen, a file under the name this job
            // would have got may be the batch's own or one that was there before: no telling which.
            file.place = sight.temporary.sight == NameSight::Present ? FilePlace::Undecided : FilePlace::Missing;
            settled[job] = true;
            continue;
        }
        waitsOnMarkers[job] = true;
    }

    // Names shared by two jobs (swaps, shifts): sight settles a name no other job may hold; identity
    // settles it where it proves the owner; a job whose partner is proven elsewhere no longer shares
    // it; what is left goes by a trusted marker. Each round can free another job's names.
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t job = 0; job < jobs; ++job) {
            if (!waitsOnMarkers[job] || settled[job]) continue;
            const MoveJob& move = contents.jobs[job];
            const JobSeen& sight = seen.jobs[job];
            const bool seenAtSource = sight.source.sight == NameSight::Present;
            const bool seenAtTarget = sight.target.sight == NameSight::Present;
            const std::wstring sourceKey = FoldPathKey(JoinPath(move.directory, move.sourceName));
            const std::wstring targetKey = FoldPathKey(JoinPath(move.directory, move.targetName));
            const bool proves = IdentityProvesOwner(contents, seen, job);
            const bool sourceShared = !proves && sharedWithAnother(jobsByTarget, sourceKey, job, provenElsewhere);
            const bool targetShared = !proves && sharedWithAnother(jobsBySource, targetKey, job, provenElsewhere);
            // A file under a name no other job may hold is this job's own; when both its names are
            // such and both hold a file, nothing is proven.
            const bool ownAtSource = seenAtSource && !sourceShared;
            const bool ownAtTarget = seenAtTarget && !targetShared;
            if (ownAtSource == ownAtTarget) continue;
            found[job] = ownAtSource ? FileFound{FilePlace::Source, sight.source.name}
                                     : FileFound{FilePlace::Target, sight.target.name};
            settled[job] = provenElsewhere[job] = progress = true;
        }
    }
    for (std::size_t job = 0; job < jobs; ++job) {
        if (settled[job]) continue;
        const JobSeen& sight = seen.jobs[job];
        const Expectation expected = ExpectedPlace(contents, job);
        if (!expected.trusted) {
            found[job].place = FilePlace::Undecided;
        } else if (expected.place == FilePlace::Source) {
            found[job] = sight.source.sight == NameSight::Present ? FileFound{FilePlace::Source, sight.source.name}
                                                                  : FileFound{FilePlace::Missing, L""};
        } else {
            found[job] = sight.target.sight == NameSight::Present ? FileFound{FilePlace::Target, sight.target.name}
                                                                  : FileFound{FilePlace::Missing, L""};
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

// ---- Doing ----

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
    std::sort(paths.begin(), paths.end());
    return paths;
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

std::vector<std::wstring> FoldersOf(const JournalContents& contents) {
    std::vector<std::wstring> folders;
    std::set<std::wstring> keys;
    for (const MoveJob& job : contents.jobs) {
        if (keys.insert(FoldPathKey(job.directory)).second) folders.push_back(job.directory);
    }
    return folders;
}

// A journal held open without sharing for the whole of its settling: a second instance starting
// meanwhile leaves it alone, and it goes only once its log is safely written.
struct HeldJournal {
    std::wstring path;
    FileHandle file;
    bool readable = false;
    JournalContents contents;
};

// What a user needs to finish an undecided batch by hand: each file under a temporary name, with the
// names it may belong at (its own name from before, and those of the jobs that share a name with it).
std::vector<LeftUnderTemporaryName> LeftUnderTemporaryNames(const JournalContents& contents, const BatchSeen& seen) {
    std::vector<LeftUnderTemporaryName> left;
    const bool isUndo = contents.kind == BatchKind::Undo;
    for (std::size_t job = 0; job < seen.jobs.size(); ++job) {
        if (seen.jobs[job].temporary.sight == NameSight::Absent) continue;
        const MoveJob& move = contents.jobs[job];
        LeftUnderTemporaryName file{JoinPath(move.directory, seen.jobs[job].temporary.name), {}};
        file.mayBelongAt.push_back(JoinPath(move.directory, isUndo ? move.targetName : move.sourceName));
        for (const MoveJob& other : contents.jobs) {
            const std::wstring& otherRightful = isUndo ? other.targetName : other.sourceName;
            const bool shares = FoldPathKey(other.directory) == FoldPathKey(move.directory) &&
                                (FoldPathKey(other.targetName) == FoldPathKey(move.sourceName) ||
                                 FoldPathKey(other.sourceName) == FoldPathKey(move.targetName)) &&
                                &other != &move;
            if (shares) file.mayBelongAt.push_back(JoinPath(other.directory, otherRightful));
        }
        left.push_back(std::move(file));
    }
    return left;
}

void RecoverJournal(const std::wstring& undoDir, HeldJournal& journal, RecoveryResult& result,
                    bool& emptyLogsRemoved) {
    if (!journal.readable) {
        result.unreadable.push_back(journal.path);
        return;
    }
    const JournalContents& contents = journal.contents;
    const BatchSeen seen = LookAtBatch(undoDir, contents);
    const RecoveryDecision decision = DecideRecovery(contents, seen);
    const bool isUndo = contents.kind == BatchKind::Undo;
    switch (decision.verdict) {
        case Verdict::NothingBegun:
            // Cut before the first move could happen: nothing to tell anyone.
            return RemoveThroughHandle(journal.file);
        case Verdict::Waiting:
            result.waiting.push_back(WaitingBatch{isUndo ? RecoveredBatch::Undo : RecoveredBatch::Rename,
                                                  decision.waitFolder, decision.waitReason, FoldersOf(contents),
                                                  journal.path, contents.ownLogs});
            return;
        case Verdict::Undecided: {
            result.undecided.push_back(journal.path);
            UndecidedBatch batch{isUndo ? RecoveredBatch::Undo : RecoveredBatch::Rename, journal.path,
                                 FoldersOf(contents), LeftUnderTemporaryNames(contents, seen), contents.ownLogs};
            result.undecidedBatches.push_back(std::move(batch));
            return;
        }
        case Verdict::KeepQuietly:
            return;
        case Verdict::Settle:
            break;
    }

    if (!emptyLogsRemoved) {
        RemoveLogsNeverWritten(undoDir);
        emptyLogsRemoved = true;
    }
    // R6: the batch's own logs that the disk cut short or that speak of moves it lost.
    for (const std::wstring& path : decision.logsToRemove) Os().deleteFile(NormalizeWin32Path(path).c_str());
    if (decision.writeLog) {
        std::wstring logPath;
        std::wstring error;
        // Noted in the journal before it holds anything: should this recovery be cut short in turn,
        // the next one takes that log for the batch's own instead of writing a second one. A note
        // that cannot be made risks only a second copy, never a lost name.
        std::size_t soundBytes = contents.soundBytes;
        const auto noteInJournal = [&](const std::wstring& created) {
            (void)NoteRecoveryLog(journal.file.Get(), soundBytes, created);
        };
        if (!SaveUndoLogNoting(undoDir, decision.records, logPath, &error, noteInJournal)) {
            (isUndo ? result.undoErrors : result.errors).push_back(error);
            return;  // the journal stays for the next start
        }
        result.logPaths.push_back(logPath);
    }
    // R7: only now that the log leading every file on is durable.
    if (decision.removeUndoneLog) Os().deleteFile(NormalizeWin32Path(contents.undoneLogPath).c_str());

    const auto files = static_cast<std::int32_t>(decision.records.size());
    switch (decision.settledAs) {
        case SettledAs::RenameLogged: result.renamedFilesLogged += files; break;
        case SettledAs::UndoCompleted: ++result.undosCompleted; break;
        case SettledAs::RenameToPutBack: result.renameFilesToPutBack += files; break;
        case SettledAs::UndoToPutBack: result.undoFilesToPutBack += files; break;
        case SettledAs::FinishedAsLeft: break;
        case SettledAs::NothingToDo:
        case SettledAs::UndoNeverMoved: {
            const bool anyFound = std::any_of(decision.found.begin(), decision.found.end(),
                                              [](const FileFound& f) { return f.place != FilePlace::Missing; });
            if (anyFound) ++result.settledWithNothingToDo;
            break;
        }
    }
    result.missingFiles.insert(result.missingFiles.end(), decision.missing.begin(), decision.missing.end());
    RemoveThroughHandle(journal.file);
}

}  // namespace

BatchSeen LookAtBatch(const std::wstring& undoDir, const JournalContents& contents) {
    BatchSeen seen;
    if (!contents.begun) return seen;
    std::map<std::wstring, FolderListing> listings;
    for (const std::wstring& folder : FoldersOf(contents)) {
        FolderSeen folderSeen{folder, FolderSight::Seen, 0};
        FolderListing listing;
        const DWORD code = ListFolder(folder, listing);
        const VolumeNote* volume = VolumeNoteOf(contents, folder);
        if (code != 0) {
            folderSeen.sight = IsNotThere(code) ? FolderSight::Away : FolderSight::CannotTell;
            folderSeen.error = code;
        } else if (volume != nullptr && volume->serial != listing.serial) {
            folderSeen.sight = FolderSight::OtherVolume;
        }
        seen.folders.push_back(folderSeen);
        listings.emplace(FoldPathKey(folder), std::move(listing));
    }
    // R2, R3: nothing about the files is looked at until every folder can be.
    if (std::any_of(seen.folders.begin(), seen.folders.end(),
                    [](const FolderSeen& folder) { return folder.sight != FolderSight::Seen; })) {
        return seen;
    }

    const std::vector<std::wstring> temporaryNames = TemporaryNamesOf(contents);
    for (std::size_t job = 0; job < contents.jobs.size(); ++job) {
        const MoveJob& move = contents.jobs[job];
        const FolderListing& listing = listings.at(FoldPathKey(move.directory));
        const VolumeNote* volume = VolumeNoteOf(contents, move.directory);
        std::optional<FileIdentity> identity;
        if (volume != nullptr && job < contents.identities.size()) identity = contents.identities[job];
        const bool byFileId = volume != nullptr && volume->keepsFileIds && listing.keepsFileIds;
        JobSeen sight;
        sight.identityKnown = identity.has_value();
        sight.temporary = LookUp(listing, temporaryNames[job], identity, byFileId);
        sight.source = LookUp(listing, move.sourceName, identity, byFileId);
        sight.target = LookUp(listing, move.targetName, identity, byFileId);
        seen.jobs.push_back(std::move(sight));
    }

    for (const std::wstring& path : contents.ownLogs) {
        LogSeen log;
        log.path = path;
        log.there = !undoDir.empty() && IsLogOfFolder(undoDir, path) &&
                    Os().getFileAttributes(NormalizeWin32Path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
        UndoLog loaded;
        if (log.there && LoadUndoLog(path, loaded, nullptr)) {
            log.readable = true;
            log.records = std::move(loaded.records);
        }
        seen.ownLogs.push_back(std::move(log));
    }
    // Once deleted, the undone log's name is free again, and a log this batch's recovery wrote may
    // have taken it, with the very same records: that one is never it.
    seen.undoneLogMatches =
        contents.kind == BatchKind::Undo && !undoDir.empty() &&
        std::none_of(contents.ownLogs.begin(), contents.ownLogs.end(),
                     [&](const std::wstring& own) { return FoldPathKey(own) == FoldPathKey(contents.undoneLogPath); }) &&
        IsTheUndoneLog(undoDir, contents);
    return seen;
}

RecoveryDecision DecideRecovery(const JournalContents& contents, const BatchSeen& seen) {
    RecoveryDecision decision;
    if (!contents.begun) {
        decision.verdict = Verdict::NothingBegun;
        return decision;
    }
    // R2, R3.
    for (const FolderSeen& folder : seen.folders) {
        if (folder.sight == FolderSight::Seen) continue;
        decision.verdict = contents.finished ? Verdict::KeepQuietly : Verdict::Waiting;  // R9
        decision.waitFolder = folder.folder;
        decision.waitReason = folder.sight == FolderSight::OtherVolume ? WaitReason::OtherDisk
                              : folder.sight == FolderSight::CannotTell ? WaitReason::CannotRead
                                                                        : WaitReason::FolderAway;
        return decision;
    }
    decision.found = PlaceFiles(contents, seen);
    if (std::any_of(decision.found.begin(), decision.found.end(),
                    [](const FileFound& f) { return f.place == FilePlace::Undecided; })) {
        // Even a finished batch: on a volume that could not be flushed, "finished" vouches for no move.
        decision.verdict = Verdict::Undecided;
        return decision;
    }
    const bool identityKnown = std::any_of(seen.jobs.begin(), seen.jobs.end(),
                                           [](const JobSeen& job) { return job.identityKnown; });
    const bool noneFound = std::all_of(decision.found.begin(), decision.found.end(),
                                       [](const FileFound& f) { return f.place == FilePlace::Missing; });
    // R5: another card with the batch's folders, or a folder emptied: nothing says the files are gone.
    if (identityKnown && noneFound) {
        decision.verdict = contents.finished ? Verdict::KeepQuietly : Verdict::Waiting;  // R9
        decision.waitReason = WaitReason::NoFileThere;
        decision.waitFolder = contents.jobs.front().directory;
        return decision;
    }

    // A rename belongs back where it started; an undo is finished by taking every file on to the name
    // it was going to, so that one Undo Last completes it.
    const bool isUndo = contents.kind == BatchKind::Undo;
    bool everyFoundAtTarget = true;
    bool everyFoundAtSource = true;
    std::size_t foundCount = 0;
    for (std::size_t job = 0; job < decision.found.size(); ++job) {
        const MoveJob& move = contents.jobs[job];
        const FileFound& file = decision.found[job];
        const std::wstring& rightful = isUndo ? move.targetName : move.sourceName;
        if (file.place == FilePlace::Missing) {
            decision.missing.push_back(JoinPath(move.directory, rightful));
            continue;
        }
        ++foundCount;
        if (file.name != move.targetName) everyFoundAtTarget = false;
        if (file.name != move.sourceName) everyFoundAtSource = false;
        if (file.name != rightful) decision.records.push_back(UndoRecord{move.directory, rightful, file.name});
    }
    // An undo that moved nothing leaves the log it was undoing as good as it was, when that log is still
    // there; when it is gone (its deletion reached the disk, the moves did not), the log written here
    // takes its place.
    const bool undoNeverMoved = seen.undoneLogMatches && foundCount > 0 && everyFoundAtSource;
    if (undoNeverMoved) decision.records.clear();

    // R6: the batch's own logs are looked at whatever the outcome.
    bool ownLogStands = false;
    for (const LogSeen& log : seen.ownLogs) {
        if (!log.there) continue;
        if (!ownLogStands && log.readable && SameRecords(log.records, decision.records)) {
            ownLogStands = true;
            continue;
        }
        decision.logsToRemove.push_back(log.path);
    }
    decision.writeLog = !decision.records.empty() && !ownLogStands;
    // R7.
    decision.removeUndoneLog = seen.undoneLogMatches && !undoNeverMoved && decision.missing.empty() && foundCount > 0;

    if (!isUndo && foundCount > 0 && everyFoundAtTarget) {
        decision.settledAs = SettledAs::RenameLogged;
    } else if (undoNeverMoved) {
        decision.settledAs = SettledAs::UndoNeverMoved;
    } else if (isUndo && foundCount > 0 && decision.records.empty()) {
        decision.settledAs = SettledAs::UndoCompleted;
    } else if (decision.records.empty()) {
        decision.settledAs = SettledAs::NothingToDo;
    } else {
        decision.settledAs = isUndo ? SettledAs::UndoToPutBack : SettledAs::RenameToPutBack;
    }
    // R9: every file where the finished batch left it, and its log as it wrote it.
    if (contents.finished && !decision.writeLog && decision.logsToRemove.empty() && !decision.removeUndoneLog &&
        decision.missing.empty()) {
        decision.settledAs = SettledAs::FinishedAsLeft;
    }
    return decision;
}

std::vector<FileFound> FindBatchFiles(const JournalContents& contents) {
    return DecideRecovery(contents, LookAtBatch(L"", contents)).found;
}

RecoveryResult RecoverInterruptedBatches(const std::wstring& undoDir) {
    RecoveryResult result;
    if (undoDir.empty()) return result;
    std::vector<HeldJournal> journals;
    for (const std::wstring& path : JournalsIn(undoDir)) {
        HeldJournal journal;
        journal.path = path;
        journal.file = FileHandle(Os().createFile(NormalizeWin32Path(path).c_str(),
                                                  GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!journal.file.Valid()) continue;  // held by a running process, or going away already
        std::string bytes;
        journal.readable = ReadJournal(journal.file, bytes) && ParseJournal(bytes, journal.contents, nullptr);
        journals.push_back(std::move(journal));
    }
    // R8: in the order the batches began, not by the process ids in the file names. Journals too old
    // to say when they began come first, by name, as they always were.
    std::stable_sort(journals.begin(), journals.end(), [](const HeldJournal& a, const HeldJournal& b) {
        return a.contents.started < b.contents.started;
    });
    bool emptyLogsRemoved = false;
    for (HeldJournal& journal : journals) RecoverJournal(undoDir, journal, result, emptyLogsRemoved);
    return result;
}

}  // namespace dezorur
