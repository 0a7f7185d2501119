// The window's state and functions, shared by the window's source files and its test programs.
// Everything runs on the one GUI thread.
#pragma once

#include "Dezorur.h"
#include "Win32Handles.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace app {

// ---- Control and command ids ----
enum ControlId : int {
    kIdTemplateEdit = 1001, kIdStartEdit = 1002, kIdStepEdit = 1003, kIdDigitsEdit = 1004,
    kIdList = 1005, kIdStatusBar = 1006,
    kIdMoveUpButton = 1007, kIdMoveDownButton = 1008, kIdRemoveButton = 1009, kIdClearButton = 1010,
    kIdUndoButton = 1011, kIdRenameButton = 1012,
    kIdAddFiles = 1101, kIdAddFolder = 1102, kIdClearList = 1103, kIdExit = 1104,
    kIdMoveUp = 1105, kIdMoveDown = 1106, kIdRemoveSelected = 1107, kIdSelectAll = 1108, kIdAbout = 1109,
    kIdSortByName = 1201, kIdSortByDate = 1202, kIdSortBySize = 1203, kIdSortByFolder = 1204,
    // Ctrl+A: runs Select All like 1108, but is no menu item (see Shortcut in CommandTable.h).
    kIdSelectAllShortcut = 1110,
};
inline constexpr UINT_PTR kPreviewTimerId = 1;
inline constexpr UINT kPreviewDelayMs = 120;
// Posted by WM_CREATE: shows what start-up recovery found once the window is up.
inline constexpr UINT kShowStartupRecoveryMessage = WM_APP + 1;
inline constexpr wchar_t kWindowClassName[] = L"TamberlyVizaVaduzizWindow";
inline constexpr wchar_t kAppTitle[] = L"Tamberly File Dezorur";

// ---- Window state (defined in DezorurApp.cpp) ----
extern HINSTANCE g_instance;
extern HWND g_mainWindow;
extern HFONT g_font;
extern int g_dpi;
extern std::vector<dezorur::Entry> g_entries;
extern dezorur::Options g_options;
extern dezorur::Plan g_plan;
extern std::wstring g_statusMessage;
extern bool g_previewPending;
extern bool g_suspendUiUpdates;
extern bool g_columnWidthsAdjusted;
extern bool g_sorted;
extern dezorur::SortKey g_sortKey;
extern bool g_sortAscending;
// The last recovery left a batch waiting, or one it could not settle for sure: Undo Last stays enabled
// to finish it or to set it aside.
extern bool g_batchWaiting;
extern HWND g_templateLabel, g_templateEdit, g_tokensLabel, g_startLabel, g_startEdit, g_stepLabel, g_stepEdit,
    g_digitsLabel, g_digitsEdit, g_list, g_statusBar, g_moveUpButton, g_moveDownButton, g_removeButton,
    g_clearButton, g_undoButton, g_renameButton;
extern const wchar_t kHomePage[];

// A size given at 96 DPI, in pixels at `dpi` (the window's, unless told).
inline int Scale(int size, int dpi = g_dpi) { return MulDiv(size, dpi, 96); }

// Sets g_suspendUiUpdates for a scope, so that a bulk change of rows or selection does not run
// UpdateUiState once per row; the previous value comes back on every way out, so an outer
// suspension is not ended by an inner one.
class SuspendUiUpdates {
public:
    SuspendUiUpdates() : previous_(g_suspendUiUpdates) { g_suspendUiUpdates = true; }
    ~SuspendUiUpdates() { g_suspendUiUpdates = previous_; }
    SuspendUiUpdates(const SuspendUiUpdates&) = delete;
    SuspendUiUpdates& operator=(const SuspendUiUpdates&) = delete;

private:
    bool previous_;
};

// ---- Start-up and the window (DezorurApp.cpp) ----
// Registers the class and creates the main window (WM_CREATE runs inside); null on failure.
HWND CreateMainWindow(HINSTANCE instance, int showCommand);
// CreateMainWindow, then the paths the program was started with (command line, Send To) are added;
// their status keeps what start-up recovery found.
HWND StartMainWindow(HINSTANCE instance, int showCommand, const std::vector<std::wstring>& paths);
// The whole program: start-up, command-line paths, accelerator and message loop.
int RunApplication(HINSTANCE instance, int showCommand);
LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The accelerator table of the commands' window shortcuts (CommandTable.cpp).
HACCEL CreateAppAccelerators();
// One message of the loop: the accelerator, then the dialog manager (Tab), then translate and dispatch.
void DispatchLoopMessage(HWND window, HACCEL accelerators, MSG& message);

// ---- Layout (Layout.cpp) ----
int WindowDpi(HWND window);
void LayoutControls(HWND window);

// ---- List view (ListView.cpp) ----
void PopulateList();
std::vector<std::size_t> SelectedIndices();
void SelectRows(const std::vector<std::size_t>& rows);
void UpdateHeaderArrows();
std::wstring DateText(std::uint64_t modified);
std::wstring SizeText(std::uint64_t size);

// ---- Preview and status line (Preview.cpp) ----
void RefreshPreview();
// The message part of the status bar (the other part is the preview's summary), kept in g_statusMessage.
void SetStatusMessage(const std::wstring& text);
std::wstring ControlText(HWND window);
std::int64_t ControlNumber(HWND window, std::int64_t fallback);

// ---- Message text (MessageText.cpp) ----
// "1 file", "2 files".
std::wstring CountText(std::int64_t count, const wchar_t* singular, const wchar_t* plural);
// The first `max` lines, each on a line of its own, then "(N more)" for the rest.
std::wstring FirstErrors(const std::vector<std::wstring>& lines, std::uint64_t max);
// Every line, each on a line of its own.
std::wstring AllLines(const std::vector<std::wstring>& lines);

// ---- Which commands can run (CommandTable.cpp) ----
// Enables or grays every button and menu item by its command's rule; nothing while g_suspendUiUpdates.
void UpdateUiState();
// The Undo Last button, enabled while an undo log is left (it reads the undo folder, so it runs only
// after a rename or an undo and at start-up, not on every selection change).
void UpdateUndoButtonState();

// ---- List commands (Commands.cpp) ----
void AddPathsToList(const std::vector<std::wstring>& paths);
void AddFilesDialog(HWND owner);
void AddFolderDialog(HWND owner);
void MoveSelection(int delta);
void RemoveSelection();
void ApplySort(dezorur::SortKey key);
void ClearList();
void SelectAll();
void ShowListContextMenu(HWND window, LPARAM position);
// Opens the home page in the browser, or says where it is when that fails.
void ShowAboutPage(HWND window);

// ---- Window parts the tests reach directly (Layout.cpp, ListView.cpp, Preview.cpp) ----
void CreateAppFont();
HWND CreateLabel(HWND parent, const wchar_t* text);
HWND CreateEdit(HWND parent, int id, const wchar_t* text);
HWND CreateButton(HWND parent, int id, const wchar_t* text);
LRESULT CALLBACK ListSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR subclassId,
                                  DWORD_PTR referenceData);
// Row colouring of the list's NM_CUSTOMDRAW; returns the custom-draw result.
LRESULT ListCustomDraw(NMLVCUSTOMDRAW& draw);
// The New Name cell of one plan item: the new name, or the problem in parentheses.
std::wstring NewNameText(const dezorur::PlanItem& item);
// Writes g_plan into the New Name column and the summary into status part 0 (RefreshPreview's second half).
void ShowPlan();

// ---- Rename and Undo (Commands.cpp) ----
void DoRename(HWND window);
void DoUndo(HWND window);

// What the user is told: a message box (when icon is not 0) and the status text.
struct Report {
    UINT icon = 0;
    std::wstring boxText;
    std::wstring status;
};

// What crash recovery found, in long sentences for a message box and short ones for the status bar.
struct RecoveryReport {
    std::wstring boxText;         // the long sentences, joined by blank lines; empty when nothing was found
    std::wstring status;          // the short sentences, joined by spaces
    bool filesToPutBack = false;  // a batch cut short now has a log that Undo Last runs to finish it
    bool warning = false;         // a batch waits for its folder, files are missing, or a record was left
    // The user must act or be warned: start-up shows the box.
    bool NeedsBox() const { return filesToPutBack || warning; }
};
RecoveryReport DescribeRecovery(const dezorur::RecoveryResult& found);
// What recovery's report can say, one row each in the table of sentences.
enum class RecoveryFinding {
    RenameToPutBack, UndoToPutBack, RenameLogged, UndoCompleted, WaitingForFolder, WaitingForItsDisk, WaitingToRead,
    WaitingForItsFiles, Missing, Undecided, Unreadable, RenameLogNotWritten, UndoLogNotWritten, NothingToDo
};
struct RecoverySentence {
    RecoveryFinding finding;
    const wchar_t* longText;   // for the box
    const wchar_t* shortText;  // for the status bar
};
// The values a sentence is filled with.
struct RecoveryValues {
    std::int64_t count = 0;
    bool undo = false;
    std::wstring folder = {};
    std::wstring path = {};
    std::wstring error = {};
    std::vector<std::wstring> lines = {};
};
std::span<const RecoverySentence> RecoverySentences();
std::wstring FillRecoverySentence(const wchar_t* text, const RecoveryValues& values);
// What Undo Last says when recovery left a batch waiting for its folder (it then offers no log).
Report UndoLastWaitingReport(const dezorur::RecoveryResult& found);

// ---- Pieces of the list commands that tests also reach directly (Commands.cpp) ----
// The list's context menu for the present sort state, selection and list (CommandTable.cpp).
UniqueMenu BuildListContextMenu();
// Screen point where the context menu opens for a WM_CONTEXTMENU lParam (both words 0xFFFF: keyboard).
POINT ContextMenuPosition(LPARAM position);
// The paths in a multi-select file picker buffer of `capacity` characters: the lone path, or the
// folder followed by names, each NUL-terminated, the list ended by an empty name.
std::vector<std::wstring> ParseFilePickerBuffer(const wchar_t* buffer, std::size_t capacity);
// The file picker behind Add Files, with its calls replaceable for tests.
struct FilePickerCalls {
    BOOL(WINAPI* getOpenFileName)(LPOPENFILENAMEW);
    DWORD(WINAPI* extendedError)();
};
struct FilePickerOutcome {
    std::vector<std::wstring> paths;  // what the user chose (empty after a cancel or failure)
    std::wstring failureText;         // status text after a failure; empty after success or cancel
};
FilePickerOutcome RunFilePicker(HWND owner, const FilePickerCalls& calls);
// Status text for a file picker failure code (CommDlgExtendedError); empty for 0, a cancel.
std::wstring FilePickerFailureText(DWORD code);

}  // namespace app
