// The main window: start-up, the message loop and the window procedure, which only routes each
// message to a handler; adding paths to the list; the About command.
#include "DezorurApp.h"

#include "Win32Handles.h"
#include "WindowParts.h"

#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <span>

namespace app {

HINSTANCE g_instance = nullptr;
HWND g_mainWindow = nullptr;
HFONT g_font = nullptr;
int g_dpi = 96;
std::vector<dezorur::Entry> g_entries;
dezorur::Options g_options;
dezorur::Plan g_plan;
std::wstring g_statusMessage;
bool g_previewPending = false;
bool g_suspendUiUpdates = false;
bool g_columnWidthsAdjusted = false;
bool g_sorted = false;
dezorur::SortKey g_sortKey = dezorur::SortKey::Name;
bool g_sortAscending = true;
HWND g_templateLabel = nullptr, g_templateEdit = nullptr, g_tokensLabel = nullptr, g_startLabel = nullptr,
     g_startEdit = nullptr, g_stepLabel = nullptr, g_stepEdit = nullptr, g_digitsLabel = nullptr,
     g_digitsEdit = nullptr, g_list = nullptr, g_statusBar = nullptr, g_moveUpButton = nullptr,
     g_moveDownButton = nullptr, g_removeButton = nullptr, g_clearButton = nullptr, g_undoButton = nullptr,
     g_renameButton = nullptr;
extern const wchar_t kHomePage[] = L"https://www.tamberly-software.com/SOFTWARE/Tamberly_File_Dezorur.html";

namespace {

constexpr int kBaseWidth = 900;
constexpr int kBaseHeight = 560;
constexpr int kMinTrackWidth = 620;
constexpr int kMinTrackHeight = 360;

// ---- The menu bar, as data ----
struct MenuItemSpec {
    const wchar_t* text;  // null for a separator
    int id;
};
struct PopupSpec {
    const wchar_t* title;
    std::span<const MenuItemSpec> items;
};
constexpr MenuItemSpec kSeparator{nullptr, 0};
constexpr MenuItemSpec kFileMenu[] = {
    {L"&Add Files...", kIdAddFiles}, {L"Add F&older...", kIdAddFolder}, kSeparator,
    {L"&Clear List", kIdClearList},  kSeparator,                         {L"E&xit", kIdExit},
};
constexpr MenuItemSpec kEditMenu[] = {
    {L"Move &Up", kIdMoveUp},
    {L"Move &Down", kIdMoveDown},
    {L"&Remove Selected\tDel", kIdRemoveSelected},
    kSeparator,
    {L"Select &All\tCtrl+A", kIdSelectAll},
};
constexpr MenuItemSpec kHelpMenu[] = {{L"&About Tamberly File Dezorur", kIdAbout}};
constexpr PopupSpec kMenuBar[] = {{L"&File", kFileMenu}, {L"&Edit", kEditMenu}, {L"&Help", kHelpMenu}};

// Builds the menu bar and attaches it; a menu that fails half-way is destroyed, not attached.
void BuildMenuBar(HWND window) {
    UniqueMenu bar(CreateMenu());
    if (!bar) return;
    for (const PopupSpec& popupSpec : kMenuBar) {
        UniqueMenu popup(CreatePopupMenu());
        if (!popup) return;
        for (const MenuItemSpec& item : popupSpec.items) {
            if (item.text == nullptr) {
                AppendMenuW(popup.get(), MF_SEPARATOR, 0, nullptr);
            } else {
                AppendMenuW(popup.get(), MF_STRING, static_cast<UINT_PTR>(item.id), item.text);
            }
        }
        if (!AppendMenuW(bar.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(popup.get()), popupSpec.title)) return;
        popup.release();  // the bar owns it now
    }
    if (SetMenu(window, bar.get())) bar.release();  // the window owns it now
}

// ---- Commands, as data ----
void ShowAboutPage(HWND window) {
    const HINSTANCE result = ShellExecuteW(window, L"open", kHomePage, nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(result) > 32) return;
    const std::wstring text = std::wstring(L"The page could not be opened in a browser.\n\n") + kHomePage;
    MessageBoxW(window, text.c_str(), kAppTitle, MB_OK | MB_ICONWARNING);
}

struct CommandSpec {
    int id;
    void (*run)(HWND window);
};
const CommandSpec kCommands[] = {
    {kIdMoveUpButton, [](HWND) { MoveSelection(-1); }},
    {kIdMoveDownButton, [](HWND) { MoveSelection(+1); }},
    {kIdRemoveButton, [](HWND) { RemoveSelection(); }},
    {kIdClearButton, [](HWND) { ClearList(); }},
    {kIdUndoButton, [](HWND window) { DoUndo(window); }},
    {kIdRenameButton, [](HWND window) { DoRename(window); }},
    {kIdAddFiles, [](HWND window) { AddFilesDialog(window); }},
    {kIdAddFolder, [](HWND window) { AddFolderDialog(window); }},
    {kIdClearList, [](HWND) { ClearList(); }},
    {kIdExit, [](HWND window) { DestroyWindow(window); }},
    {kIdMoveUp, [](HWND) { MoveSelection(-1); }},
    {kIdMoveDown, [](HWND) { MoveSelection(+1); }},
    {kIdRemoveSelected, [](HWND) { RemoveSelection(); }},
    {kIdSelectAll, [](HWND) { SelectAll(); }},
    {kIdSelectAllShortcut, [](HWND) { SelectAll(); }},
    {kIdAbout, [](HWND window) { ShowAboutPage(window); }},
    {kIdSortByName, [](HWND) { ApplySort(dezorur::SortKey::Name); }},
    {kIdSortByDate, [](HWND) { ApplySort(dezorur::SortKey::DateModified); }},
    {kIdSortBySize, [](HWND) { ApplySort(dezorur::SortKey::Size); }},
    {kIdSortByFolder, [](HWND) { ApplySort(dezorur::SortKey::Folder); }},
};

// A header click sorts by the clicked column; "#" and "New Name" are not sortable.
struct SortColumn {
    int column;
    dezorur::SortKey key;
};
constexpr SortColumn kSortColumns[] = {
    {1, dezorur::SortKey::Name},
    {3, dezorur::SortKey::DateModified},
    {4, dezorur::SortKey::Size},
    {5, dezorur::SortKey::Folder},
};

bool IsTemplateField(int id) { return id >= kIdTemplateEdit && id <= kIdDigitsEdit; }

// ---- Message handlers ----
LRESULT OnCreate(HWND window) {
    g_mainWindow = window;
    g_dpi = WindowDpi(window);
    CreateAppFont();
    BuildMenuBar(window);
    CreateControls(window);
    DragAcceptFiles(window, TRUE);
    LayoutControls(window);
    RefreshPreview();
    // Batches a crashed process left unfinished become logs before Undo Last looks for one.
    const std::wstring found = RecoveryStatusText(dezorur::RecoverInterruptedBatches(dezorur::DefaultUndoDirectory()));
    UpdateUndoButtonState();
    SetStatusMessage(found.empty() ? L"Drag files or folders here" : found);
    return 0;
}

LRESULT OnDestroy(HWND window) {
    KillTimer(window, kPreviewTimerId);
    ReleaseAppFont();
    PostQuitMessage(0);
    return 0;
}

LRESULT OnSize(HWND window) {
    if (g_statusBar != nullptr) LayoutControls(window);
    return 0;
}

LRESULT OnSetFocus() {
    if (g_list != nullptr) SetFocus(g_list);
    return 0;
}

LRESULT OnGetMinMaxInfo(MINMAXINFO& info) {
    info.ptMinTrackSize.x = Scale(kMinTrackWidth);
    info.ptMinTrackSize.y = Scale(kMinTrackHeight);
    return 0;
}

LRESULT OnCtlColorStatic(HDC dc) {
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT OnTimer(HWND window, WPARAM timerId) {
    if (timerId != kPreviewTimerId) return 0;
    KillTimer(window, kPreviewTimerId);
    g_previewPending = false;
    if (g_list != nullptr) RefreshPreview();
    return 0;
}

// Every edit of a template field (re)starts the one-shot preview timer, so typing rebuilds once per pause.
void StartPreviewTimer(HWND window) {
    if (g_list == nullptr) return;
    g_previewPending = true;
    SetTimer(window, kPreviewTimerId, kPreviewDelayMs, nullptr);
}

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (IsTemplateField(id) && HIWORD(wParam) == EN_CHANGE) {
        StartPreviewTimer(window);
        return 0;
    }
    for (const CommandSpec& command : kCommands) {
        if (command.id == id) {
            command.run(window);
            return 0;
        }
    }
    return DefWindowProcW(window, WM_COMMAND, wParam, lParam);
}

void OnListColumnClick(int column) {
    for (const SortColumn& sortColumn : kSortColumns) {
        if (sortColumn.column == column) ApplySort(sortColumn.key);
    }
}

LRESULT OnNotify(HWND window, WPARAM wParam, LPARAM lParam) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr || g_list == nullptr || header->hwndFrom != g_list) {
        return DefWindowProcW(window, WM_NOTIFY, wParam, lParam);
    }
    switch (header->code) {
    case LVN_KEYDOWN:
        if (reinterpret_cast<NMLVKEYDOWN*>(lParam)->wVKey == VK_DELETE) RemoveSelection();
        return 0;
    case LVN_COLUMNCLICK:
        OnListColumnClick(reinterpret_cast<NMLISTVIEW*>(lParam)->iSubItem);
        return 0;
    case LVN_ITEMCHANGED:
        if ((reinterpret_cast<NMLISTVIEW*>(lParam)->uChanged & LVIF_STATE) != 0 && !g_suspendUiUpdates) {
            UpdateUiState();
        }
        return 0;
    case NM_CUSTOMDRAW:
        return ListCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
    default:
        return DefWindowProcW(window, WM_NOTIFY, wParam, lParam);
    }
}

LRESULT OnContextMenu(HWND window, WPARAM wParam, LPARAM lParam) {
    if (g_list == nullptr || reinterpret_cast<HWND>(wParam) != g_list) {
        return DefWindowProcW(window, WM_CONTEXTMENU, wParam, lParam);
    }
    ShowListContextMenu(window, lParam);
    return 0;
}

// Collects the dropped paths in drop order; an item whose length or text cannot be read is skipped.
LRESULT OnDropFiles(HDROP drop) {
    std::vector<std::wstring> paths;
    {
        const DropHandle handle(drop);
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        paths.reserve(count);
        for (UINT index = 0; index < count; ++index) {
            const UINT length = DragQueryFileW(drop, index, nullptr, 0);
            if (length == 0) continue;
            std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
            if (DragQueryFileW(drop, index, buffer.data(), length + 1) == 0) continue;
            buffer.resize(buffer.find(L'\0'));
            paths.push_back(std::move(buffer));
        }
    }
    AddPathsToList(paths);
    return 0;
}

// ---- Start-up ----
void InitCommonControlsOnce() {
    static const bool initialised = [] {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof(controls);
        controls.dwICC = ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES;
        return InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)initialised;
}

// A second registration in the same process (a test creating the window again) is not a failure.
bool RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kWindowClassName;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

int ScreenDpi() {
    const WindowDc screen(nullptr);
    if (!screen) return 96;
    const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSX);
    return dpi < 1 ? 96 : dpi;
}

// Every argument after the program's own path is a file or folder to add.
std::vector<std::wstring> CommandLinePaths() {
    int count = 0;
    const UniqueArgv arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::wstring> paths;
    if (!arguments) return paths;
    for (int index = 1; index < count; ++index) paths.emplace_back(arguments.get()[index]);
    return paths;
}

int RunMessageLoop(HWND window, HACCEL accelerators) {
    MSG message{};
    for (;;) {
        const BOOL result = GetMessageW(&message, nullptr, 0, 0);
        if (result == 0 || result == -1) break;
        DispatchLoopMessage(window, accelerators, message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

HACCEL CreateAppAccelerators() {
    // The shortcut has a command id of its own: the system swallows an accelerator whose id belongs to a
    // grayed menu item, and "Select All" is grayed while the list is empty, yet Ctrl+A must still select
    // the text of a template field then.
    ACCEL selectAll{};
    selectAll.fVirt = FVIRTKEY | FCONTROL;
    selectAll.key = 'A';
    selectAll.cmd = kIdSelectAllShortcut;
    return CreateAcceleratorTableW(&selectAll, 1);
}

void DispatchLoopMessage(HWND window, HACCEL accelerators, MSG& message) {
    // The accelerator comes first, so Ctrl+A selects all even while an edit field has the focus.
    if (accelerators != nullptr && TranslateAcceleratorW(window, accelerators, &message)) return;
    // The dialog manager gives Tab movement; Alt keys skip it so that mnemonics reach the menu bar.
    if (message.message != WM_SYSKEYDOWN && message.message != WM_SYSCHAR && IsDialogMessageW(window, &message)) {
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

HWND CreateMainWindow(HINSTANCE instance, int showCommand) {
    g_instance = instance;
    InitCommonControlsOnce();
    if (!RegisterMainWindowClass(instance)) return nullptr;

    const int screenDpi = ScreenDpi();
    const int width = MulDiv(kBaseWidth, screenDpi, 96);
    const int height = MulDiv(kBaseHeight, screenDpi, 96);
    const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    HWND window = CreateWindowExW(WS_EX_ACCEPTFILES, kWindowClassName, kAppTitle, WS_OVERLAPPEDWINDOW, x, y, width,
                                  height, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return nullptr;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return window;
}

int RunApplication(HINSTANCE instance, int showCommand) {
    g_instance = instance;
    InitCommonControlsOnce();
    const OleScope ole;
    HWND window = CreateMainWindow(instance, showCommand);
    if (window == nullptr) return 0;

    const std::vector<std::wstring> paths = CommandLinePaths();
    if (!paths.empty()) AddPathsToList(paths);

    const UniqueAcceleratorTable accelerators(CreateAppAccelerators());
    return RunMessageLoop(window, accelerators.get());
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: return OnCreate(window);
    case WM_DESTROY: return OnDestroy(window);
    case WM_SIZE: return OnSize(window);
    case WM_SETFOCUS: return OnSetFocus();
    case WM_GETMINMAXINFO: return OnGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
    case WM_CTLCOLORSTATIC: return OnCtlColorStatic(reinterpret_cast<HDC>(wParam));
    case WM_TIMER: return OnTimer(window, wParam);
    case WM_COMMAND: return OnCommand(window, wParam, lParam);
    case WM_NOTIFY: return OnNotify(window, wParam, lParam);
    case WM_CONTEXTMENU: return OnContextMenu(window, wParam, lParam);
    case WM_DROPFILES: return OnDropFiles(reinterpret_cast<HDROP>(wParam));
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

void SetStatusMessage(const std::wstring& text) {
    g_statusMessage = text;
    if (g_statusBar != nullptr) {
        SendMessageW(g_statusBar, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(g_statusMessage.c_str()));
    }
}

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

}  // namespace app
