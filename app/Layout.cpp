// The window's DPI and font, the creation of its child controls, and their placement for a client size.
#include "DezorurApp.h"

#include "CommandTable.h"
#include "ListColumns.h"
#include "Win32Handles.h"
#include "WindowParts.h"

#include <algorithm>
#include <string>

namespace app {
namespace {

// Sizes in pixels at 96 DPI; every use scales them to g_dpi.
constexpr int kMargin = 10;
constexpr int kGap = 6;
constexpr int kRowHeight = 23;
constexpr int kTemplateLabelWidth = 66;
constexpr int kNumberLabelWidth = 44;
constexpr int kNumberEditWidth = 66;
constexpr int kGroupGap = 18;
constexpr int kLabelDrop = 4;
constexpr int kTokensDrop = 3;
constexpr int kMinEditWidth = 60;
constexpr int kSmallButtonWidth = 86;
constexpr int kLargeButtonWidth = 100;
constexpr int kButtonHeight = 26;
constexpr int kMinListWidth = 120;
constexpr int kMinListHeight = 60;
constexpr int kStatusPartWidth = 230;
constexpr int kStatusSlack = 80;
constexpr int kScrollBarReserve = 24;
constexpr int kMinFlexibleWidth = 210;

constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_NOPREFIX;
constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// The font made by CreateAppFont, when it is ours to delete (not the stock font).
UniqueFont g_ownedFont;

// Creates a child at zero size, because LayoutControls places every control later, and passes the
// id through the HMENU parameter as Win32 does for child windows. It applies g_font only when
// creation succeeded, so a null result gets no message.
HWND CreateChild(HWND parent, DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style, int id) {
    HWND control = CreateWindowExW(exStyle, className, text, style, 0, 0, 0, 0, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), g_instance, nullptr);
    if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), TRUE);
    return control;
}

// Skips null handles, so layout still runs when some control failed to be created.
void Place(HWND control, int x, int y, int width, int height) {
    if (control != nullptr) MoveWindow(control, x, y, width, height, TRUE);
}

}  // namespace

// Looks up GetDpiForWindow once and keeps the pointer in statics for later calls. A 0 from it
// falls through to the window DC's LOGPIXELSX, and 96 is the last resort, so the result is always
// positive.
int WindowDpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static bool resolved = false;
    static GetDpiForWindowFunction getDpiForWindow = nullptr;
    if (!resolved) {
        resolved = true;
        // Windows 10 1607 and later; older systems fall back to the DC's DPI.
        if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
            getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
                reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetDpiForWindow")));
        }
    }
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) return static_cast<int>(dpi);
    }
    const WindowDc dc(window);
    if (dc) {
        if (const int dpi = GetDeviceCaps(dc.Get(), LOGPIXELSX); dpi > 0) return dpi;
    }
    return 96;
}

// Takes the system message font, or the stock GUI font's LOGFONT when the metrics call fails, and
// rescales its height from the screen DPI to g_dpi. For example, an lfHeight of -12 at a 96-DPI
// screen becomes -18 for a window at 144. g_dpi must therefore be set before this runs.
void CreateAppFont() {
    LOGFONTW font{};
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        font = metrics.lfMessageFont;
    } else {
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    }

    int screenDpi = 96;
    if (const WindowDc screen(nullptr); screen) {
        if (const int dpi = GetDeviceCaps(screen.Get(), LOGPIXELSX); dpi > 0) screenDpi = dpi;
    }
    // The system font is sized for the screen; the window may sit on a screen of another DPI.
    if (g_dpi != screenDpi) font.lfHeight = MulDiv(font.lfHeight, g_dpi, screenDpi);

    g_ownedFont.Reset(CreateFontIndirectW(&font));
    // When CreateFontIndirectW fails, the stock font is used but never stored in g_ownedFont, so
    // g_font is not left null.
    g_font = g_ownedFont ? g_ownedFont.Get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Clears g_font together with the owned font, so no later code reads a handle that was let go.
void ReleaseAppFont() {
    g_ownedFont.Reset();
    g_font = nullptr;
}

HWND CreateLabel(HWND parent, const wchar_t* text) {
    return CreateChild(parent, 0, L"STATIC", text, kLabelStyle, 0);
}

HWND CreateEdit(HWND parent, int id, const wchar_t* text) {
    return CreateChild(parent, WS_EX_CLIENTEDGE, L"EDIT", text, kEditStyle, id);
}

HWND CreateButton(HWND parent, int id, const wchar_t* text) {
    return CreateChild(parent, 0, L"BUTTON", text, kButtonStyle, id);
}

// Creates controls from a table, in order. Edits start with the current g_options values, so those
// must be set first. The CommandButtons row has no handle of its own because CreateCommandButtons
// makes and stores every button itself.
void CreateControls(HWND window) {
    enum class Kind { Label, Edit, FileList, CommandButtons, StatusBar };
    struct ControlSpec {
        HWND* handle;
        Kind kind;
        int id;
        std::wstring text;
    };
    // Creation order is the Tab order.
    const ControlSpec controls[] = {
        {&g_templateLabel, Kind::Label, 0, L"Template:"},
        {&g_templateEdit, Kind::Edit, kIdTemplateEdit, g_options.pattern},
        {&g_tokensLabel, Kind::Label, 0, L"Tokens:   <n> number      <name> original name      <ext> extension"},
        {&g_startLabel, Kind::Label, 0, L"Start:"},
        {&g_startEdit, Kind::Edit, kIdStartEdit, std::to_wstring(g_options.start)},
        {&g_stepLabel, Kind::Label, 0, L"Step:"},
        {&g_stepEdit, Kind::Edit, kIdStepEdit, std::to_wstring(g_options.step)},
        {&g_digitsLabel, Kind::Label, 0, L"Digits:"},
        {&g_digitsEdit, Kind::Edit, kIdDigitsEdit, std::to_wstring(g_options.digits)},
        {&g_list, Kind::FileList, kIdList, L""},
        {nullptr, Kind::CommandButtons, 0, L""},
        {&g_statusBar, Kind::StatusBar, kIdStatusBar, L""},
    };
    for (const ControlSpec& control : controls) {
        switch (control.kind) {
        case Kind::Label: *control.handle = CreateLabel(window, control.text.c_str()); break;
        case Kind::Edit: *control.handle = CreateEdit(window, control.id, control.text.c_str()); break;
        case Kind::FileList: *control.handle = CreateFileList(window); break;
        case Kind::CommandButtons: CreateCommandButtons(window); break;
        case Kind::StatusBar:
            *control.handle = CreateChild(window, 0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                                          control.id);
            break;
        }
    }
}

// Places every control for the current client size, working from the top rows down to the buttons
// above the status bar. Child positions depend on the status bar's height and the list's width, so
// the status bar and list are sized before the buttons and columns.
void LayoutControls(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return;  // minimised

    // The status bar docks itself along the bottom edge when told the parent changed size.
    int statusHeight = 0;
    // The status bar comes first because its height sets where the button row sits.
    if (g_statusBar != nullptr) {
        SendMessageW(g_statusBar, WM_SIZE, 0, 0);
        RECT statusRect{};
        GetWindowRect(g_statusBar, &statusRect);
        statusHeight = statusRect.bottom - statusRect.top;
        // At 96 DPI a 300-pixel-wide window gives 300 - 80 = 220, which is below 230, so the first
        // part ends at 150. Wider windows keep the first part at 230.
        const int partEdge = width - Scale(kStatusSlack) < Scale(kStatusPartWidth) ? width / 2 : Scale(kStatusPartWidth);
        // The -1 stretches the second part to the right edge.
        const int parts[2] = {partEdge, -1};
        SendMessageW(g_statusBar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    }

    const int margin = Scale(kMargin);
    const int gap = Scale(kGap);
    const int row = Scale(kRowHeight);
    const int inner = width - 2 * margin;
    const int labelDrop = Scale(kLabelDrop);

    const int templateLabelWidth = Scale(kTemplateLabelWidth);
    // On a narrow window the edit keeps its minimum width and runs past the right margin rather
    // than shrinking further.
    const int editWidth = std::max(inner - templateLabelWidth, Scale(kMinEditWidth));
    Place(g_templateLabel, margin, margin + labelDrop, templateLabelWidth, row);
    Place(g_templateEdit, margin + templateLabelWidth, margin, editWidth, row);

    // Each row starts one row height plus one gap below the last. At 96 DPI the rows fall at y =
    // 10, 39 and 68, and the list starts at 97.
    const int row2 = margin + gap + row;
    Place(g_tokensLabel, margin + templateLabelWidth, row2 + Scale(kTokensDrop), editWidth, row);

    const int row3 = margin + 2 * (gap + row);
    const int numberLabelWidth = Scale(kNumberLabelWidth);
    const int numberEditWidth = Scale(kNumberEditWidth);
    // At 96 DPI a group is 44 + 66 + 18 = 128 wide, so Start, Step and Digits begin at x = 10, 138
    // and 266.
    const int groupWidth = numberLabelWidth + numberEditWidth + Scale(kGroupGap);
    const struct { HWND label; HWND edit; } numberGroups[] = {
        {g_startLabel, g_startEdit}, {g_stepLabel, g_stepEdit}, {g_digitsLabel, g_digitsEdit}};
    int groupX = margin;
    for (const auto& group : numberGroups) {
        Place(group.label, groupX, row3 + labelDrop, numberLabelWidth, row);
        Place(group.edit, groupX + numberLabelWidth, row3, numberEditWidth, row);
        groupX += groupWidth;
    }

    const int buttonHeight = Scale(kButtonHeight);
    // The button row is measured up from the bottom: above the status bar, with one margin below
    // it.
    const int buttonTop = height - statusHeight - margin - buttonHeight;
    const int listTop = margin + 3 * (gap + row);
    const int listWidth = std::max(inner, Scale(kMinListWidth));
    // The list fills the space between the number row and the buttons, less one gap. On a short
    // window the minimum height wins, even if the list then reaches past the button row.
    Place(g_list, margin, listTop, listWidth, std::max(buttonTop - gap - listTop, Scale(kMinListHeight)));

    // The command buttons: the left group from the left edge, the right group ending at the right edge.
    const int smallWidth = Scale(kSmallButtonWidth);
    const int largeWidth = Scale(kLargeButtonWidth);
    int rightCount = 0;
    // The right group is counted from the command table, so the group's start can be worked out
    // before any button is placed.
    for (const CommandSpec& command : Commands()) rightCount += command.button.group == ButtonGroup::Right ? 1 : 0;
    int leftX = margin;
    // The start is chosen so the last right button ends exactly at the right margin. With two
    // right buttons and an inner width of 580 at 96 DPI, it is 10 + 580 - 200 - 6 = 384, so the
    // buttons sit at 384 and 490 and end at 590.
    int rightX = margin + inner - rightCount * largeWidth - (rightCount - 1) * gap;
    for (const CommandSpec& command : Commands()) {
        switch (command.button.group) {
        // Commands without a button have no place in either group.
        case ButtonGroup::None: break;
        case ButtonGroup::Left:
            Place(*command.button.handle, leftX, buttonTop, smallWidth, buttonHeight);
            leftX += smallWidth + gap;
            break;
        case ButtonGroup::Right:
            Place(*command.button.handle, rightX, buttonTop, largeWidth, buttonHeight);
            rightX += largeWidth + gap;
            break;
        }
    }

    // g_columnWidthsAdjusted is set by ListSubclassProc once the user ends a divider drag, after
    // which resizing the window no longer changes the columns.
    if (g_columnWidthsAdjusted || g_list == nullptr) return;  // the user's own widths stay
    // Fixed columns keep their width; the shared ones divide what is left, the last taking the rest.
    int fixedWidth = 0;
    int lastShared = -1;
    // With the present table the fixed columns (#, Date Modified, Size) add up to 254 at 96 DPI,
    // and Folder is the last shared column.
    for (int column = 0; column < kColumnCount; ++column) {
        if (kColumns[column].share == 0) fixedWidth += Scale(kColumns[column].width);
        else lastShared = column;
    }
    // The scroll bar reserve is taken off first, and the shared columns never get less than the
    // minimum in total, even if the list must then scroll sideways.
    const int flexible = std::max(listWidth - Scale(kScrollBarReserve) - fixedWidth, Scale(kMinFlexibleWidth));
    int unshared = flexible;
    for (int column = 0; column < kColumnCount; ++column) {
        const ColumnSpec& spec = kColumns[column];
        int columnWidth = Scale(spec.width);
        if (column == lastShared) {
            // The last shared column takes what the others left, so rounding never leaves a gap.
            // For example, with a flexible width of 502, Current Name gets 170 and New Name 180,
            // and Folder receives the remaining 152.
            columnWidth = unshared;
        } else if (spec.share != 0) {
            columnWidth = flexible * spec.share / 100;
            unshared -= columnWidth;
        }
        // The width sits in the low word of the LPARAM.
        SendMessageW(g_list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(columnWidth, 0));
    }
}

}  // namespace app
