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

const wchar_t kBatchRename[] = L"batch\trename";
const wchar_t kBatchUndo[] = L"batch\tundo\t";
const wchar_t kProcess[] = L"process\t";
const wchar_t kJobs[] = L"jobs\t";
const wchar_t kJob[] = L"job\t";
const wchar_t kBegin[] = L"begin";
const wchar_t kTemporary[] = L"temporary\t";
const wchar_t kFirstPassDone[] = L"pass 1 done";
const wchar_t kRollBack[] = L"rollback\t";
const wchar_t kUndone[] = L"undone\t";
const wchar_t kKept[] = L"kept\t";
const wchar_t kAllMoved[] = L"all moved";
const wchar_t kLog[] = L"log\t";
const wchar_t kLogDeleted[] = L"log deleted";
const wchar_t kTaken[] = L"taken\t";
const wchar_t kNamesChosen[] = L"names chosen";
const wchar_t kUnflushed[] = L"unflushed\t";
// File systems that write their metadata log in order: a flush through one file's handle makes every
// earlier rename on that volume durable. FAT and exFAT keep no such log.
const wchar_t* const kOrderedFileSystems[] = {L"NTFS", L"ReFS"};
constexpr int kFilesTriedPerVolume = 4;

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

bool StartsWith(std::wstring_view text, std::wstring_view lead) { return text.substr(0, lead.size()) == lead; }

bool ParseNumber(std::wstring_view digits, std::uint64_t& value) {
    if (digits.empty() || digits.size() > kMaxDigits) return false;
    value = 0;
    for (wchar_t unit : digits) {
        if (unit < L'0' || unit > L'9') return false;
        value = value * 10 + static_cast<std::uint64_t>(unit - L'0');
    }
    return true;
}

// The index after `lead`, below `limit`.
bool ParseIndex(std::wstring_view line, std::wstring_view lead, std::size_t limit, std::size_t& index) {
    std::uint64_t value = 0;
    if (!StartsWith(line, lead) || !ParseNumber(line.substr(lead.size()), value) || value >= limit) return false;
    index = static_cast<std::size_t>(value);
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

// ---- Writing ----

namespace {

bool IsOrderedFileSystem(const wchar_t* name) {
    for (const wchar_t* ordered : kOrderedFileSystems) {
        if (CompareIgnoreCase(name, ordered) == 0) return true;
    }
    return false;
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

bool IsServerPath(const std::wstring& path) {
    if (path.size() < 2 || !IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return false;
    const bool localLongForm = path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') && IsPathSeparator(path[3]);
    return !localLongForm || CompareIgnoreCase(path.substr(4, 4), L"UNC\\") == 0;
}

// A network drive's durability lies with the server and its cache, so a flush here vouches for nothing.
bool IsOnServer(const std::wstring& path, const std::wstring& volumeRoot) {
    return IsServerPath(path) || (!volumeRoot.empty() && Os().getDriveType(volumeRoot.c_str()) == DRIVE_REMOTE);
}

// Flushes one file through its own handle. On a file system that writes its metadata log in order,
// that also makes every earlier rename on its volume durable.
bool FlushThroughFile(const std::wstring& path) {
    FileHandle file(Os().createFile(NormalizeWin32Path(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (!Os().getVolumeInformationByHandle(file.Get(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                           MAX_PATH + 1) ||
        !IsOrderedFileSystem(fileSystem)) {
        return false;
    }
    return Os().flushFileBuffers(file.Get()) != FALSE;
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

}  // namespace

BatchJournal::BatchJournal(const std::wstring& undoDir, BatchKind kind, const std::wstring& undoneLogPath,
                           const std::vector<MoveJob>& jobs)
    : foldersMade_(),
      jobs_(),
      temporaryPaths_(),
      foldersNotedUnflushed_(),
      file_(!undoDir.empty() && FitsJournal(undoneLogPath, jobs) ? CreateJournalFile(undoDir, foldersMade_)
                                                                 : INVALID_HANDLE_VALUE) {
    if (!file_.Valid()) {
        Finish();
        return;
    }
    jobs_ = jobs;
    temporaryPaths_.assign(jobs.size(), std::wstring());
    const std::wstring processId = std::to_wstring(Os().getCurrentProcessId());

    std::size_t length = 64 + undoneLogPath.size();
    for (const MoveJob& job : jobs) length += job.directory.size() + job.sourceName.size() + job.targetName.size() + 8;
    std::wstring text;
    text.reserve(length);
    text += L'\xFEFF';
    text += kJournalHeader;
    text += L"\r\n";
    text += kind == BatchKind::Rename ? std::wstring(kBatchRename) : kBatchUndo + undoneLogPath;
    text += L"\r\n";
    text += kProcess + processId + L"\r\n";
    text += kJobs + std::to_wstring(jobs.size()) + L"\r\n";
    for (const MoveJob& job : jobs) {
        text += kJob;
        AppendFileLine(text, job.directory, job.sourceName, job.targetName);
    }
    text += kBegin;
    text += L"\r\n";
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
    Append(kTaken + std::to_wstring(job) + L"\t" + std::to_wstring(counter) + L"\r\n", false);
}

void BatchJournal::TemporaryNameChosen(std::size_t job, const std::wstring& temporaryPath) {
    if (job < temporaryPaths_.size()) temporaryPaths_[job] = temporaryPath;
    std::wstring folder;
    std::wstring name;
    SplitPathIntoDirectoryAndName(temporaryPath, folder, name);
    Append(kTemporary + std::to_wstring(job) + L"\t" + name + L"\r\n", false);
}

void BatchJournal::TemporaryNamesChosen() { Append(std::wstring(kNamesChosen) + L"\r\n", true); }

void BatchJournal::FirstPassDone() {
    if (!Active()) return;
    MakeDurable(temporaryPaths_);
    Append(std::wstring(kFirstPassDone) + L"\r\n", true);
}

void BatchJournal::AllMoved() {
    if (!Active()) return;
    std::vector<std::wstring> targets;
    targets.reserve(jobs_.size());
    for (const MoveJob& job : jobs_) targets.push_back(JoinPath(job.directory, job.targetName));
    MakeDurable(targets);
    Append(std::wstring(kAllMoved) + L"\r\n", true);
}

void BatchJournal::RollBackBegins(std::size_t completedMoves) {
    Append(kRollBack + std::to_wstring(completedMoves) + L"\r\n", true);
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
    Append((movedBack ? kUndone : kKept) + std::to_wstring(move) + L"\r\n", true);
}

void BatchJournal::NoteLogCreated(const std::wstring& path) {
    if (!path.empty() && !HasLineBreakOrTab(path)) Append(kLog + path + L"\r\n", true);
}

void BatchJournal::NoteUndoneLogDeleted() { Append(std::wstring(kLogDeleted) + L"\r\n", false); }

void BatchJournal::MakeDurable(const std::vector<std::wstring>& movedTo) {
    // Per volume: the folder the first file stands in, whether it is on a server, and the files moved
    // last there, newest first.
    struct Volume {
        std::wstring folder;
        bool onServer = false;
        std::vector<std::wstring> lastFiles;
    };
    std::map<std::wstring, Volume> volumes;
    std::map<std::wstring, std::wstring> volumeOfFolder;
    for (auto path = movedTo.rbegin(); path != movedTo.rend(); ++path) {
        if (path->empty()) continue;
        std::wstring folder;
        std::wstring name;
        SplitPathIntoDirectoryAndName(*path, folder, name);
        auto known = volumeOfFolder.find(folder);
        if (known == volumeOfFolder.end()) {
            const std::wstring root = VolumeRoot(folder);
            const std::wstring key = FoldPathKey(root.empty() ? folder : root);
            if (volumes.count(key) == 0) volumes[key] = Volume{folder, IsOnServer(folder, root), {}};
            known = volumeOfFolder.emplace(folder, key).first;
        }
        Volume& volume = volumes[known->second];
        if (volume.lastFiles.size() < kFilesTriedPerVolume) volume.lastFiles.push_back(*path);
    }
    for (const auto& [key, volume] : volumes) {
        const bool flushed =
            !volume.onServer && std::any_of(volume.lastFiles.begin(), volume.lastFiles.end(), FlushThroughFile);
        if (!flushed && !HasLineBreakOrTab(volume.folder) && foldersNotedUnflushed_.insert(volume.folder).second) {
            Append(kUnflushed + volume.folder + L"\r\n", true);
        }
    }
}

void BatchJournal::Finish() {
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
    const std::wstring line = kLog + logPath + L"\r\n";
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

    if (index >= lines.size()) return cutBeforeBegin();
    if (lines[index] != kJournalHeader) return damaged();
    if (++index >= lines.size()) return cutBeforeBegin();
    if (lines[index] == kBatchRename) {
        contents.kind = BatchKind::Rename;
    } else if (StartsWith(lines[index], kBatchUndo)) {
        contents.kind = BatchKind::Undo;
        contents.undoneLogPath.assign(lines[index].substr(std::wstring_view(kBatchUndo).size()));
        if (contents.undoneLogPath.find(L'\t') != std::wstring::npos) return damaged();
    } else {
        return damaged();
    }
    if (++index >= lines.size()) return cutBeforeBegin();
    std::uint64_t processId = 0;
    if (!StartsWith(lines[index], kProcess) ||
        !ParseNumber(lines[index].substr(std::wstring_view(kProcess).size()), processId) || processId > 0xFFFFFFFFull) {
        return damaged();
    }
    contents.processId = std::to_wstring(processId);
    if (++index >= lines.size()) return cutBeforeBegin();
    std::uint64_t jobCount = 0;
    if (!StartsWith(lines[index], kJobs) || !ParseNumber(lines[index].substr(std::wstring_view(kJobs).size()), jobCount) ||
        jobCount == 0) {
        return damaged();
    }
    // Each job has a line of its own, so a count beyond the lines there are is no reason to reserve.
    contents.jobs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(jobCount, lines.size())));
    for (std::uint64_t job = 0; job < jobCount; ++job) {
        if (++index >= lines.size()) return cutBeforeBegin();
        if (!StartsWith(lines[index], kJob)) return damaged();
        const std::vector<std::wstring_view> fields = SplitTabs(lines[index]);
        if (fields.size() != 4 || fields[1].empty() || !IsPlainFileName(fields[2]) || !IsPlainFileName(fields[3])) {
            return damaged();
        }
        contents.jobs.push_back(MoveJob{std::wstring(fields[1]), std::wstring(fields[2]), std::wstring(fields[3])});
    }
    if (++index >= lines.size()) return cutBeforeBegin();
    if (lines[index] != kBegin) return damaged();
    contents.begun = true;

    const std::size_t jobs = contents.jobs.size();
    contents.temporaryNames.assign(jobs, std::wstring());
    contents.soundBytes = 2 + lineEnds[index] * 2;  // the byte order mark, then UTF-16 units
    while (++index < lines.size()) {
        const std::wstring_view line = lines[index];
        // Notes that never reached the disk read back as zeros: the journal ends before them.
        if (line.find(L'\0') != std::wstring_view::npos) break;
        contents.soundBytes = 2 + lineEnds[index] * 2;
        std::size_t number = 0;
        if (StartsWith(line, kTemporary)) {
            const std::vector<std::wstring_view> fields = SplitTabs(line);
            std::uint64_t job = 0;
            if (fields.size() != 3 || !ParseNumber(fields[1], job) || job >= jobs) return damaged();
            const std::wstring name(fields[2]);
            if (!IsTemporaryNameOf(name, contents.jobs[static_cast<std::size_t>(job)].sourceName, contents.processId,
                                   nullptr)) {
                return damaged();
            }
            contents.temporaryNames[static_cast<std::size_t>(job)] = name;
        } else if (StartsWith(line, kTaken)) {
            const std::vector<std::wstring_view> fields = SplitTabs(line);
            std::uint64_t job = 0;
            std::uint64_t counter = 0;
            if (fields.size() != 3 || !ParseNumber(fields[1], job) || job >= jobs || !ParseNumber(fields[2], counter)) {
                return damaged();
            }
            contents.takenCounters.insert(counter);
        } else if (line == kNamesChosen) {
            contents.namesChosen = true;
        } else if (StartsWith(line, kUnflushed)) {
            contents.markersVouched = false;
        } else if (line == kFirstPassDone) {
            contents.firstPassDone = true;
        } else if (ParseIndex(line, kRollBack, 2 * jobs, number)) {
            if (contents.rollingBack || contents.allMoved) return damaged();
            contents.rollingBack = true;
            contents.completedMoves = number;
            contents.movedBack.assign(number, false);
        } else if (StartsWith(line, kUndone) || StartsWith(line, kKept)) {
            const bool undone = StartsWith(line, kUndone);
            if (!contents.rollingBack ||
                !ParseIndex(line, undone ? kUndone : kKept, contents.completedMoves, number)) {
                return damaged();
            }
            if (undone) contents.movedBack[number] = true;
        } else if (line == kAllMoved) {
            if (contents.rollingBack) return damaged();
            contents.allMoved = true;
        } else if (StartsWith(line, kLog)) {
            const std::wstring_view path = line.substr(std::wstring_view(kLog).size());
            if (path.empty()) return damaged();
            contents.ownLogs.emplace_back(path);
        } else if (line == kLogDeleted) {
            // For a person reading the journal; the next start looks at the undo folder itself.
        } else {
            return damaged();
        }
    }
    // A rollback of pass-2 moves implies that pass 1 was over.
    if (contents.rollingBack && contents.completedMoves > jobs) contents.firstPassDone = true;
    return true;
}

}  // namespace dezorur
