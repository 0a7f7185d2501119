// The commands of the main window: adding, removing, moving, sorting and selecting list entries,
// opening the list's context menu, Rename, Undo Last and About. All of them run on the window's thread.
#include "DezorurApp.h"

#include <cderr.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>

namespace app {
namespace {

constexpr std::size_t kUndoLogsKept = 20;
constexpr std::uint64_t kErrorLinesShown = 2;
constexpr DWORD kFilePickerCapacity = 65536;
constexpr DWORD kFilePickerRetryCapacity = 131072;
// A context menu opened from the keyboard opens this far (at 96 DPI) below the list's top edge.
constexpr int kContextMenuDrop = 40;

std::wstring FileCount(std::int64_t count) { return CountText(count, L"file", L"files"); }

void EnsureRowVisible(std::size_t row) {
    SendMessageW(g_list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

// ---- Reporting the outcome of Rename and Undo ----

constexpr wchar_t kFinishWithUndoLast[] = L"\n\nUse \"Undo Last\" to finish putting them back.";

std::wstring StrandedText(const wchar_t* lead, const dezorur::ExecResult& result) {
    std::wstring text = lead + AllLines(result.stranded);
    if (!result.undoLogPath.empty()) text += kFinishWithUndoLast;
    return text;
}

std::wstring StrandedStatus(const wchar_t* lead, const dezorur::ExecResult& result) {
    return lead + FileCount(static_cast<std::int64_t>(result.stranded.size())) + L" left under a temporary name.";
}

Report RenameReport(const dezorur::ExecResult& result) {
    const std::wstring renamed = FileCount(result.renamed);
    if (!result.noneStranded) {
        return {MB_ICONERROR,
                StrandedText(L"The rename was stopped, and these files could not be put back under their original "
                             L"names. They are still under the temporary names below:",
                             result),
                StrandedStatus(L"Rename failed - ", result)};
    }
    if (result.stopped) {
        return {MB_ICONERROR,
                L"The rename was stopped and every file was put back under its original name. Nothing was changed." +
                    FirstErrors(result.errors, kErrorLinesShown),
                L"Rename failed - nothing was changed."};
    }
    if (result.undoLogPath.empty() || !result.errors.empty()) {
        return {MB_ICONWARNING,
                L"Renamed " + renamed + L", but this rename cannot be undone." +
                    FirstErrors(result.errors, kErrorLinesShown),
                L"Renamed " + renamed + L" - no undo log was written."};
    }
    return {0, L"", L"Renamed " + renamed + L"."};
}

using dezorur::UndoOutcome;

Report UndoReport(UndoOutcome outcome, const dezorur::ExecResult& result) {
    switch (outcome) {
        case UndoOutcome::Stranded:
            return {MB_ICONERROR,
                    StrandedText(L"The undo was stopped, and these files could not be put back under their original "
                                 L"names. They are still under the temporary names below:",
                                 result),
                    StrandedStatus(L"Undo failed - ", result)};
        case UndoOutcome::Stopped:
            return {MB_ICONERROR,
                    L"The undo was stopped and nothing was changed." + FirstErrors(result.errors, kErrorLinesShown),
                    L"Undo failed."};
        case UndoOutcome::FilesMissing:
            return {MB_ICONERROR,
                    L"Nothing was undone: the folder no longer matches the log." +
                        FirstErrors(result.errors, kErrorLinesShown),
                    L"Undo failed."};
        case UndoOutcome::Restored:
            break;
    }
    return {0, L"", L"Restored the original names of " + FileCount(result.renamed) + L"."};
}

void ShowReport(HWND window, const Report& report) {
    if (report.icon != 0) MessageBoxW(window, report.boxText.c_str(), kAppTitle, MB_OK | report.icon);
    SetStatusMessage(report.status);
}

void SayNothingToUndo(HWND window, const wchar_t* text) {
    MessageBoxW(window, text, kAppTitle, MB_ICONINFORMATION);
    UpdateUndoButtonState();
}

std::wstring UndoConfirmationText(const dezorur::UndoLog& log) {
    std::wstring text = L"Restore the original names of " +
                        FileCount(static_cast<std::int64_t>(log.records.size())) + L" renamed at " + log.createdAt +
                        L"?";
    if (!log.records.empty()) {
        const dezorur::UndoRecord& first = log.records.front();
        text += L"\n\nFolder: " + first.directory + L"\nFirst file: " + first.newName + L" back to " + first.oldName;
    }
    text += L"\n\nThe list now on screen will be replaced by the restored files.";
    return text;
}

std::wstring UnreadableLogQuestion(const std::wstring& path, const std::wstring& error) {
    std::wstring text = L"An undo log could not be read:\n" + path;
    if (!error.empty()) text += L"\n\n" + error;
    text += L"\n\nDelete it and look at the rename before it?";
    return text;
}

}  // namespace

// ---- Pieces that tests reach directly ----

POINT ContextMenuPosition(LPARAM position) {
    const WORD low = LOWORD(position);
    const WORD high = HIWORD(position);
    if (low == 0xFFFF && high == 0xFFFF) {
        RECT rect{};
        GetWindowRect(g_list, &rect);
        return {rect.left + (rect.right - rect.left) / 3, rect.top + Scale(kContextMenuDrop)};
    }
    return {static_cast<short>(low), static_cast<short>(high)};
}

std::vector<std::wstring> ParseFilePickerBuffer(const wchar_t* buffer, std::size_t capacity) {
    std::vector<std::wstring> paths;
    if (!buffer || capacity == 0) return paths;
    // Every read stays inside the buffer, even when the picker left it without its final NULs.
    auto nextString = [&](std::size_t& position) {
        const std::size_t start = position;
        while (position < capacity && buffer[position] != L'\0') ++position;
        std::wstring text(buffer + start, position - start);
        if (position < capacity) ++position;  // past the NUL
        return text;
    };
    std::size_t position = 0;
    const std::wstring first = nextString(position);
    if (first.empty()) return paths;
    if (position >= capacity || buffer[position] == L'\0') {
        paths.push_back(first);
        return paths;
    }
    while (position < capacity && buffer[position] != L'\0') {
        paths.push_back(dezorur::JoinPath(first, nextString(position)));
    }
    return paths;
}

std::wstring FilePickerFailureText(DWORD code) {
    if (code == 0) return L"";
    if (code == FNERR_BUFFERTOOSMALL) {
        return L"That selection is too large to read. Add the files in smaller batches, or drag them onto the list.";
    }
    return L"Add Files could not be opened (error " + std::to_wstring(code) + L").";
}

FilePickerOutcome RunFilePicker(HWND owner, const FilePickerCalls& calls) {
    static constexpr wchar_t kFilter[] = L"All files\0*.*\0";
    FilePickerOutcome outcome;
    DWORD capacity = kFilePickerCapacity;
    for (bool retried = false;; retried = true) {
        std::vector<wchar_t> buffer(capacity, L'\0');
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = kFilter;
        dialog.lpstrFile = buffer.data();
        dialog.nMaxFile = capacity;
        dialog.lpstrTitle = L"Add Files";
        dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT |
                       OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
        if (calls.getOpenFileName(&dialog)) {
            outcome.paths = ParseFilePickerBuffer(buffer.data(), buffer.size());
            return outcome;
        }
        const DWORD code = calls.extendedError();
        if (code == FNERR_BUFFERTOOSMALL && !retried) {
            capacity = kFilePickerRetryCapacity;
            continue;
        }
        outcome.failureText = FilePickerFailureText(code);
        return outcome;
    }
}

// ---- List commands ----

void AddPathsToList(const std::vector<std::wstring>& paths) {
    if (paths.empty()) return;
    const dezorur::AddResult result = dezorur::AddPaths(g_entries, paths);
    if (g_sorted && result.added >= 1) dezorur::SortEntries(g_entries, g_sortKey, g_sortAscending);
    PopulateList();

    std::wstring text = L"Added " + CountText(result.added, L"file", L"files");
    if (result.folders > 0) text += L" from " + CountText(result.folders, L"folder", L"folders");
    if (result.duplicates > 0) text += L", " + std::to_wstring(result.duplicates) + L" already listed";
    if (result.unreadable > 0) text += L", " + std::to_wstring(result.unreadable) + L" unreadable";
    SetStatusMessage(text);
}

void AddFilesDialog(HWND owner) {
    const FilePickerOutcome outcome = RunFilePicker(owner, FilePickerCalls{GetOpenFileNameW, CommDlgExtendedError});
    if (!outcome.failureText.empty()) {
        SetStatusMessage(outcome.failureText);
        return;
    }
    AddPathsToList(outcome.paths);
}

void AddFolderDialog(HWND owner) {
    wchar_t displayName[MAX_PATH] = {};
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = L"Add the files in a folder";
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    wchar_t path[MAX_PATH] = {};
    {
        const UniqueItemIdList chosen(SHBrowseForFolderW(&browse));
        if (!chosen) return;  // cancelled
        if (!SHGetPathFromIDListW(chosen.Get(), path)) return;
    }
    if (path[0] == L'\0') return;  // a place with no file-system path
    AddPathsToList({std::wstring(path)});
}

void MoveSelection(int delta) {
    const std::vector<std::size_t> selection = SelectedIndices();
    if (selection.empty()) return;
    const std::vector<std::uint64_t> selected(selection.begin(), selection.end());
    std::vector<std::uint64_t> newPositions;
    if (!dezorur::MoveEntries(g_entries, selected, delta, &newPositions)) return;
    if (g_sorted) {
        // The list is now in the user's own order.
        g_sorted = false;
        UpdateHeaderArrows();
    }
    PopulateList();
    const std::vector<std::size_t> newSelection(newPositions.begin(), newPositions.end());
    SelectRows(newSelection);
    if (!newSelection.empty()) EnsureRowVisible(delta < 0 ? newSelection.front() : newSelection.back());
}

void RemoveSelection() {
    const std::vector<std::size_t> selection = SelectedIndices();
    if (selection.empty()) return;
    std::int64_t removed = 0;
    // From the largest index down, so that each erasure leaves the smaller indices in place.
    for (auto index = selection.rbegin(); index != selection.rend(); ++index) {
        if (*index >= g_entries.size()) continue;
        g_entries.erase(g_entries.begin() + static_cast<std::ptrdiff_t>(*index));
        ++removed;
    }
    PopulateList();
    if (!g_entries.empty()) {
        const std::size_t keep = std::min(selection.front(), g_entries.size() - 1);
        SelectRows({keep});
        EnsureRowVisible(keep);
    } else {
        UpdateUiState();
    }
    SetStatusMessage(L"Removed " + FileCount(removed) + L" from the list. Nothing on disk was changed.");
}

void ApplySort(dezorur::SortKey key) {
    std::vector<std::wstring> selectedPaths;
    for (const std::size_t index : SelectedIndices()) {
        if (index < g_entries.size()) selectedPaths.push_back(dezorur::EntryPath(g_entries[index]));
    }
    std::sort(selectedPaths.begin(), selectedPaths.end());

    g_sortAscending = (g_sorted && g_sortKey == key) ? !g_sortAscending : true;
    g_sortKey = key;
    g_sorted = true;
    dezorur::SortEntries(g_entries, key, g_sortAscending);
    UpdateHeaderArrows();
    PopulateList();

    if (selectedPaths.empty()) return;
    std::vector<std::size_t> newSelection;
    for (std::size_t index = 0; index < g_entries.size(); ++index) {
        if (std::binary_search(selectedPaths.begin(), selectedPaths.end(), dezorur::EntryPath(g_entries[index]))) {
            newSelection.push_back(index);
        }
    }
    if (!newSelection.empty()) SelectRows(newSelection);
}

void ClearList() {
    g_entries.clear();
    PopulateList();
    SetStatusMessage(L"List cleared.");
}

void SelectAll() {
    const HWND focus = GetFocus();
    for (const HWND field : {g_templateEdit, g_startEdit, g_stepEdit, g_digitsEdit}) {
        if (field && focus == field) {
            SendMessageW(field, EM_SETSEL, 0, -1);
            return;
        }
    }
    if (g_entries.empty()) return;
    SetFocus(g_list);
    {
        const SuspendUiUpdates suspend;
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageW(g_list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    }
    UpdateUiState();
}

void ShowListContextMenu(HWND window, LPARAM position) {
    const POINT point = ContextMenuPosition(position);
    int command = 0;
    {
        const UniqueMenu menu = BuildListContextMenu();
        if (!menu) return;
        command = TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, window, nullptr);
    }
    if (command >= 1) SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// ---- Rename ----

namespace {

// The list and the plan as the user saw them when asked to confirm. The question box runs a message
// loop of its own: a drop, or a command another program posts, can change the list and rebuild the
// plan before the answer comes back, and then the answer is not about what would run.
class ConfirmedRename {
public:
    ConfirmedRename() : entries_(g_entries), plan_(g_plan) {}
    bool StillHolds() const {
        return !g_previewPending && SameEntries(entries_, g_entries) && SamePlan(plan_, g_plan);
    }

private:
    static bool SameEntries(const std::vector<dezorur::Entry>& a, const std::vector<dezorur::Entry>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const dezorur::Entry& x, const dezorur::Entry& y) {
            return x.directory == y.directory && x.name == y.name && x.size == y.size && x.modified == y.modified;
        });
    }
    static bool SamePlan(const dezorur::Plan& a, const dezorur::Plan& b) {
        return a.renameCount == b.renameCount && a.unchangedCount == b.unchangedCount &&
               a.problemCount == b.problemCount &&
               std::equal(a.items.begin(), a.items.end(), b.items.begin(), b.items.end(),
                          [](const dezorur::PlanItem& x, const dezorur::PlanItem& y) {
                              return x.index == y.index && x.newName == y.newName && x.status == y.status &&
                                     x.problem == y.problem;
                          });
    }

    std::vector<dezorur::Entry> entries_;
    dezorur::Plan plan_;
};

}  // namespace

namespace {

// Batches cut short that a rename must not run into: the folders they keep to themselves until
// Undo Last finishes them.
struct BatchesCutShort {
    std::vector<std::wstring> folders;
    RecoveryReport report;  // what the recovery before the rename settled, apart from those
};

BatchesCutShort SettleBeforeRename(const std::wstring& undoFolder) {
    BatchesCutShort cutShort;
    if (undoFolder.empty()) return cutShort;
    dezorur::RecoveryResult found = dezorur::RecoverInterruptedBatches(undoFolder);
    g_batchWaiting = !found.waiting.empty() || !found.undecided.empty();
    for (const dezorur::WaitingBatch& batch : found.waiting) {
        cutShort.folders.insert(cutShort.folders.end(), batch.folders.begin(), batch.folders.end());
    }
    for (const dezorur::UndecidedBatch& batch : found.undecidedBatches) {
        cutShort.folders.insert(cutShort.folders.end(), batch.folders.begin(), batch.folders.end());
    }
    found.waiting.clear();
    found.undecided.clear();
    cutShort.report = DescribeRecovery(found);
    return cutShort;
}

bool InFolders(const std::wstring& directory, const std::vector<std::wstring>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::wstring& folder) {
        return CompareStringOrdinal(folder.c_str(), -1, directory.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
}

// The plan with every file in those folders left as it is; `leftAlone` learns the folders that had
// files to rename.
dezorur::Plan WithoutFolders(const dezorur::Plan& plan, const std::vector<dezorur::Entry>& entries,
                             const std::vector<std::wstring>& folders, std::vector<std::wstring>& leftAlone) {
    dezorur::Plan kept = plan;
    for (dezorur::PlanItem& item : kept.items) {
        if (item.status != dezorur::PlanStatus::Ready || item.index >= entries.size()) continue;
        const std::wstring& directory = entries[static_cast<std::size_t>(item.index)].directory;
        if (!InFolders(directory, folders)) continue;
        item.status = dezorur::PlanStatus::Unchanged;
        --kept.renameCount;
        ++kept.unchangedCount;
        if (!InFolders(directory, leftAlone)) leftAlone.push_back(directory);
    }
    return kept;
}

std::wstring LeftAloneText(const std::vector<std::wstring>& leftAlone) {
    std::wstring text = L"The files in these folders were not renamed, because a rename or undo cut short there is "
                        L"not finished yet:";
    for (const std::wstring& folder : leftAlone) text += L"\n" + folder;
    return text + L"\n\nPress \"Undo Last\" to finish it first, then rename these files again.";
}

}  // namespace

void DoRename(HWND window) {
    if (g_previewPending) {
        // Act on the fields as they stand now, not on the plan of the last pause in typing.
        KillTimer(window, kPreviewTimerId);
        g_previewPending = false;
        RefreshPreview();
    }
    if (g_plan.problemCount != 0 || g_plan.renameCount <= 0) return;

    const std::wstring undoFolder = dezorur::DefaultUndoDirectory();
    // A batch cut short is settled before new moves run into its names. When that leaves files to put
    // back, this press renames nothing, so that what the user is told stays true: its log is the one
    // Undo Last takes next. A batch that cannot be settled yet keeps its folders to itself.
    const BatchesCutShort cutShort = SettleBeforeRename(undoFolder);
    if (cutShort.report.filesToPutBack) {
        ShowReport(window, {MB_ICONWARNING,
                            cutShort.report.boxText +
                                L"\n\nNothing was renamed yet: press \"Undo Last\" to put those files back first, or "
                                L"press \"Rename\" again to rename the files on the list.",
                            cutShort.report.status});
        UpdateUndoButtonState();
        return;
    }
    std::vector<std::wstring> leftAlone;
    const dezorur::Plan plan = WithoutFolders(g_plan, g_entries, cutShort.folders, leftAlone);
    if (plan.renameCount <= 0) {
        ShowReport(window, {MB_ICONWARNING, LeftAloneText(leftAlone),
                            L"Nothing was renamed: a batch cut short in " + leftAlone.front() +
                                L" must be finished first."});
        UpdateUndoButtonState();
        return;
    }

    const std::wstring question = L"Rename " + FileCount(plan.renameCount) + L"?";
    const ConfirmedRename confirmed;
    if (MessageBoxW(window, question.c_str(), kAppTitle, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
    // Something changed the list, the plan or the fields meanwhile: nothing is renamed, and the next
    // press asks about what is on screen then.
    if (!confirmed.StillHolds()) {
        SetStatusMessage(L"Nothing was renamed: the list or the template changed while the question was open.");
        return;
    }

    const dezorur::ExecResult result = dezorur::Execute(g_entries, plan, undoFolder);
    if (!undoFolder.empty()) dezorur::PruneUndoLogs(undoFolder, kUndoLogsKept);

    // The list on screen is brought up to date before anything is said about the outcome.
    PopulateList();
    UpdateUndoButtonState();
    ShowReport(window, RenameReport(result));
    if (!leftAlone.empty()) MessageBoxW(window, LeftAloneText(leftAlone).c_str(), kAppTitle, MB_OK | MB_ICONWARNING);
    // What else the recovery before the rename found (files missing, a record left).
    if (cutShort.report.warning) {
        MessageBoxW(window, cutShort.report.boxText.c_str(), kAppTitle, MB_OK | MB_ICONWARNING);
    }
}

// ---- After a crash ----

namespace {

void AppendSentence(std::wstring& text, const wchar_t* separator, const std::wstring& sentence) {
    if (!text.empty()) text += separator;
    text += sentence;
}

// Every sentence recovery's report can say, in one table: the finding, its long form for the box and
// its short form for the status bar. In the texts, {n} is a count of files with its noun ("1 file",
// "3 files"), and {was}, {its}, {it} and {names} agree with it ("was"/"were", "its"/"their",
// "it"/"they", "name"/"names"); {Batch} is "A rename" or "An undo"; {folder}, {path} and {error} are
// what they say, and {lines} puts each path on a line of its own.
constexpr RecoverySentence kRecoverySentences[] = {
    {RecoveryFinding::RenameToPutBack,
     L"A rename was cut short when the program last stopped. Press \"Undo Last\" once to put {n} back under {its} "
     L"{names} from before the rename.",
     L"A rename was cut short: press \"Undo Last\" to put {n} back."},
    {RecoveryFinding::UndoToPutBack,
     L"An undo was cut short when the program last stopped. Press \"Undo Last\" once to finish it: {n} will get "
     L"back {its} {names} from before the rename.",
     L"An undo was cut short: press \"Undo Last\" to finish it ({n})."},
    {RecoveryFinding::RenameLogged,
     L"A rename of {n} had finished when the program last stopped; \"Undo Last\" can undo it.",
     L"A rename of {n} had finished when the program last stopped; \"Undo Last\" can undo it."},
    {RecoveryFinding::UndoCompleted,
     L"An undo had finished when the program last stopped; its files are back under their old names.",
     L"An undo had finished when the program last stopped; its files are back under their old names."},
    {RecoveryFinding::WaitingForFolder,
     L"{Batch} cut short in {folder} is waiting for that folder, which cannot be reached now. It will be finished "
     L"once the folder is back: reconnect it, then press \"Undo Last\" or start the program again.",
     L"{Batch} cut short waits for {folder}."},
    {RecoveryFinding::WaitingForItsDisk,
     L"{Batch} cut short in {folder} is waiting for its own disk: the folder there now is on a different disk than "
     L"the one the batch renamed files on, and nothing on it was touched. Put the batch's card or drive back, then "
     L"press \"Undo Last\" or start the program again.",
     L"{Batch} cut short waits for its own disk in {folder}."},
    {RecoveryFinding::WaitingToRead,
     L"{Batch} cut short in {folder} is waiting because that folder cannot be read now, so it cannot be told where "
     L"its files are. Check the drive or the network connection, then press \"Undo Last\" or start the program "
     L"again.",
     L"{Batch} cut short waits until it can read {folder}."},
    {RecoveryFinding::WaitingForItsFiles,
     L"{Batch} cut short in {folder} is waiting: not one of its files is in that folder now, so the disk there may "
     L"not be the batch's own. Nothing was touched. Put the batch's card or drive back, then press \"Undo Last\" or "
     L"start the program again.",
     L"{Batch} cut short waits for its files in {folder}."},
    {RecoveryFinding::Missing,
     L"{n} of a batch cut short {was} not found under any of {its} names; {it} {was} moved or deleted since:{lines}",
     L"{n} of a batch cut short {was} not found."},
    {RecoveryFinding::Undecided,
     L"The record of a batch cut short was left in the undo folder because it cannot be told for sure where its "
     L"files are: {path}. Press \"Undo Last\" to see which files are still under temporary names, to name them by "
     L"hand.",
     L"A batch cut short could not be settled for sure: press \"Undo Last\" to see its files."},
    {RecoveryFinding::Unreadable,
     L"The record of a rename cut short could not be read and was left in the undo folder: {path}. It is a text "
     L"file: open it to see which files it names.",
     L"The record of a rename cut short could not be read and was left in the undo folder: {path}."},
    {RecoveryFinding::RenameLogNotWritten,
     L"No undo log could be written for a rename cut short: {error} It is tried again at the next start and at the "
     L"next \"Undo Last\".",
     L"No undo log could be written for a rename cut short: {error}"},
    {RecoveryFinding::UndoLogNotWritten,
     L"No undo log could be written for an undo cut short: {error} It is tried again at the next start and at the "
     L"next \"Undo Last\".",
     L"No undo log could be written for an undo cut short: {error}"},
    {RecoveryFinding::NothingToDo,
     L"A rename or undo was cut short when the program last stopped; every file is still under its name from "
     L"before.",
     L"A rename or undo was cut short when the program last stopped; every file is still under its name from "
     L"before."},
};

const RecoverySentence& SentenceOf(RecoveryFinding finding) {
    for (const RecoverySentence& sentence : kRecoverySentences) {
        if (sentence.finding == finding) return sentence;
    }
    return kRecoverySentences[0];
}

RecoveryFinding WaitingFinding(dezorur::WaitReason reason) {
    switch (reason) {
        case dezorur::WaitReason::OtherDisk: return RecoveryFinding::WaitingForItsDisk;
        case dezorur::WaitReason::CannotRead: return RecoveryFinding::WaitingToRead;
        case dezorur::WaitReason::NoFileThere: return RecoveryFinding::WaitingForItsFiles;
        case dezorur::WaitReason::FolderAway: break;
    }
    return RecoveryFinding::WaitingForFolder;
}

}  // namespace

std::span<const RecoverySentence> RecoverySentences() { return kRecoverySentences; }

std::wstring FillRecoverySentence(const wchar_t* text, const RecoveryValues& values) {
    const bool one = values.count == 1;
    const std::pair<const wchar_t*, std::wstring> fields[] = {
        {L"{n}", FileCount(values.count)},
        {L"{was}", one ? L"was" : L"were"},
        {L"{its}", one ? L"its" : L"their"},
        {L"{it}", one ? L"it" : L"they"},
        {L"{names}", one ? L"name" : L"names"},
        {L"{Batch}", values.undo ? L"An undo" : L"A rename"},
        {L"{folder}", values.folder},
        {L"{path}", values.path},
        {L"{error}", values.error},
        {L"{lines}", AllLines(values.lines)},
    };
    std::wstring filled;
    for (const wchar_t* at = text; *at != L'\0';) {
        bool replaced = false;
        for (const auto& [field, value] : fields) {
            const std::size_t length = std::wcslen(field);
            if (std::wcsncmp(at, field, length) != 0) continue;
            filled += value;
            at += length;
            replaced = true;
            break;
        }
        if (!replaced) filled += *at++;
    }
    return filled;
}

namespace {

// Adds one finding to a report: its long form to the box, its short form to the status bar.
void Say(RecoveryReport& report, RecoveryFinding finding, const RecoveryValues& values) {
    const RecoverySentence& sentence = SentenceOf(finding);
    AppendSentence(report.boxText, L"\n\n", FillRecoverySentence(sentence.longText, values));
    AppendSentence(report.status, L" ", FillRecoverySentence(sentence.shortText, values));
}

}  // namespace

RecoveryReport DescribeRecovery(const dezorur::RecoveryResult& found) {
    RecoveryReport report;
    if (found.renameFilesToPutBack > 0) {
        Say(report, RecoveryFinding::RenameToPutBack, {.count = found.renameFilesToPutBack});
    }
    if (found.undoFilesToPutBack > 0) {
        Say(report, RecoveryFinding::UndoToPutBack, {.count = found.undoFilesToPutBack});
    }
    report.filesToPutBack = !report.status.empty();
    if (found.renamedFilesLogged > 0) Say(report, RecoveryFinding::RenameLogged, {.count = found.renamedFilesLogged});
    if (found.undosCompleted > 0) Say(report, RecoveryFinding::UndoCompleted, {});
    for (const dezorur::WaitingBatch& batch : found.waiting) {
        Say(report, WaitingFinding(batch.reason),
            {.undo = batch.kind == dezorur::RecoveredBatch::Undo, .folder = batch.folder});
    }
    if (!found.missingFiles.empty()) {
        Say(report, RecoveryFinding::Missing,
            {.count = static_cast<std::int64_t>(found.missingFiles.size()), .lines = found.missingFiles});
    }
    for (const std::wstring& path : found.undecided) Say(report, RecoveryFinding::Undecided, {.path = path});
    for (const std::wstring& path : found.unreadable) Say(report, RecoveryFinding::Unreadable, {.path = path});
    for (const std::wstring& error : found.errors) Say(report, RecoveryFinding::RenameLogNotWritten, {.error = error});
    for (const std::wstring& error : found.undoErrors) Say(report, RecoveryFinding::UndoLogNotWritten, {.error = error});
    report.warning = !found.waiting.empty() || !found.missingFiles.empty() || !found.undecided.empty() ||
                     !found.unreadable.empty() || !found.errors.empty() || !found.undoErrors.empty();
    // Said only alone: beside any other sentence it would read as if it spoke for every batch.
    if (found.settledWithNothingToDo > 0 && report.status.empty()) Say(report, RecoveryFinding::NothingToDo, {});
    return report;
}

Report UndoLastWaitingReport(const dezorur::RecoveryResult& found) {
    dezorur::RecoveryResult settled = found;
    settled.waiting.clear();
    const RecoveryReport others = DescribeRecovery(settled);
    Report report{others.warning ? static_cast<UINT>(MB_ICONWARNING) : static_cast<UINT>(MB_ICONINFORMATION),
                  others.boxText, others.status};
    for (const dezorur::WaitingBatch& batch : found.waiting) {
        const wchar_t* batchName = batch.kind == dezorur::RecoveredBatch::Undo ? L"an undo" : L"a rename";
        AppendSentence(report.boxText, L"\n\n",
                       L"Undo Last is waiting for " + batch.folder + L": " + batchName +
                           L" cut short there must be finished first. Reconnect the folder, then press \"Undo "
                           L"Last\" again.");
        AppendSentence(report.status, L" ", L"Undo Last waits for " + batch.folder + L".");
    }
    return report;
}

// ---- Undo Last ----

namespace {

constexpr wchar_t kNothingToUndo[] = L"There is no rename left to undo.";

}  // namespace

namespace {

std::wstring AsideName(const std::wstring& path) {
    std::wstring name = path;
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name = path.substr(slash + 1);
    return dezorur::kAsidePrefix + name;
}

// Undo Last's questions, asked with the window's message boxes.
class WindowQuestions final : public dezorur::UndoLastQuestions {
public:
    explicit WindowQuestions(HWND window) : window_(window) {}

    void RecoveryFound(const dezorur::RecoveryResult& found) override {
        // Batches that wait, or that cannot be told for sure, are asked about one by one below.
        dezorur::RecoveryResult settled = found;
        settled.waiting.clear();
        settled.undecided.clear();
        const RecoveryReport report = DescribeRecovery(settled);
        if (report.status.empty()) return;
        SetStatusMessage(report.status);
        // Files to put back need no box of their own here: the confirmation that follows is the press
        // that puts them back. What went wrong is said before it.
        if (report.warning) MessageBoxW(window_, report.boxText.c_str(), kAppTitle, MB_OK | MB_ICONWARNING);
    }

    bool SetWaitingBatchAside(const dezorur::WaitingBatch& batch) override {
        dezorur::RecoveryResult one;
        one.waiting = {batch};
        const std::wstring text =
            DescribeRecovery(one).boxText + L"\n\nIf it will not come back, you can set this batch aside: its record "
            L"stays in the undo folder as " + AsideName(batch.journal) + L", Undo Last no longer waits for it, and "
            L"its files stay as they are now. Set it aside?";
        const bool aside = MessageBoxW(window_, text.c_str(), kAppTitle, MB_YESNO | MB_ICONWARNING) == IDYES;
        if (!aside) ++stillWaiting_;
        return aside;
    }

    bool SetUndecidedBatchAside(const dezorur::UndecidedBatch& batch) override {
        std::wstring text = L"It cannot be told for sure where the files of a " +
                            std::wstring(batch.kind == dezorur::RecoveredBatch::Undo ? L"undo" : L"rename") +
                            L" cut short are, so it was not finished. ";
        if (batch.leftovers.empty()) {
            text += L"No file of it is under a temporary name.";
        } else {
            text += L"These files are still under temporary names; each may belong at the names after it:";
            for (const dezorur::LeftUnderTemporaryName& file : batch.leftovers) {
                text += L"\n" + file.path;
                for (std::size_t i = 0; i < file.mayBelongAt.size(); ++i) {
                    text += (i == 0 ? L"  ->  " : L"  or  ") + file.mayBelongAt[i];
                }
            }
        }
        text += L"\n\nYou can give them their names by hand in Explorer. Set the batch's record aside, so that it "
                L"stays in the undo folder as " + AsideName(batch.journal) + L" and is not asked about again?";
        const bool aside = MessageBoxW(window_, text.c_str(), kAppTitle, MB_YESNO | MB_ICONWARNING) == IDYES;
        if (!aside) ++stillWaiting_;
        return aside;
    }

    bool DeleteUnreadableLog(const std::wstring& path, const std::wstring& error) override {
        const std::wstring question = UnreadableLogQuestion(path, error);
        return MessageBoxW(window_, question.c_str(), kAppTitle, MB_YESNO | MB_ICONERROR) == IDYES;
    }

    bool ConfirmUndo(const dezorur::UndoLog& log) override {
        const std::wstring question = UndoConfirmationText(log);
        return MessageBoxW(window_, question.c_str(), kAppTitle, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
    }

    bool SetLogAside(const dezorur::UndoLog& log, const dezorur::ExecResult& refused) override {
        // The refusal is said as always; then the way past it.
        const Report report = UndoReport(dezorur::UndoOutcome::FilesMissing, refused);
        MessageBoxW(window_, report.boxText.c_str(), kAppTitle, MB_OK | report.icon);
        const std::wstring text =
            L"The files of this rename are no longer where its undo log says, so it can never be undone, and no "
            L"older rename can be undone while it is the newest.\n\nSet this undo log aside? It stays in the undo "
            L"folder as " + AsideName(log.path) + L", and the next \"Undo Last\" offers the rename before it.";
        return MessageBoxW(window_, text.c_str(), kAppTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
    }

    int StillWaiting() const { return stillWaiting_; }

private:
    HWND window_;
    int stillWaiting_ = 0;
};

}  // namespace

void DoUndo(HWND window) {
    WindowQuestions questions(window);
    const dezorur::UndoLastResult last = dezorur::UndoLast(dezorur::DefaultUndoDirectory(), questions);
    g_batchWaiting = questions.StillWaiting() > 0;
    switch (last.step) {
        case dezorur::UndoLastStep::NothingToUndo: return SayNothingToUndo(window, kNothingToUndo);
        case dezorur::UndoLastStep::NoReadableLog:
            return SayNothingToUndo(window, L"There is no undo log left that can be read.");
        case dezorur::UndoLastStep::KeptUnreadableLog: return UpdateUndoButtonState();
        case dezorur::UndoLastStep::Waiting:
            // Every log left touches a folder that a batch cut short waits for.
            SetStatusMessage(UndoLastWaitingReport(last.recovery).status);
            return UpdateUndoButtonState();
        case dezorur::UndoLastStep::Cancelled: return;
        case dezorur::UndoLastStep::NewestChanged:
            UpdateUndoButtonState();
            SetStatusMessage(L"Nothing was undone: the newest rename changed while the question was open.");
            return;
        case dezorur::UndoLastStep::Ran: break;
    }
    if (last.outcome == dezorur::UndoOutcome::FilesMissing) {
        // The refusal box came with the question about setting the log aside.
        SetStatusMessage(UndoReport(last.outcome, last.undo).status);
        return UpdateUndoButtonState();
    }
    if (last.outcome != dezorur::UndoOutcome::Restored) {
        ShowReport(window, UndoReport(last.outcome, last.undo));
        return UpdateUndoButtonState();
    }
    // A log without records restores nothing: the list on screen stays as it is rather than being
    // replaced by an empty one.
    if (!last.log.records.empty()) {
        std::vector<std::wstring> restored;
        restored.reserve(last.log.records.size());
        for (const dezorur::UndoRecord& record : last.log.records) {
            restored.push_back(dezorur::JoinPath(record.directory, record.oldName));
        }
        g_entries.clear();
        // The counts do not matter here: the report below speaks of the restore, and a restored file
        // that can no longer be read is simply not listed.
        (void)dezorur::AddPaths(g_entries, restored);
        PopulateList();
    }
    UpdateUndoButtonState();
    ShowReport(window, UndoReport(last.outcome, last.undo));
}

// ---- About ----

void ShowAboutPage(HWND window) {
    const HINSTANCE result = ShellExecuteW(window, L"open", kHomePage, nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(result) > 32) return;
    const std::wstring text = std::wstring(L"The page could not be opened in a browser.\n\n") + kHomePage;
    MessageBoxW(window, text.c_str(), kAppTitle, MB_OK | MB_ICONWARNING);
}

}  // namespace app
