// The main window: start-up, the message loop and the window procedure, which only routes each
// message to a handler.
#include "DezorurApp.h"
#include "DezorurResources.h"

#include "CommandTable.h"
#include "ListColumns.h"
#include "Win32Handles.h"
#include "WindowParts.h"

#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <utility>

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
bool g_batchWaiting = false;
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

bool IsTemplateField(int id) { return id >= kIdTemplateEdit && id <= kIdDigitsEdit; }

// What start-up recovery found: the box is shown once the window is up, and the status of the paths
// the program was started with keeps the short form.
RecoveryReport g_startupRecovery;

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
    const dezorur::RecoveryResult found = dezorur::RecoverInterruptedBatches(dezorur::DefaultUndoDirectory());
    g_batchWaiting = !found.waiting.empty() || !found.undecided.empty();
    g_startupRecovery = DescribeRecovery(found);
    UpdateUndoButtonState();
    SetStatusMessage(g_startupRecovery.status.empty() ? L"Drag files or folders here" : g_startupRecovery.status);
    // Posted, not shown here: a box inside WM_CREATE would open before the window does.
    if (g_startupRecovery.NeedsBox()) PostMessageW(window, kShowStartupRecoveryMessage, 0, 0);
    return 0;
}

LRESULT OnShowStartupRecovery(HWND window) {
    // Taken out before the box opens: the box is shown once, however often the message comes.
    const std::wstring text = std::exchange(g_startupRecovery.boxText, std::wstring());
    if (!text.empty()) MessageBoxW(window, text.c_str(), kAppTitle, MB_OK | MB_ICONWARNING);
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
    if (RunCommand(window, id)) return 0;
    return DefWindowProcW(window, WM_COMMAND, wParam, lParam);
}

// A header click sorts by the clicked column, when that column is sortable.
void OnListColumnClick(int column) {
    if (const std::optional<dezorur::SortKey> key = SortKeyOfColumn(column)) ApplySort(*key);
}

LRESULT OnNotify(HWND window, WPARAM wParam, LPARAM lParam) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr || g_list == nullptr || header->hwndFrom != g_list) {
        return DefWindowProcW(window, WM_NOTIFY, wParam, lParam);
    }
    switch (header->code) {
    case LVN_KEYDOWN:
        RunListKey(window, reinterpret_cast<NMLVKEYDOWN*>(lParam)->wVKey);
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
        const UniqueDrop handle(drop);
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

// The program icon at the size the system draws it (title bar and taskbar, Alt+Tab); the stock icon in a
// module without ours. Shared icons belong to the module: nothing to destroy.
HICON ProgramIcon(HINSTANCE instance, int widthMetric, int heightMetric) {
    HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(DEZORUR_ICON_ID), IMAGE_ICON, GetSystemMetrics(widthMetric),
                             GetSystemMetrics(heightMetric), LR_SHARED);
    return icon != nullptr ? static_cast<HICON>(icon) : LoadIconW(nullptr, IDI_APPLICATION);
}

// A second registration in the same process (a test creating the window again) is not a failure.
bool RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = ProgramIcon(instance, SM_CXICON, SM_CYICON);
    windowClass.hIconSm = ProgramIcon(instance, SM_CXSMICON, SM_CYSMICON);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kWindowClassName;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

int ScreenDpi() {
    const WindowDc screen(nullptr);
    if (!screen) return 96;
    const int dpi = GetDeviceCaps(screen.Get(), LOGPIXELSX);
    return dpi < 1 ? 96 : dpi;
}

// Every argument after the program's own path is a file or folder to add.
std::vector<std::wstring> CommandLinePaths() {
    int count = 0;
    const UniqueArgv arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::wstring> paths;
    if (!arguments) return paths;
    for (int index = 1; index < count; ++index) paths.emplace_back(arguments.Get()[index]);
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
    const int width = Scale(kBaseWidth, screenDpi);
    const int height = Scale(kBaseHeight, screenDpi);
    const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    HWND window = CreateWindowExW(WS_EX_ACCEPTFILES, kWindowClassName, kAppTitle, WS_OVERLAPPEDWINDOW, x, y, width,
                                  height, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return nullptr;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return window;
}

HWND StartMainWindow(HINSTANCE instance, int showCommand, const std::vector<std::wstring>& paths) {
    HWND window = CreateMainWindow(instance, showCommand);
    if (window == nullptr || paths.empty()) return window;
    AddPathsToList(paths);
    // "Added N files" would otherwise hide what recovery found.
    if (!g_startupRecovery.status.empty()) SetStatusMessage(g_statusMessage + L". " + g_startupRecovery.status);
    return window;
}

int RunApplication(HINSTANCE instance, int showCommand) {
    g_instance = instance;
    InitCommonControlsOnce();
    const OleScope ole;
    HWND window = StartMainWindow(instance, showCommand, CommandLinePaths());
    if (window == nullptr) return 0;

    const UniqueAcceleratorTable accelerators(CreateAppAccelerators());
    return RunMessageLoop(window, accelerators.Get());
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
    case kShowStartupRecoveryMessage: return OnShowStartupRecovery(window);
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace app
