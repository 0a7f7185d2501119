// Drives the running "Tamberly File Dezorur.exe" for scripts/screenshots.sh, one step per call, with
// window messages only (the script takes the pictures, and drags a column's edge with the real X mouse, from
// the X side between the steps):
//
// ScreenshotDriver template <text>    types the text into the template field (the preview follows)
// ScreenshotDriver press <id>         presses the button with that command id (1012 Rename, 1011 Undo Last)
//                                     once it is enabled
// ScreenshotDriver wait-box           waits until the program shows a message box
// ScreenshotDriver answer-box         answers the message box with OK and waits until it is gone
// ScreenshotDriver wait-summary <text> waits until the status bar's summary (its left part) reads so
// ScreenshotDriver header-edge <column> prints "x y width": the screen point of the divider right of that
//                                     column's header (0 is "#"), where a user drags to widen it, and its width
// ScreenshotDriver wait-column-width <column> <pixels>
//                                     waits until that column is so wide (within 2 pixels)
// ScreenshotDriver repaint            has the whole window painted again
// Exit code 0 when the step was done; 1 with the reason on stderr.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr wchar_t kWindowClass[] = L"TamberlyVizaVaduzizWindow";
constexpr wchar_t kTitle[] = L"Tamberly File Dezorur";
constexpr int kTemplateEditId = 1001;
constexpr int kListId = 1005;
constexpr int kStatusBarId = 1006;
constexpr DWORD kTimeoutMs = 20000;

HWND MainWindow() { return FindWindowW(kWindowClass, kTitle); }

// The program's visible message box: a dialog of the program's process with the program's caption.
HWND MessageBoxOfProgram(HWND main) {
    DWORD program = 0;
    GetWindowThreadProcessId(main, &program);
    HWND box = nullptr;
    while ((box = FindWindowExW(nullptr, box, L"#32770", kTitle)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(box, &owner);
        if (owner == program && IsWindowVisible(box)) return box;
    }
    return nullptr;
}

template <typename Ready>
bool WaitFor(Ready ready) {
    for (const ULONGLONG end = GetTickCount64() + kTimeoutMs; GetTickCount64() < end; Sleep(50)) {
        if (ready()) return true;
    }
    return false;
}

int Fail(const char* what) {
    std::fprintf(stderr, "ScreenshotDriver: %s\n", what);
    return 1;
}

int ColumnWidth(HWND list, int column) {
    return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

// Prints where the divider right of the column's header is on the screen, and the column's width. The
// header's own item rectangles cannot be asked for from another process (the message carries a pointer),
// so the divider is found from the widths of the columns up to it; the list is not scrolled sideways.
int PrintHeaderEdge(HWND main, int column) {
    HWND list = GetDlgItem(main, kListId);
    HWND header = list != nullptr ? reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)) : nullptr;
    RECT headerRect{};
    if (header == nullptr || !GetWindowRect(header, &headerRect)) return Fail("the list has no header");
    if (column < 0 || column >= static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0))) {
        return Fail("the list has no such column");
    }
    int right = 0;
    for (int index = 0; index <= column; ++index) right += ColumnWidth(list, index);
    std::printf("%ld %ld %d\n", headerRect.left + right - 1, (headerRect.top + headerRect.bottom) / 2,
                ColumnWidth(list, column));
    return 0;
}

int WaitForColumnWidth(HWND main, int column, int expected) {
    HWND list = GetDlgItem(main, kListId);
    int width = 0;
    if (WaitFor([&] { return std::abs((width = ColumnWidth(list, column)) - expected) <= 2; })) return 0;
    std::fprintf(stderr, "ScreenshotDriver: the column is %d pixels wide, expected %d\n", width, expected);
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring step = argc > 1 ? argv[1] : L"";
    HWND main = nullptr;
    if (!WaitFor([&] { return (main = MainWindow()) != nullptr; })) return Fail("the program's window is not there");
    if (step == L"template" && argc == 3) {
        // WM_SETTEXT makes a single-line edit send EN_CHANGE, as typing does.
        SendMessageW(GetDlgItem(main, kTemplateEditId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]));
        return 0;
    }
    if (step == L"press" && argc == 3) {
        const int id = _wtoi(argv[2]);
        HWND button = GetDlgItem(main, id);
        // The command before (a rename behind a box that is still closing) may not have enabled it yet.
        if (button == nullptr || !WaitFor([&] { return IsWindowEnabled(button) != FALSE; })) {
            return Fail("the button is not there or not enabled");
        }
        // Posted: the command shows a modal box, and this call must not wait for it.
        PostMessageW(main, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return 0;
    }
    if (step == L"wait-box" && argc == 2) {
        return WaitFor([&] { return MessageBoxOfProgram(main) != nullptr; }) ? 0 : Fail("no message box appeared");
    }
    if (step == L"answer-box" && argc == 2) {
        HWND box = MessageBoxOfProgram(main);
        if (box == nullptr) return Fail("there is no message box to answer");
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return WaitFor([&] { return MessageBoxOfProgram(main) == nullptr; }) ? 0 : Fail("the message box stayed");
    }
    if (step == L"wait-summary" && argc == 3) {
        // A status bar answers WM_GETTEXT with its first part, the preview's summary.
        HWND statusBar = GetDlgItem(main, kStatusBarId);
        const std::wstring expected = argv[2];
        const bool shown = WaitFor([&] {
            wchar_t text[256] = {};
            SendMessageTimeoutW(statusBar, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 1000,
                                nullptr);
            return expected == text;
        });
        return shown ? 0 : Fail("the status bar's summary did not come");
    }
    if (step == L"header-edge" && argc == 3) return PrintHeaderEdge(main, _wtoi(argv[2]));
    if (step == L"wait-column-width" && argc == 4) return WaitForColumnWidth(main, _wtoi(argv[2]), _wtoi(argv[3]));
    if (step == L"repaint" && argc == 2) {
        RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return 0;
    }
    return Fail("usage: ScreenshotDriver template <text> | press <id> | wait-box | answer-box | wait-summary <text> | "
                "header-edge <column> | wait-column-width <column> <pixels> | repaint");
}
