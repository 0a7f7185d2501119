// The batch journal: its writer, which runs beside the engine, and its reader, which the next start
// uses when a process died before its batch was settled. The format is described in
// DezorurInternal.h.
#include "DezorurInternal.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <string_view>

namespace dezorur {
namespace {

constexpr int kMaxJournalNames = 999;
constexpr std::size_t kMaxDigits = 19;

struct TagRow {
    JournalTag tag;
    const wchar_t* text;
};
constexpr TagRow kJournalTags[] = {
    {JournalTag::Batch, L"batch"},           {JournalTag::Process, L"process"},
    {JournalTag::Jobs, L"jobs"},             {JournalTag::Job, L"job"},
    {JournalTag::Started, L"started"},       {JournalTag::Volume, L"volume"},
    {JournalTag::Identity, L"identity"},     {JournalTag::Begin, L"begin"},
    {JournalTag::Taken, L"taken"},           {JournalTag::Temporary, L"temporary"},
    {JournalTag::NamesChosen, L"names chosen"}, {JournalTag::Unflushed, L"unflushed"},
    {JournalTag::FirstPassDone, L"pass 1 done"}, {JournalTag::RollBack, L"rollback"},
    {JournalTag::Undone, L"undone"},         {JournalTag::Kept, L"kept"},
    {JournalTag::AllMoved, L"all moved"},    {JournalTag::Log, L"log"},
    {JournalTag::LogDeleted, L"log deleted"}, {JournalTag::Finished, L"finished"},
};
const wchar_t kRenameKind[] = L"rename";
const wchar_t kUndoKind[] = L"undo";
// File systems that write their metadata log in order: a flush through one file's handle makes every
// earlier rename on that volume durable. FAT and exFAT keep no such log.
const wchar_t* const kOrderedFileSystems[] = {L"NTFS", L"ReFS"};

bool HasLineBreakOrTab(const std::wstring& text) { return text.find_first_of(L"\t\r\n") != std::wstring::npos; }

// The folders of `path` that do not exist yet, deepest first.
std::vector<std::wstring> MissingFolders(const std::wstring& path) {
    std::vector<std::wstring> missing;
    std::wstring folder = TrimTrailingSeparator(path);
    while (!folder.empty() && Os().getFileAttributes(NormalizeWin32Path(folder).c_str()) == INVALID_FILE_ATTRIBUTES) {
        missing.push_back(folder);
        std::wstring parent;
        std::wstring name;
        SplitPathIntoDirectoryAndName(folder, parent, name);
        if (parent.size() >= folder.size()) break;
        folder = TrimTrailingSeparator(parent);
    }
    return missing;
}

// Marks the file for deletion through the handle that holds it, so that no other process can take it
// between the decision and the deletion; it goes when the handle is closed.
bool DeleteThroughHandle(FileHandle& file) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool marked =
        Os().setFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
    file.Reset();
    return marked;
}

bool ParseNumber(std::wstring_view digits, std::uint64_t& value) {
    if (digits.empty() || digits.size() > kMaxDigits) return false;
    value = 0;
    for (wchar_t unit : digits) {
        if (unit < L'0' || unit > L'9') return false;
        value = value * 10 + static_cast<std::uint64_t>(unit - L'0');
    }
    return true;
}

std::vector<std::wstring_view> SplitTabs(std::wstring_view line) {
    std::vector<std::wstring_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find(L'\t', start);
        if (tab == std::wstring_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

void SetProblem(std::wstring* problem, std::size_t lineNumber) {
    if (problem != nullptr) *problem = L"Line " + std::to_wstring(lineNumber) + L" of the journal is damaged.";
}

}  // namespace

// ---- The journal's words ----

const wchar_t* JournalTagText(JournalTag tag) {
    for (const TagRow& row : kJournalTags) {
        if (row.tag == tag) return row.text;
    }
    return L"";
}

std::wstring JournalLine(JournalTag tag, std::initializer_list<std::wstring_view> fields) {
    std::wstring line = JournalTagText(tag);
    for (std::wstring_view field : fields) {
        line += L'\t';
        line += field;
    }
    line += L"\r\n";
    return line;
}

// ---- Identity ----

namespace {

bool IsOrderedFileSystem(const wchar_t* name) {
    for (const wchar_t* ordered : kOrderedFileSystems) {
        if (CompareIgnoreCase(name, ordered) == 0) return true;
    }
    return false;
}

std::uint64_t Ticks(const LARGE_INTEGER& value) { return static_cast<std::uint64_t>(value.QuadPart); }

// A folder's own handle: listing it, reading its volume, and (with write access) flushing it.
FileHandle OpenFolder(const std::wstring& folder, DWORD access) {
    return FileHandle(Os().createFile(NormalizeWin32Path(folder).c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

bool SameFile(const FileIdentity& recorded, const FileIdentity& seen, bool byFileId) {
    if (byFileId && recorded.fileId != 0) return recorded.fileId == seen.fileId;
    return recorded.size == seen.size && recorded.lastWrite == seen.lastWrite && recorded.creation == seen.creation;
}

DWORD ListFolder(const std::wstring& folder, FolderListing& listing) {
    listing = FolderListing{};
    FileHandle handle = OpenFolder(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
    if (!handle.Valid()) {
        const DWORD code = Os().getLastError();
        return code == 0 ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : code;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!Os().getFileInformationByHandle(handle.Get(), &information)) {
        const DWORD code = Os().getLastError();
        return code == 0 ? static_cast<DWORD>(ERROR_READ_FAULT) : code;
    }
    // A file where the folder was is no folder of the batch: as if the folder were not there.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_PATH_NOT_FOUND;
    listing.serial = information.dwVolumeSerialNumber;
    wchar_t fileSystem[MAX_PATH + 1] = {};
    listing.keepsFileIds = Os().getVolumeInformationByHandle(handle.Get(), nullptr, 0, nullptr, nullptr, nullptr,
                                                             fileSystem, MAX_PATH + 1) &&
                           IsOrderedFileSystem(fileSystem);

    // One listing for the whole folder: names, sizes, times and indexes come together.
    constexpr DWORD kBufferBytes = 64 * 1024;
    std::vector<std::uint64_t> buffer(kBufferBytes / sizeof(std::uint64_t));
    FILE_INFO_BY_HANDLE_CLASS infoClass = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!Os().getFileInformationByHandleEx(handle.Get(), infoClass, buffer.data(), kBufferBytes)) {
            const DWORD code = Os().getLastError();
            if (code == ERROR_NO_MORE_FILES) return 0;
            // An empty folder (a drive's root has no "." to list) says so on the first call.
            if (code == ERROR_FILE_NOT_FOUND && infoClass == FileIdBothDirectoryRestartInfo) return 0;
            return code == 0 ? static_cast<DWORD>(ERROR_READ_FAULT) : code;
        }
        infoClass = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
            if ((entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                ListedFile file;
                file.name.assign(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
                file.identity.size = Ticks(entry->EndOfFile);
                file.identity.lastWrite = Ticks(entry->LastWriteTime);
                file.identity.creation = Ticks(entry->CreationTime);
                file.identity.fileId = listing.keepsFileIds ? Ticks(entry->FileId) : 0;
                listing.files[FoldPathKey(file.name)] = std::move(file);
            }
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
            if (at >= kBufferBytes) break;
        }
    }
}

// ---- Writing ----

namespace {

std::wstring Hex8(std::uint32_t value) {
    wchar_t text[9] = {};
    for (int i = 7; i >= 0; --i) {
        text[i] = L"0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    return text;
}

// The root of the volume a path lies on ("C:\\", "\\\\server\\share\\", or a mounted folder); empty
// when it cannot be told.
std::wstring VolumeRoot(const std::wstring& path) {
    for (const std::wstring& form : {path, NormalizeWin32Path(path)}) {
        std::wstring root(MAX_PATH + 1, L'\0');
        if (Os().getVolumePathName(form.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
            root.resize(std::wcslen(root.c_str()));
            return root;
        }
    }
    return {};
}

std::wstring VolumeKey(const std::wstring& folder, const std::wstring& root) {
    return FoldPathKey(root.empty() ? folder : root);
}

bool IsServerPath(const std::wstring& path) {
    if (path.size() < 2 || !IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return false;
    const bool localLongForm = path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') && IsPathSeparator(path[3]);
    return !localLongForm || CompareIgnoreCase(path.substr(4, 4), L"UNC\\") == 0;
}

// A network drive's durability lies with the server and its cache, so a flush here vouches for nothing.
bool IsOnServer(const std::wstring& path, const std::wstring& volumeRoot) {
    return IsServerPath(path) || (!volumeRoot.empty() && Os().getDriveType(volumeRoot.c_str()) == DRIVE_REMOTE);
}

// Flushes a folder through its own handle. The user's files are never opened for this: a read-only
// file, or one a viewer holds without sharing writes, cannot be. On a file system that writes its
// metadata log in order, the flush commits that log, and every earlier rename on the volume with it.
bool FlushThroughFolder(const std::wstring& folder) {
    FileHandle handle = OpenFolder(folder, GENERIC_READ | GENERIC_WRITE);
    if (!handle.Valid()) return false;
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (!Os().getVolumeInformationByHandle(handle.Get(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                           MAX_PATH + 1) ||
        !IsOrderedFileSystem(fileSystem)) {
        return false;
    }
    return Os().flushFileBuffers(handle.Get()) != FALSE;
}

// A name the reader would refuse makes a journal that the next start could only leave behind.
bool FitsJournal(const std::wstring& undoneLogPath, const std::vector<MoveJob>& jobs) {
    if (jobs.empty() || HasLineBreakOrTab(undoneLogPath)) return false;
    for (const MoveJob& job : jobs) {
        if (job.directory.empty() || HasLineBreakOrTab(job.directory) || !IsPlainFileName(job.sourceName) ||
            !IsPlainFileName(job.targetName)) {
            return false;
        }
    }
    return true;
}

// A new journal file in `undoDir`, which is made first when missing (`foldersMade` learns which
// folders that took).
HANDLE CreateJournalFile(const std::wstring& undoDir, std::vector<std::wstring>& foldersMade) {
    foldersMade = MissingFolders(undoDir);
    if (!EnsureDirectory(undoDir)) {
        foldersMade.clear();
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring processId = std::to_wstring(Os().getCurrentProcessId());
    for (int attempt = 1; attempt <= kMaxJournalNames; ++attempt) {
        const std::wstring path =
            JoinPath(undoDir, kJournalPrefix + processId + L"_" + std::to_wstring(attempt) + L".txt");
        // No sharing: another instance that cannot open it knows that a live process holds it.
        const HANDLE file = Os().createFile(NormalizeWin32Path(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE && file != nullptr) return file;
        const DWORD code = Os().getLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

// The lines that say which volume every folder of the batch is on and which file every job moves,
// read as the files are now, just before the first move: one listing per folder.
std::wstring IdentityLines(const std::vector<MoveJob>& jobs) {
    std::wstring lines;
    std::map<std::wstring, FolderListing> listings;
    std::map<std::wstring, bool> listed;
    for (const MoveJob& job : jobs) {
        const std::wstring key = FoldPathKey(job.directory);
        if (listed.count(key) != 0) continue;
        FolderListing listing;
        listed[key] = ListFolder(job.directory, listing) == 0;
        if (!listed[key]) continue;
        lines += JournalLine(JournalTag::Volume,
                             {job.directory, Hex8(listing.serial), listing.keepsFileIds ? L"1" : L"0"});
        listings.emplace(key, std::move(listing));
    }
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        const auto listing = listings.find(FoldPathKey(jobs[index].directory));
        if (listing == listings.end()) continue;
        const auto file = listing->second.files.find(FoldPathKey(jobs[index].sourceName));
        if (file == listing->second.files.end()) continue;
        const FileIdentity& identity = file->second.identity;
        lines += JournalLine(JournalTag::Identity,
                             {std::to_wstring(index), std::to_wstring(identity.size),
                              std::to_wstring(identity.lastWrite), std::to_wstring(identity.creation),
                              std::to_wstring(identity.fileId)});
    }
    return lines;
}

}  // namespace

BatchJournal::BatchJournal(const std::wstring& undoDir, BatchKind kind, const std::wstring& undoneLogPath,
                           const std::vector<MoveJob>& jobs)
    : foldersMade_(),
      jobs_(),
      temporaryPaths_(),
      foldersNotedUnflushed_(),
      journalVolume_(),
      file_(!undoDir.empty() && FitsJournal(undoneLogPath, jobs) ? CreateJournalFile(undoDir, foldersMade_)
                                                                 : INVALID_HANDLE_VALUE) {
    if (!file_.Valid()) {
        Finish();
        return;
    }
    jobs_ = jobs;
    temporaryPaths_.assign(jobs.size(), std::wstring());
    const std::wstring processId = std::to_wstring(Os().getCurrentProcessId());
    // The journal's own flush commits its volume's metadata log, when that file system keeps one.
    wchar_t fileSystem[MAX_PATH + 1] = {};
    const std::wstring undoRoot = VolumeRoot(undoDir);
    if (Os().getVolumeInformationByHandle(file_.Get(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                          MAX_PATH + 1) &&
        IsOrderedFileSystem(fileSystem) && !IsOnServer(undoDir, undoRoot)) {
        journalVolume_ = VolumeKey(undoDir, undoRoot);
    }
    FILETIME now{};
    Os().getSystemTimeAsFileTime(&now);
    const std::uint64_t started = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;

    std::size_t length = 64 + undoneLogPath.size();
    for (const MoveJob& job : jobs) length += job.directory.size() + job.sourceName.size() + job.targetName.size() + 80;
    std::wstring text;
    text.reserve(length);
    text += L'\xFEFF';
    text += kJournalHeader;
    text += L"\r\n";
    text += kind == BatchKind::Rename ? JournalLine(JournalTag::Batch, {kRenameKind})
                                      : JournalLine(JournalTag::Batch, {kUndoKind, undoneLogPath});
    text += JournalLine(JournalTag::Process, {processId});
    text += JournalLine(JournalTag::Jobs, {std::to_wstring(jobs.size())});
    for (const MoveJob& job : jobs) text += JournalLine(JournalTag::Job, {job.directory, job.sourceName, job.targetName});
    text += JournalLine(JournalTag::Started, {std::to_wstring(started)});
    text += IdentityLines(jobs);
    text += JournalLine(JournalTag::Begin);
    Append(text, true);
    if (!file_.Valid()) Finish();
}

void BatchJournal::Append(const std::wstring& lines, bool flush) {
    if (!file_.Valid()) return;
    const std::uint64_t byteCount = static_cast<std::uint64_t>(lines.size()) * sizeof(wchar_t);
    DWORD written = 0;
    const bool whole = byteCount <= 0xFFFFFFFFull &&
                       Os().writeFile(file_.Get(), lines.data(), static_cast<DWORD>(byteCount), &written, nullptr) &&
                       written == byteCount;
    if (whole && (!flush || Os().flushFileBuffers(file_.Get()))) return;
    // A journal that misses a note could tell the next start a wrong place for a file, so it goes,
    // and the batch runs on unprotected, as it would have without a journal.
    DeleteThroughHandle(file_);
}

void BatchJournal::TemporaryNameTaken(std::size_t job, std::uint64_t counter) {
    Append(JournalLine(JournalTag::Taken, {std::to_wstring(job), std::to_wstring(counter)}), false);
}

void BatchJournal::TemporaryNameChosen(std::size_t job, const std::wstring& temporaryPath) {
    if (job < temporaryPaths_.size()) temporaryPaths_[job] = temporaryPath;
    std::wstring folder;
    std::wstring name;
    SplitPathIntoDirectoryAndName(temporaryPath, folder, name);
    Append(JournalLine(JournalTag::Temporary, {std::to_wstring(job), name}), false);
}

void BatchJournal::TemporaryNamesChosen() { Append(JournalLine(JournalTag::NamesChosen), true); }

void BatchJournal::FirstPassDone() {
    if (!Active()) return;
    MakeDurable(temporaryPaths_);
    Append(JournalLine(JournalTag::FirstPassDone), true);
}

void BatchJournal::AllMoved() {
    if (!Active()) return;
    std::vector<std::wstring> targets;
    targets.reserve(jobs_.size());
    for (const MoveJob& job : jobs_) targets.push_back(JoinPath(job.directory, job.targetName));
    MakeDurable(targets);
    Append(JournalLine(JournalTag::AllMoved), true);
}

void BatchJournal::RollBackBegins(std::size_t completedMoves) {
    Append(JournalLine(JournalTag::RollBack, {std::to_wstring(completedMoves)}), true);
}

void BatchJournal::RollBackMoveDone(std::size_t move, bool movedBack) {
    if (!Active()) return;
    // Move m of pass 1 took job m from its name to its temporary name; move n + m of pass 2 took it
    // from there to its new name. Undone, the file is back where that move started.
    if (movedBack) {
        const std::size_t jobs = jobs_.size();
        if (move < jobs) {
            MakeDurable({JoinPath(jobs_[move].directory, jobs_[move].sourceName)});
        } else if (move - jobs < jobs) {
            MakeDurable({temporaryPaths_[move - jobs]});
        }
    }
    Append(JournalLine(movedBack ? JournalTag::Undone : JournalTag::Kept, {std::to_wstring(move)}), true);
}

void BatchJournal::NoteLogCreated(const std::wstring& path) {
    if (!path.empty() && !HasLineBreakOrTab(path)) Append(JournalLine(JournalTag::Log, {path}), true);
}

void BatchJournal::NoteUndoneLogDeleted() { Append(JournalLine(JournalTag::LogDeleted), false); }

void BatchJournal::MakeDurable(const std::vector<std::wstring>& movedTo) {
    // Per volume: one folder moved into there, and whether it is on a server.
    struct Volume {
        std::wstring folder;
        bool onServer = false;
    };
    std::map<std::wstring, Volume> volumes;
    std::set<std::wstring> foldersSeen;
    for (auto path = movedTo.rbegin(); path != movedTo.rend(); ++path) {
        if (path->empty()) continue;
        std::wstring folder;
        std::wstring name;
        SplitPathIntoDirectoryAndName(*path, folder, name);
        if (!foldersSeen.insert(FoldPathKey(folder)).second) continue;
        const std::wstring root = VolumeRoot(folder);
        const std::wstring key = VolumeKey(folder, root);
        if (volumes.count(key) == 0) volumes[key] = Volume{folder, IsOnServer(folder, root)};
    }
    for (const auto& [key, volume] : volumes) {
        bool flushed = false;
        if (!volume.onServer) {
            // On the undo folder's own volume the journal's flush commits the log up to the moves;
            // it happens before the marker is written, so the marker never reaches the disk first.
            flushed = key == journalVolume_ ? Os().flushFileBuffers(file_.Get()) != FALSE
                                            : FlushThroughFolder(volume.folder);
        }
        if (!flushed && !HasLineBreakOrTab(volume.folder) && foldersNotedUnflushed_.insert(volume.folder).second) {
            Append(JournalLine(JournalTag::Unflushed, {volume.folder}), true);
        }
    }
}

void BatchJournal::Finish() {
    if (file_.Valid() && !foldersNotedUnflushed_.empty()) {
        // The disk may still lose the moves on a volume that could not be flushed, after the journal's
        // removal had reached the system disk: the journal stays, marked, until its files are seen.
        Append(JournalLine(JournalTag::Finished), true);
        file_.Reset();
        foldersMade_.clear();
        return;
    }
    if (file_.Valid()) DeleteThroughHandle(file_);
    for (const std::wstring& folder : foldersMade_) {
        if (!Os().removeDirectory(NormalizeWin32Path(folder).c_str())) break;  // not empty: a log lives there
    }
    foldersMade_.clear();
}

bool NoteRecoveryLog(HANDLE journal, std::size_t& soundBytes, const std::wstring& logPath) {
    if (HasLineBreakOrTab(logPath)) return false;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(soundBytes);
    const std::wstring line = JournalLine(JournalTag::Log, {logPath});
    const auto byteCount = static_cast<DWORD>(line.size() * sizeof(wchar_t));
    DWORD written = 0;
    if (!Os().setFilePointerEx(journal, at, nullptr, FILE_BEGIN) || !Os().setEndOfFile(journal) ||
        !Os().writeFile(journal, line.data(), byteCount, &written, nullptr) || written != byteCount ||
        !Os().flushFileBuffers(journal)) {
        return false;
    }
    soundBytes += byteCount;
    return true;
}

// ---- Reading ----

bool IsPlainFileName(std::wstring_view name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    for (wchar_t unit : name) {
        if (unit < 32) return false;
        if (std::wstring_view(L"\\/:*?\"<>|").find(unit) != std::wstring_view::npos) return false;
    }
    return true;
}

bool IsTemporaryNameOf(const std::wstring& name, const std::wstring& sourceName, const std::wstring& processId,
                       std::uint64_t* counter) {
    const std::wstring marker = L".vexor_" + processId + L"_";
    const std::wstring_view tail = L".tmp";
    if (name.size() < marker.size() + tail.size() + 1) return false;
    if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
    const std::size_t at = name.rfind(marker);
    if (at == std::wstring::npos) return false;
    const std::size_t digitsStart = at + marker.size();
    if (digitsStart + tail.size() > name.size()) return false;
    std::uint64_t value = 0;
    if (!ParseNumber(std::wstring_view(name).substr(digitsStart, name.size() - tail.size() - digitsStart), value)) {
        return false;
    }
    // Made again from the source name: only the name the engine itself would give matches.
    if (TemporaryName(sourceName, processId, value) != name) return false;
    if (counter != nullptr) *counter = value;
    return true;
}

std::vector<std::wstring> TemporaryNamesOf(const JournalContents& contents) {
    std::vector<std::wstring> names = contents.temporaryNames;
    names.resize(contents.jobs.size());
    std::uint64_t counter = 0;
    for (std::size_t job = 0; job < contents.jobs.size(); ++job) {
        while (contents.takenCounters.count(counter) != 0) ++counter;
        std::uint64_t noted = 0;
        if (!names[job].empty() && IsTemporaryNameOf(names[job], contents.jobs[job].sourceName, contents.processId, &noted)) {
            counter = noted;
        } else {
            names[job] = TemporaryName(contents.jobs[job].sourceName, contents.processId, counter);
        }
        ++counter;
    }
    return names;
}

namespace {

// The tag a line starts with, when it is one of the journal's: the whole line, or the part before
// its first TAB.
bool TagOf(std::wstring_view line, JournalTag& tag, std::vector<std::wstring_view>& fields) {
    fields = SplitTabs(line);
    for (const TagRow& row : kJournalTags) {
        if (fields.front() == row.text) {
            tag = row.tag;
            fields.erase(fields.begin());
            return true;
        }
    }
    return false;
}

bool ParseHex8(std::wstring_view digits, std::uint32_t& value) {
    if (digits.size() != 8) return false;
    value = 0;
    for (wchar_t unit : digits) {
        const std::size_t at = std::wstring_view(L"0123456789ABCDEF").find(unit);
        if (at == std::wstring_view::npos) return false;
        value = (value << 4) | static_cast<std::uint32_t>(at);
    }
    return true;
}

}  // namespace

bool ParseJournal(const std::string& bytes, JournalContents& contents, std::wstring* problem) {
    contents = JournalContents{};
    if (problem != nullptr) problem->clear();
    const std::size_t unitCount = bytes.size() / 2;  // an odd last byte is a cut write
    // Made but never written, or written but never flushed (the disk kept its length, not its bytes):
    // not begun.
    if (unitCount == 0 || std::all_of(bytes.begin(), bytes.end(), [](char byte) { return byte == '\0'; })) return true;
    if (static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE) {
        SetProblem(problem, 1);
        return false;
    }
    std::wstring text(unitCount - 1, L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto low = static_cast<unsigned char>(bytes[2 + 2 * i]);
        const auto high = static_cast<unsigned char>(bytes[3 + 2 * i]);
        text[i] = static_cast<wchar_t>(low | (high << 8));
    }

    // Only lines that end in CR LF count: whatever follows the last one is a note the process was
    // writing when it died.
    std::vector<std::wstring_view> lines;
    std::vector<std::size_t> lineEnds;  // in units of the text, after the CR LF
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) break;
        lines.emplace_back(text.data() + start, end - start);
        lineEnds.push_back(end + 2);
        start = end + 2;
    }

    std::size_t index = 0;
    const auto damaged = [&]() {
        SetProblem(problem, index + 1);
        contents = JournalContents{};
        return false;
    };
    // The lines before "begin" were written and flushed in one piece before the first move; when they
    // end early, no file was moved.
    const auto cutBeforeBegin = [&]() {
        contents = JournalContents{};
        return true;
    };
    JournalTag tag = JournalTag::Begin;
    std::vector<std::wstring_view> fields;
    // The next line, which must carry `wanted` with `fieldCount` fields.
    const auto next = [&](JournalTag wanted, std::size_t fieldCount) {
        return TagOf(lines[index], tag, fields) && tag == wanted && fields.size() == fieldCount;
    };

    if (index >= lines.size()) return cutBeforeBegin();
    if (lines[index] != kJournalHeader) return damaged();
    if (++index >= lines.size()) return cutBeforeBegin();
    if (next(JournalTag::Batch, 1) && fields[0] == kRenameKind) {
        contents.kind = BatchKind::Rename;
    } else if (next(JournalTag::Batch, 2) && fields[0] == kUndoKind) {
        contents.kind = BatchKind::Undo;
        contents.undoneLogPath.assign(fields[1]);
    } else {
        return damaged();
    }
    if (++index >= lines.size()) return cutBeforeBegin();
    std::uint64_t processId = 0;
    if (!next(JournalTag::Process, 1) || !ParseNumber(fields[0], processId) || processId > 0xFFFFFFFFull) {
        return damaged();
    }
    contents.processId = std::to_wstring(processId);
    if (++index >= lines.size()) return cutBeforeBegin();
    std::uint64_t jobCount = 0;
    if (!next(JournalTag::Jobs, 1) || !ParseNumber(fields[0], jobCount) || jobCount == 0) return damaged();
    // Each job has a line of its own, so a count beyond the lines there are is no reason to reserve.
    contents.jobs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(jobCount, lines.size())));
    for (std::uint64_t job = 0; job < jobCount; ++job) {
        if (++index >= lines.size()) return cutBeforeBegin();
        if (!next(JournalTag::Job, 3) || fields[0].empty() || !IsPlainFileName(fields[1]) ||
            !IsPlainFileName(fields[2])) {
            return damaged();
        }
        contents.jobs.push_back(MoveJob{std::wstring(fields[0]), std::wstring(fields[1]), std::wstring(fields[2])});
    }
    const std::size_t jobs = contents.jobs.size();
    // What identifies the batch's volumes and files, when the journal is new enough to say.
    for (;;) {
        if (++index >= lines.size()) return cutBeforeBegin();
        if (!TagOf(lines[index], tag, fields)) return damaged();
        if (tag == JournalTag::Begin && fields.empty()) break;
        std::uint64_t number = 0;
        if (tag == JournalTag::Started && fields.size() == 1 && ParseNumber(fields[0], number)) {
            contents.started = number;
        } else if (tag == JournalTag::Volume && fields.size() == 3 && !fields[0].empty() &&
                   (fields[2] == L"0" || fields[2] == L"1")) {
            VolumeNote volume{std::wstring(fields[0]), 0, fields[2] == L"1"};
            if (!ParseHex8(fields[1], volume.serial)) return damaged();
            contents.volumes.push_back(std::move(volume));
        } else if (tag == JournalTag::Identity && fields.size() == 5 && ParseNumber(fields[0], number) && number < jobs) {
            FileIdentity identity;
            if (!ParseNumber(fields[1], identity.size) || !ParseNumber(fields[2], identity.lastWrite) ||
                !ParseNumber(fields[3], identity.creation) || !ParseNumber(fields[4], identity.fileId)) {
                return damaged();
            }
            contents.identities.resize(jobs);
            contents.identities[static_cast<std::size_t>(number)] = identity;
        } else {
            return damaged();
        }
    }
    contents.begun = true;

    contents.temporaryNames.assign(jobs, std::wstring());
    contents.soundBytes = 2 + lineEnds[index] * 2;  // the byte order mark, then UTF-16 units
    while (++index < lines.size()) {
        const std::wstring_view line = lines[index];
        // Notes that never reached the disk read back as zeros: the journal ends before them.
        if (line.find(L'\0') != std::wstring_view::npos) break;
        contents.soundBytes = 2 + lineEnds[index] * 2;
        if (!TagOf(line, tag, fields)) return damaged();
        std::uint64_t number = 0;
        const bool oneNumber = fields.size() == 1 && ParseNumber(fields[0], number);
        switch (tag) {
            case JournalTag::Temporary: {
                std::uint64_t job = 0;
                if (fields.size() != 2 || !ParseNumber(fields[0], job) || job >= jobs) return damaged();
                const std::wstring name(fields[1]);
                if (!IsTemporaryNameOf(name, contents.jobs[static_cast<std::size_t>(job)].sourceName,
                                       contents.processId, nullptr)) {
                    return damaged();
                }
                contents.temporaryNames[static_cast<std::size_t>(job)] = name;
                break;
            }
            case JournalTag::Taken: {
                std::uint64_t job = 0;
                std::uint64_t counter = 0;
                if (fields.size() != 2 || !ParseNumber(fields[0], job) || job >= jobs ||
                    !ParseNumber(fields[1], counter)) {
                    return damaged();
                }
                contents.takenCounters.insert(counter);
                break;
            }
            case JournalTag::NamesChosen:
                if (!fields.empty()) return damaged();
                contents.namesChosen = true;
                break;
            case JournalTag::Unflushed:
                if (fields.empty()) return damaged();
                contents.markersVouched = false;
                break;
            case JournalTag::FirstPassDone:
                if (!fields.empty() || contents.phase != BatchPhase::Moving) return damaged();
                contents.phase = BatchPhase::FirstPassDone;
                break;
            case JournalTag::RollBack:
                if (!oneNumber || number >= 2 * jobs || contents.phase == BatchPhase::RollingBack ||
                    contents.phase == BatchPhase::AllMoved) {
                    return damaged();
                }
                contents.phase = BatchPhase::RollingBack;
                contents.completedMoves = static_cast<std::size_t>(number);
                contents.movedBack.assign(contents.completedMoves, false);
                break;
            case JournalTag::Undone:
            case JournalTag::Kept:
                if (contents.phase != BatchPhase::RollingBack || !oneNumber || number >= contents.completedMoves) {
                    return damaged();
                }
                if (tag == JournalTag::Undone) contents.movedBack[static_cast<std::size_t>(number)] = true;
                break;
            case JournalTag::AllMoved:
                if (!fields.empty() || contents.phase == BatchPhase::RollingBack) return damaged();
                contents.phase = BatchPhase::AllMoved;
                break;
            case JournalTag::Finished:
                if (!fields.empty()) return damaged();
                contents.finished = true;
                break;
            case JournalTag::Log:
                if (fields.size() != 1 || fields[0].empty()) return damaged();
                contents.ownLogs.emplace_back(fields[0]);
                break;
            case JournalTag::LogDeleted:
                // For a person reading the journal; the next start looks at the undo folder itself.
                if (!fields.empty()) return damaged();
                break;
            default:
                return damaged();
        }
    }
    return true;
}

}  // namespace dezorur
