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
struct WaitingBatch {
    RecoveredBatch kind = RecoveredBatch::Rename;
    std::wstring folder;                    // the first of its folders that cannot be reached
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
    std::vector<std::wstring> unreadable;   // journals left in place
    std::vector<std::wstring> errors;       // rename journals whose log could not be written: the reason
    std::vector<std::wstring> undoErrors;   // the same for undo journals
};
[[nodiscard]] RecoveryResult RecoverInterruptedBatches(const std::wstring& undoDir);

}  // namespace dezorur
