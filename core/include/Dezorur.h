// Tamberly File Dezorur: the engine library's public interface.
// Plain value types and functions; nothing here knows about windows. All text is UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dezorur {

// ---- File list entries and paths ----
struct Entry { std::wstring directory; std::wstring name; std::uint64_t size = 0; std::uint64_t modified = 0; };
[[nodiscard]] std::wstring EntryPath(const Entry& entry);
[[nodiscard]] std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
void SplitName(const std::wstring& name, std::wstring& stem, std::wstring& extension);
[[nodiscard]] std::wstring NormalizeWin32Path(const std::wstring& path);

// ---- Adding, sorting and reordering ----
struct AddResult { std::int32_t added = 0; std::int32_t folders = 0; std::int32_t duplicates = 0; std::int32_t unreadable = 0; };
[[nodiscard]] AddResult AddPaths(std::vector<Entry>& list, const std::vector<std::wstring>& paths);

enum class SortKey : std::int32_t { Name = 0, DateModified = 1, Size = 2, Folder = 3 };
[[nodiscard]] int NaturalCompare(const std::wstring& a, const std::wstring& b);
void SortEntries(std::vector<Entry>& list, SortKey key, bool ascending);
[[nodiscard]] bool MoveEntries(std::vector<Entry>& list, const std::vector<std::uint64_t>& selection, std::int32_t delta,
                               std::vector<std::uint64_t>* newPositions);

// ---- Naming template, name rules and the rename plan ----
struct Options { std::wstring pattern = L"<name>_<n>"; std::int64_t start = 1; std::int64_t step = 1; std::int32_t digits = 3; };
// The width "<n>" is padded to is clamped to this range.
inline constexpr std::int32_t kMinDigits = 1;
inline constexpr std::int32_t kMaxDigits = 10;
[[nodiscard]] std::wstring ExpandTemplate(const std::wstring& pattern, const std::wstring& name, const std::wstring& ext,
                                          std::int64_t number, int digits);

[[nodiscard]] bool IsValidFileName(const std::wstring& name, std::wstring* reason);

enum class PlanStatus : std::int32_t { Ready = 0, Unchanged = 1, InvalidName = 2, DuplicateName = 3, AlreadyExists = 4 };
struct PlanItem { std::uint64_t index = 0; std::wstring newName; PlanStatus status = PlanStatus::Ready; std::wstring problem; };
struct Plan { std::vector<PlanItem> items; std::int32_t renameCount = 0; std::int32_t unchangedCount = 0; std::int32_t problemCount = 0; };
[[nodiscard]] Plan BuildPlan(const std::vector<Entry>& list, const Options& options);

// ---- Renaming, undo logs and undoing ----
struct ExecResult {
    std::int32_t renamed = 0; std::int32_t failed = 0; bool stopped = false; bool noneStranded = true;
    std::vector<std::wstring> stranded; std::vector<std::wstring> errors; std::wstring undoLogPath;
};
[[nodiscard]] ExecResult Execute(std::vector<Entry>& entries, const Plan& plan, const std::wstring& undoDir);

struct UndoRecord { std::wstring directory; std::wstring oldName; std::wstring newName; };
struct UndoLog { std::wstring path; std::wstring createdAt; std::vector<UndoRecord> records; };
[[nodiscard]] bool SaveUndoLog(const std::wstring& directory, const std::vector<UndoRecord>& records, std::wstring& outPath, std::wstring* error);
[[nodiscard]] bool LoadUndoLog(const std::wstring& path, UndoLog& log, std::wstring* error);
[[nodiscard]] ExecResult Undo(const UndoLog& log, const std::wstring& undoDir);

[[nodiscard]] std::wstring DefaultUndoDirectory();
[[nodiscard]] std::vector<std::wstring> ListUndoLogs(const std::wstring& directory);
void PruneUndoLogs(const std::wstring& directory, std::size_t keep);

// ---- After a crash: batches that a process left unfinished ----
// Every batch journal in the undo folder that no running process holds is settled from what is seen
// on disk: it becomes an ordinary log and is then removed; no file is moved. A journal whose folder
// cannot be reached now, or whose files cannot be told apart for sure, stays as it is for a later
// try; so does one that cannot be read.
enum class RecoveredBatch : std::int32_t { Rename = 0, Undo = 1 };
// Why a batch waits: its folder is not there, holds another disk than the batch's, or cannot be read
// now; or the folder is there but not one file of the batch is.
enum class WaitReason : std::int32_t { FolderAway = 0, OtherDisk = 1, CannotRead = 2, NoFileThere = 3 };
struct WaitingBatch {
    RecoveredBatch kind = RecoveredBatch::Rename;
    std::wstring folder;                    // the first of its folders that cannot be reached
    WaitReason reason = WaitReason::FolderAway;
    std::vector<std::wstring> folders;      // every folder of the batch: Rename leaves them alone meanwhile
    std::wstring journal;                   // its record in the undo folder
    std::vector<std::wstring> logs;         // logs it made, perhaps cut short: Undo Last leaves them to it
};
// A batch recovery cannot settle for sure: the files left under temporary names, each with the names
// it may belong to, so that the user can finish it by hand.
struct LeftUnderTemporaryName {
    std::wstring path;
    std::vector<std::wstring> mayBelongAt;
};
struct UndecidedBatch {
    RecoveredBatch kind = RecoveredBatch::Rename;
    std::wstring journal;
    std::vector<std::wstring> folders;  // Rename and Undo Last leave them alone until it is set aside
    std::vector<LeftUnderTemporaryName> leftovers;
    std::vector<std::wstring> logs;     // logs it made: Undo Last leaves them to it
};
struct RecoveryResult {
    std::int32_t renameFilesToPutBack = 0;  // records of the recovery logs written for renames cut short
    std::int32_t undoFilesToPutBack = 0;    // records of the logs that finish undos cut short
    std::int32_t renamedFilesLogged = 0;    // files of renames that made every move, now with an undo log
    std::int32_t undosCompleted = 0;        // undos that had made every move: the log they undid is gone
    std::int32_t settledWithNothingToDo = 0;  // batches cut short with every file under its name from before
    std::vector<std::wstring> logPaths;     // logs written
    std::vector<WaitingBatch> waiting;      // journals left until their folder is back
    std::vector<std::wstring> missingFiles; // paths where a file of a settled batch should be and is not
    std::vector<std::wstring> undecided;    // journals left: where their files are cannot be told for sure
    std::vector<UndecidedBatch> undecidedBatches;  // the same batches: their folders, what is left of them
    std::vector<std::wstring> unreadable;   // journals left in place
    std::vector<std::wstring> errors;       // rename journals whose log could not be written: the reason
    std::vector<std::wstring> undoErrors;   // the same for undo journals
};
[[nodiscard]] RecoveryResult RecoverInterruptedBatches(const std::wstring& undoDir);
// Sets a batch's journal, or a log, aside: it keeps its name with "aside_" before it, in the same folder,
// where neither recovery nor Undo Last looks. Gives the new path, or an empty one when it could not move.
[[nodiscard]] std::wstring SetAside(const std::wstring& path);
inline constexpr wchar_t kAsidePrefix[] = L"aside_";

// ---- Undo Last: one policy for the window and the tests, the window's questions handed in ----
class UndoLastQuestions {
public:
    virtual ~UndoLastQuestions() = default;
    // What the recovery that runs first found (waiting and undecided batches are asked about below).
    virtual void RecoveryFound(const RecoveryResult& found) = 0;
    // A batch cut short that waits, or that cannot be told for sure: set it aside?
    virtual bool SetWaitingBatchAside(const WaitingBatch& batch) = 0;
    virtual bool SetUndecidedBatchAside(const UndecidedBatch& batch) = 0;
    // A log that cannot be read: delete it and look at the one before?
    virtual bool DeleteUnreadableLog(const std::wstring& path, const std::wstring& error) = 0;
    virtual bool ConfirmUndo(const UndoLog& log) = 0;
    // The log's files are gone, so it can never be undone: set it aside so the older logs can be?
    virtual bool SetLogAside(const UndoLog& log, const ExecResult& refused) = 0;
};
enum class UndoLastStep : std::int32_t {
    NothingToUndo = 0,      // no undo folder, or no log in it
    NoReadableLog = 1,      // every log was unreadable and deleted on the user's word
    KeptUnreadableLog = 2,  // the user would not delete an unreadable log
    Waiting = 3,            // every log left touches a folder that a batch cut short waits for
    Cancelled = 4,
    NewestChanged = 5,      // a newer log appeared while the confirmation was open
    Ran = 6                 // the undo ran: see `outcome`
};
enum class UndoOutcome : std::int32_t { Stranded = 0, Stopped = 1, FilesMissing = 2, Restored = 3 };
struct UndoLastResult {
    UndoLastStep step = UndoLastStep::NothingToUndo;
    RecoveryResult recovery;
    UndoLog log;                    // the log undone (Ran), or confirmed
    ExecResult undo;
    UndoOutcome outcome = UndoOutcome::Stopped;
    std::wstring logSetAside;       // where a log whose files are gone was set aside
};
[[nodiscard]] UndoOutcome ClassifyUndo(const ExecResult& result);
[[nodiscard]] UndoLastResult UndoLast(const std::wstring& undoDir, UndoLastQuestions& questions);

}  // namespace dezorur
