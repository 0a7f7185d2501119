// Helpers shared inside the engine library and seen by its tests, never by the window.
#pragma once

#include "Dezorur.h"
#include "DezorurOs.h"
#include "UniqueHandle.h"

#include <cstdint>
#include <functional>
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

// ---- Batch journal ----
// While a batch runs, its journal in the undo folder says what the batch is and how far it got, so
// that the next start can tell where every file is if the process dies or the power fails. It is
// UTF-16LE text with a byte order mark, one line per fact, every line ending in CR LF:
//   Tamberly File Dezorur batch journal<TAB>1
//   batch<TAB>rename                    or  batch<TAB>undo<TAB><path of the log being undone>
//   process<TAB><id>                    the id in the batch's temporary names
//   jobs<TAB><n>, then n lines          job<TAB><folder><TAB><name before><TAB><name after>
//   begin                               written and flushed before the first move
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
// Recovery, before it writes a log for the batch, cuts the journal back to its last sound line and
// adds "log<TAB><path>" (flushed), so that a recovery cut short in turn knows that log for its own.
// A marker that vouches for moves ("pass 1 done", "undone", "all moved") is written only after those
// moves are durable on every volume they touched: a handle of the last file moved on each volume is
// flushed first, and NTFS writes its metadata log in order, so the earlier renames there are on the
// disk too. Where that cannot be done, "unflushed" says so and the next start does not lean on those
// markers. Its name, journal_<pid>_<n>.txt, is never taken for an undo log.
enum class BatchKind { Rename, Undo };

inline constexpr wchar_t kJournalHeader[] = L"Tamberly File Dezorur batch journal\t1";
inline constexpr wchar_t kJournalPrefix[] = L"journal_";
inline constexpr std::uint64_t kMaxJournalBytes = 268435456;  // 256 MiB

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
    FileHandle file_;
};

struct JournalContents {
    BatchKind kind = BatchKind::Rename;
    std::wstring undoneLogPath;
    std::wstring processId;
    std::vector<MoveJob> jobs;
    bool begun = false;                         // false: cut before the first move could happen
    std::set<std::uint64_t> takenCounters;      // temporary names skipped because a file had them
    bool namesChosen = false;                   // the temporary names and the skipped ones are on the disk
    std::vector<std::wstring> temporaryNames;   // per job; empty when not noted
    bool markersVouched = true;                 // false: some moves could not be made durable
    bool firstPassDone = false;
    bool rollingBack = false;
    std::size_t completedMoves = 0;             // when the rollback began
    std::vector<bool> movedBack;                // per completed move: the rollback put it back
    bool allMoved = false;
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

// Where one file of a journaled batch is found.
enum class FilePlace { Source, Temporary, Target, Elsewhere, Missing, Undecided };
struct FileFound {
    FilePlace place = FilePlace::Missing;
    std::wstring name;  // as it is on disk, when found
};
// Where the files of a journaled batch are now, found from the journal and the disk. Every folder of
// the batch must be reachable.
std::vector<FileFound> FindBatchFiles(const JournalContents& contents);

}  // namespace dezorur
