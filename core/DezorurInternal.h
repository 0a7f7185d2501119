// Helpers shared inside the engine library and seen by its tests, never by the window.
#pragma once

#include "Dezorur.h"
#include "DezorurOs.h"
#include "UniqueHandle.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dezorur {

// ---- Paths and text ----
void SplitPathIntoDirectoryAndName(const std::wstring& path, std::wstring& directory, std::wstring& name);
std::wstring TrimTrailingSeparator(const std::wstring& path);
std::wstring FoldPathKey(const std::wstring& pathOrName);
int CompareIgnoreCase(const std::wstring& a, const std::wstring& b);
bool IsPathSeparator(wchar_t c);

// ---- Naming template ----
std::wstring ExpandTemplateInternal(const std::wstring& pattern, const std::wstring& name, const std::wstring& ext,
                                    std::int64_t number, int digits, bool* expandedExt);
std::wstring FormatPadded(std::uint64_t value, std::uint64_t width);

// ---- Rename engine ----
struct MoveJob { std::wstring directory; std::wstring sourceName; std::wstring targetName; };
using PathPair = std::pair<std::wstring, std::wstring>;  // (from, to) or (current, rightful)
using StrandedList = std::vector<PathPair>;

// What the engine says about a batch while it runs, at the moment each thing happens; the journal
// listens. Completed moves are numbered as the engine keeps them: pass 1 of jobs 0..n-1, then pass 2.
class BatchObserver {
public:
    virtual ~BatchObserver() = default;
    virtual void TemporaryNameTaken(std::size_t /*job*/, std::uint64_t /*counter*/) {}
    virtual void TemporaryNameChosen(std::size_t /*job*/, const std::wstring& /*temporaryPath*/) {}
    virtual void TemporaryNamesChosen() {}  // every job's, before the first move
    virtual void FirstPassDone() {}
    virtual void AllMoved() {}
    virtual void RollBackBegins(std::size_t /*completedMoves*/) {}
    virtual void RollBackMoveDone(std::size_t /*move*/, bool /*movedBack*/) {}
};

ExecResult RunTwoPassRename(const std::vector<MoveJob>& jobs, StrandedList* strandedOut,
                            BatchObserver* observer = nullptr);
StrandedList RollBackMoves(const std::vector<PathPair>& completedMoves, BatchObserver* observer = nullptr);
// The temporary name of a source name: its head, cut to leave room for ".vexor_<pid>_<counter>.tmp"
// within 255 units, then that suffix.
std::wstring TemporaryNameHead(const std::wstring& sourceName, std::size_t room);
std::wstring TemporaryName(const std::wstring& sourceName, const std::wstring& processId, std::uint64_t counter);
void RecordStranded(const StrandedList& stranded, ExecResult& result, StrandedList* strandedOut);
std::wstring DescribeError(std::uint32_t code);
// Undo, and on success the undone log goes, once, before the batch's journal (when asked by
// `logRemoved`, which says whether it went; without it only a journaled undo removes the log).
ExecResult UndoRemovingLog(const UndoLog& log, const std::wstring& undoDir, bool* logRemoved);
class BatchJournal;
// Both return false when the log the outcome calls for could not be written (the reason is in `errors`).
// The journal, when given, learns the log's path before anything is written into it.
bool WriteRecoveryLog(const StrandedList& stranded, const std::wstring& undoDir, ExecResult& result,
                      BatchJournal* journal = nullptr);
bool SaveLogOrReport(const std::wstring& undoDir, const std::vector<UndoRecord>& records,
                     const std::wstring& failureLead, ExecResult& result, BatchJournal* journal = nullptr);


// ---- Undo logs ----
inline constexpr wchar_t kUndoHeader[] = L"Tamberly File Dezorur undo log";
inline constexpr std::uint64_t kMaxUndoLogBytes = 33554432;  // 32 MiB
bool EnsureDirectory(const std::wstring& path);
// SaveUndoLog, telling `created` the new file's path once it exists and before its text is written.
bool SaveUndoLogNoting(const std::wstring& directory, const std::vector<UndoRecord>& records, std::wstring& outPath,
                       std::wstring* error, const std::function<void(const std::wstring&)>& created);
// Appends "folder TAB first TAB second CR LF": the one line shape in which undo logs and batch
// journals store a file's folder and its two names.
void AppendFileLine(std::wstring& text, const std::wstring& directory, const std::wstring& first,
                    const std::wstring& second);

// ---- Owners for OS handles (closed through the seam on every path) ----
struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    // CreateFile fails with INVALID_HANDLE_VALUE; a replaced OS table may hand back null as well.
    static bool IsValid(Handle handle) noexcept { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    static void Close(Handle handle) noexcept { Os().closeHandle(handle); }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) noexcept { Os().findClose(handle); }
};
using FindHandle = UniqueHandle<FindHandleTraits>;

// ---- What identifies a folder's volume and a file across a rename ----
// Read as the files are just before a batch's first move, and again when recovery looks: a file is
// settled at a name only when the file there is the same one. The file index survives a rename on
// NTFS and ReFS; on FAT and exFAT it does not, so there the size and both times must do.
struct FileIdentity {
    std::uint64_t size = 0;
    std::uint64_t lastWrite = 0;  // FILETIME ticks
    std::uint64_t creation = 0;
    std::uint64_t fileId = 0;     // 0: none kept across a rename
};
struct ListedFile {
    std::wstring name;
    FileIdentity identity;
};
struct FolderListing {
    std::uint32_t serial = 0;      // of the volume the folder lies on
    bool keepsFileIds = false;     // its file system keeps a file's index across a rename
    std::map<std::wstring, ListedFile> files;  // by folded name; folders are left out
};
// One listing of a folder through its own handle: its volume's serial and every file with its
// identity. 0 when it went through; otherwise the error, ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND
// when the folder is not there.
DWORD ListFolder(const std::wstring& folder, FolderListing& listing);
// The same file: by its index where the volume keeps one, else by its size and both times.
bool SameFile(const FileIdentity& recorded, const FileIdentity& seen, bool byFileId);

// ---- Batch journal ----
// While a batch runs, its journal in the undo folder says what the batch is and how far it got, so
// that the next start can tell where every file is if the process dies or the power fails. It is
// UTF-16LE text with a byte order mark, one line per fact: a tag, its fields after TABs, CR LF.
//   Tamberly File Dezorur batch journal<TAB>1
//   batch<TAB>rename                    or  batch<TAB>undo<TAB><path of the log being undone>
//   process<TAB><id>                    the id in the batch's temporary names
//   jobs<TAB><n>, then n lines          job<TAB><folder><TAB><name before><TAB><name after>
//   started<TAB><ticks>                 when the batch began (UTC FILETIME): journals are settled in this order
//   volume<TAB><folder><TAB><serial><TAB><1|0>  per folder: its volume's serial (8 hex digits), and
//                                       whether that file system keeps file indexes across a rename
//   identity<TAB><job><TAB><size><TAB><last write><TAB><creation><TAB><file index or 0>
//   begin                               written and flushed with all of the above, before the first move
//   taken<TAB><job><TAB><counter>       a temporary name some file already had, skipped
//   temporary<TAB><job><TAB><name>      the temporary name of each job
//   names chosen                        flushed with the notes above, before the first move
//   unflushed<TAB><folder>              the moves in that folder's volume could not be made durable (flushed)
//   pass 1 done                         flushed, once every move of pass 1 is durable
//   rollback<TAB><completed moves>      flushed; moves are numbered pass 1 of jobs 0..n-1, then pass 2
//   undone<TAB><move> / kept<TAB><move> each rollback move, flushed once the move is durable
//   all moved                           flushed, once every move of pass 2 is durable
//   log<TAB><path>                      the batch's own log, noted (flushed) before its text is written
//   log deleted                         the undone log is gone
//   finished                            flushed: the batch is settled, but a volume it moved files on
//                                       could not be flushed, so the journal stays until the next start
//                                       or Undo Last sees every file where the batch left it
// Journals written before "started", "volume" and "identity" existed lack them and are read as before.
// Recovery, before it writes a log for the batch, cuts the journal back to its last sound line and
// adds "log<TAB><path>" (flushed), so that a recovery cut short in turn knows that log for its own.
// A marker that vouches for moves ("pass 1 done", "undone", "all moved") is written only after those
// moves are durable on every volume they touched (see BatchJournal::MakeDurable). Where that cannot be
// done, "unflushed" says so and the next start does not lean on those markers. Its name,
// journal_<pid>_<n>.txt, is never taken for an undo log.
enum class BatchKind { Rename, Undo };

inline constexpr wchar_t kJournalHeader[] = L"Tamberly File Dezorur batch journal\t1";
inline constexpr wchar_t kJournalPrefix[] = L"journal_";
inline constexpr std::uint64_t kMaxJournalBytes = 268435456;  // 256 MiB

// The journal's tags: the one place its words are spelled, for the writer, recovery and the tests.
enum class JournalTag {
    Batch, Process, Jobs, Job, Started, Volume, Identity, Begin, Taken, Temporary, NamesChosen, Unflushed,
    FirstPassDone, RollBack, Undone, Kept, AllMoved, Log, LogDeleted, Finished
};
const wchar_t* JournalTagText(JournalTag tag);
// One line: the tag, each field after a TAB, then CR LF.
std::wstring JournalLine(JournalTag tag, std::initializer_list<std::wstring_view> fields = {});

class BatchJournal : public BatchObserver {
public:
    // Writes the journal and flushes it to the disk. Without an undo folder, or when it cannot be
    // written, the journal is inactive and nothing of it stays on disk: the batch runs unprotected.
    BatchJournal(const std::wstring& undoDir, BatchKind kind, const std::wstring& undoneLogPath,
                 const std::vector<MoveJob>& jobs);
    // A journal never finished stays on disk, closed, for the next start to settle.
    ~BatchJournal() = default;
    BatchJournal(const BatchJournal&) = delete;
    BatchJournal& operator=(const BatchJournal&) = delete;

    bool Active() const { return file_.Valid(); }
    BatchObserver* Observer() { return Active() ? this : nullptr; }
    void NoteLogCreated(const std::wstring& path);
    void NoteUndoneLogDeleted();
    // The batch is settled: the journal goes, and so do the folders it had to make, when empty.
    void Finish();

    void TemporaryNameTaken(std::size_t job, std::uint64_t counter) override;
    void TemporaryNameChosen(std::size_t job, const std::wstring& temporaryPath) override;
    void TemporaryNamesChosen() override;
    void FirstPassDone() override;
    void AllMoved() override;
    void RollBackBegins(std::size_t completedMoves) override;
    void RollBackMoveDone(std::size_t move, bool movedBack) override;

private:
    void Append(const std::wstring& lines, bool flush);
    // Makes the moves that end at these paths durable, volume by volume, and notes any volume where
    // that cannot be done.
    void MakeDurable(const std::vector<std::wstring>& movedTo);

    std::vector<std::wstring> foldersMade_;  // deepest first
    std::vector<MoveJob> jobs_;
    std::vector<std::wstring> temporaryPaths_;
    std::set<std::wstring> foldersNotedUnflushed_;
    std::wstring journalVolume_;             // folded root of the undo folder's volume, when it keeps order
    FileHandle file_;
};

// How far the batch got, by its markers.
enum class BatchPhase { Moving, FirstPassDone, AllMoved, RollingBack };

struct VolumeNote {
    std::wstring folder;
    std::uint32_t serial = 0;
    bool keepsFileIds = false;
};

struct JournalContents {
    BatchKind kind = BatchKind::Rename;
    std::wstring undoneLogPath;
    std::wstring processId;
    std::vector<MoveJob> jobs;
    std::uint64_t started = 0;                  // 0: not noted (an older journal)
    std::vector<VolumeNote> volumes;            // empty: not noted
    std::vector<std::optional<FileIdentity>> identities;  // per job; empty when not noted
    bool begun = false;                         // false: cut before the first move could happen
    std::set<std::uint64_t> takenCounters;      // temporary names skipped because a file had them
    bool namesChosen = false;                   // the temporary names and the skipped ones are on the disk
    std::vector<std::wstring> temporaryNames;   // per job; empty when not noted
    bool markersVouched = true;                 // false: some moves could not be made durable
    BatchPhase phase = BatchPhase::Moving;
    std::size_t completedMoves = 0;             // when the rollback began
    std::vector<bool> movedBack;                // per completed move: the rollback put it back
    bool finished = false;                      // settled, on a volume that could not be flushed
    std::vector<std::wstring> ownLogs;          // logs this batch (or a recovery of it) created
    std::size_t soundBytes = 0;                 // the bytes up to the end of the last line used
};

// False for a journal that is damaged; `problem` then says where. A cut after the last complete line,
// or a line holding NUL characters (data that never reached the disk reads back as zeros), is normal
// after a crash: what came before it is used.
bool ParseJournal(const std::string& bytes, JournalContents& contents, std::wstring* problem);
// Recovery's note of the log it is about to write for the journal's batch: the journal is cut back to
// its last sound line (`soundBytes`, moved on past the note) and "log<TAB><path>" is added and flushed.
bool NoteRecoveryLog(HANDLE journal, std::size_t& soundBytes, const std::wstring& logPath);
bool IsPlainFileName(std::wstring_view name);
bool IsTemporaryNameOf(const std::wstring& name, const std::wstring& sourceName, const std::wstring& processId,
                       std::uint64_t* counter);
// The temporary name each job got: the noted one, or else the one the engine's counter gives, which
// runs on across the jobs and passes over every name noted as taken. Only a noted name, or any name
// once `namesChosen` is on the disk, is known to be the batch's own.
std::vector<std::wstring> TemporaryNamesOf(const JournalContents& contents);

// ---- Recovery: reading, looking, deciding, doing ----
// Where one file of a journaled batch is found.
enum class FilePlace { Source, Temporary, Target, Elsewhere, Missing, Undecided };
struct FileFound {
    FilePlace place = FilePlace::Missing;
    std::wstring name;  // as it is on disk, when found
};

// What recovery saw of one name of a job: nothing, the job's own file, or a file that is someone
// else's (another identity), which is never moved, logged or counted as the job's.
enum class NameSight { Absent, Present, Foreign };
struct NameSeen {
    NameSight sight = NameSight::Absent;
    std::wstring name;  // as on disk, when a file is there
};
struct JobSeen {
    NameSeen temporary;  // under the temporary name the batch gave it (or would have given it)
    NameSeen source;
    NameSeen target;
    bool identityKnown = false;  // the journal holds its identity, so Present means the job's own file
};
enum class FolderSight { Seen, Away, OtherVolume, CannotTell };
struct FolderSeen {
    std::wstring folder;
    FolderSight sight = FolderSight::Seen;
    std::uint32_t error = 0;  // CannotTell: why
};
struct LogSeen {
    std::wstring path;
    bool there = false;      // an undo log of this undo folder, on the disk
    bool readable = false;
    std::vector<UndoRecord> records;
};
struct BatchSeen {
    std::vector<FolderSeen> folders;  // every folder of the batch; jobs are looked at only when all are Seen
    std::vector<JobSeen> jobs;
    std::vector<LogSeen> ownLogs;     // as the journal lists them
    bool undoneLogMatches = false;    // the log an undo was undoing is there, unchanged, and not one of ownLogs
};

// KeepQuietly: a finished batch whose folder cannot be seen now; it waits unreported and blocks
// nothing (a card ejected right after a rename is ordinary).
enum class Verdict { NothingBegun, Waiting, Undecided, KeepQuietly, Settle };
// FinishedAsLeft: a finished batch whose every file is where it left it; its journal goes quietly.
enum class SettledAs {
    NothingToDo, RenameLogged, UndoCompleted, RenameToPutBack, UndoToPutBack, UndoNeverMoved, FinishedAsLeft
};
struct RecoveryDecision {
    Verdict verdict = Verdict::Settle;
    WaitReason waitReason = WaitReason::FolderAway;  // Waiting: why
    std::wstring waitFolder;                          // Waiting: which folder
    std::vector<FileFound> found;                     // per job
    std::vector<UndoRecord> records;                  // the log the batch needs
    bool writeLog = false;                            // false: none needed, or its own log already holds them
    std::vector<std::wstring> logsToRemove;           // own logs of moves the disk lost, or cut short
    bool removeUndoneLog = false;
    std::vector<std::wstring> missing;                // paths where a file should be and none of its own is
    SettledAs settledAs = SettledAs::NothingToDo;
};

// The invariants recovery keeps; the code cites them by number.
//  R1 A file is settled at a name only where it is seen, and, when the journal holds its identity,
//     only where the file seen there is the same file. Another file is never moved, logged or counted.
//  R2 A folder that is not there, is on another volume than the batch's, or cannot be read, leaves the
//     journal exactly as it is: nothing is written and nothing deleted until it can be seen.
//  R3 A lookup that fails for any reason but "no such file or path" cannot tell: as R2.
//  R4 Where a name is shared by two jobs and identity cannot tell them apart, a marker's absence is
//     trusted, and a marker that vouches for moves only when they were made durable first. Files
//     proven elsewhere narrow the choice. What is still open leaves the journal undecided.
//  R5 When not one file of the batch is seen and its identity is known, nothing shows that the files
//     were removed: the journal waits (R2) rather than call them all missing.
//  R6 Only the batch's own log counts; one that speaks of moves the disk lost goes, one that holds
//     exactly the records needed stands, and a new one is written otherwise.
//  R7 The log an undo was undoing goes only once every file of the undo is seen and led on to where
//     the undo was taking it, by sight or by the log just made durable.
//  R8 Journals are settled in the order their batches began.
//  R9 A batch that finished on a volume that could not be flushed keeps its journal, marked finished:
//     once every file is seen where the batch left it, the journal goes without a word; a file
//     elsewhere is settled from it as after a crash; while its folder cannot be seen, it waits
//     unreported. Files it cannot tell apart leave it undecided, as after a crash: "finished" vouches
//     for no move on such a volume.
//  R10 A batch left waiting or undecided keeps its folders and its own logs: Undo Last undoes no log of
//     those folders and Rename renames nothing there, until it is settled or the user sets it aside.
RecoveryDecision DecideRecovery(const JournalContents& contents, const BatchSeen& seen);
// Looks at the disk for the journal's batch: every folder (R2, R3), then every job's names.
BatchSeen LookAtBatch(const std::wstring& undoDir, const JournalContents& contents);
// Where the files of a journaled batch are now: looking and deciding, without the logs.
std::vector<FileFound> FindBatchFiles(const JournalContents& contents);

}  // namespace dezorur
