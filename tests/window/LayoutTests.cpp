// Where the controls go for a client size, at 96 DPI and at 144 DPI, the status bar's parts and the
// automatic column widths, which stop following the window once the user has dragged a divider.
#include "WindowFixture.h"

#include <optional>

namespace dezorur::test {
namespace {

struct Box {
    int x, y, width, height;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << "(" << box.x << ", " << box.y << ") " << box.width << " x " << box.height;
}

Box BoxOf(HWND control) {
    const RECT rect = ChildRect(control);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

int StatusBarHeight() {
    RECT rect{};
    GetWindowRect(app::g_statusBar, &rect);
    return rect.bottom - rect.top;
}

std::vector<int> StatusParts() {
    int parts[4] = {};
    const int count = static_cast<int>(SendMessageW(app::g_statusBar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(parts)));
    return std::vector<int>(parts, parts + count);
}

// Every control's rectangle for client size width x height at the window's DPI, from the layout rules
// written out with their constants (S scales a 96-DPI size).
struct Expected {
    HWND* control;
    Box box;
};
std::vector<Expected> ExpectedLayout(int width, int height, int statusHeight) {
    using namespace app;
    const auto S = [](int size) { return MulDiv(size, g_dpi, 96); };
    const int m = S(10), g = S(6), r = S(23), inner = width - 2 * m;
    const int editWidth = std::max(inner - S(66), S(60));
    const int y3 = m + 2 * (g + r);
    const int xs = m + S(44) + S(66) + S(18);
    const int xd = xs + S(44) + S(66) + S(18);
    const int by = height - statusHeight - m - S(26);
    const int top = m + 3 * (g + r);
    const int renameX = m + inner - S(100);
    return {
        {&g_templateLabel, {m, m + S(4), S(66), r}},
        {&g_templateEdit, {m + S(66), m, editWidth, r}},
        {&g_tokensLabel, {m + S(66), m + g + r + S(3), editWidth, r}},
        {&g_startLabel, {m, y3 + S(4), S(44), r}},
        {&g_startEdit, {m + S(44), y3, S(66), r}},
        {&g_stepLabel, {xs, y3 + S(4), S(44), r}},
        {&g_stepEdit, {xs + S(44), y3, S(66), r}},
        {&g_digitsLabel, {xd, y3 + S(4), S(44), r}},
        {&g_digitsEdit, {xd + S(44), y3, S(66), r}},
        {&g_list, {m, top, std::max(inner, S(120)), std::max(by - g - top, S(60))}},
        {&g_moveUpButton, {m, by, S(86), S(26)}},
        {&g_moveDownButton, {m + (S(86) + g), by, S(86), S(26)}},
        {&g_removeButton, {m + 2 * (S(86) + g), by, S(86), S(26)}},
        {&g_clearButton, {m + 3 * (S(86) + g), by, S(86), S(26)}},
        {&g_undoButton, {renameX - (g + S(100)), by, S(100), S(26)}},
        {&g_renameButton, {renameX, by, S(100), S(26)}},
    };
}

void ExpectLayoutFor(int width, int height) {
    for (const Expected& expected : ExpectedLayout(width, height, StatusBarHeight())) {
        EXPECT_EQ(BoxOf(*expected.control), expected.box) << "control " << Narrow(WindowText(*expected.control))
                                                            << " id " << GetDlgCtrlID(*expected.control);
    }
}

class LayoutTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_EQ(app::g_dpi, 96) << "these tests expect the prefix's default 96 DPI";
    }
};

TEST_F(LayoutTest, ControlsAt96DpiForA884By502ClientArea) {
    SetClientSize(884, 502);
    RECT client{};
    GetClientRect(Window(), &client);
    ASSERT_EQ(client.right, 884);
    ASSERT_EQ(client.bottom, 502);
    // The figures a reader can check by hand.
    EXPECT_EQ(BoxOf(app::g_templateEdit), (Box{76, 10, 798, 23}));
    EXPECT_EQ(BoxOf(app::g_list).x, 10);
    EXPECT_EQ(BoxOf(app::g_list).y, 97);
    EXPECT_EQ(BoxOf(app::g_list).width, 864);
    EXPECT_EQ(ChildRect(app::g_renameButton).right, 874);
    ExpectLayoutFor(884, 502);
    // The status bar docks along the bottom edge, full width.
    const RECT status = ChildRect(app::g_statusBar);
    EXPECT_EQ(status.bottom, 502);
    EXPECT_EQ(status.left, 0);
    EXPECT_EQ(status.right, 884);
    EXPECT_EQ(StatusParts(), (std::vector<int>{230, -1}));
    EXPECT_EQ(ColumnWidths(), (std::vector<int>{44, 199, 210, 126, 84, 177}));
}

// Lifts the window's minimum size for a scope, so that narrow client areas can be laid out for real.
class NoMinimumSize {
public:
    explicit NoMinimumSize(HWND window) : window_(window) { SetWindowSubclass(window_, Proc, 77, 0); }
    ~NoMinimumSize() { RemoveWindowSubclass(window_, Proc, 77); }
    NoMinimumSize(const NoMinimumSize&) = delete;
    NoMinimumSize& operator=(const NoMinimumSize&) = delete;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
        const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
        if (message == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {1, 1};
        return result;
    }
    HWND window_;
};

TEST_F(LayoutTest, LayoutFollowsTheClientSize) {
    const NoMinimumSize noMinimum(Window());
    struct Row {
        int width, height;
        std::vector<int> parts;
        std::vector<int> columns;
    };
    const Row rows[] = {
        // Wide: the flexible columns share 34, 36 and 30 percent of the room.
        {1200, 700, {230, -1}, {44, 306, 324, 126, 84, 272}},
        {640, 400, {230, -1}, {44, 116, 123, 126, 84, 103}},
        // Where the first part would leave less than 80 pixels, the status bar splits in half;
        // the flexible columns keep their least total width of 210.
        {310, 420, {230, -1}, {44, 71, 75, 126, 84, 64}},
        {309, 420, {154, -1}, {44, 71, 75, 126, 84, 64}},
        {300, 420, {150, -1}, {44, 71, 75, 126, 84, 64}},
        // Tiny: the template edit, the list width and the list height stop at their least sizes.
        {120, 150, {60, -1}, {44, 71, 75, 126, 84, 64}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "client " << row.width << " x " << row.height);
        SetClientSize(row.width, row.height);
        RECT client{};
        GetClientRect(Window(), &client);
        ASSERT_EQ(client.right, row.width);
        ASSERT_EQ(client.bottom, row.height);
        ExpectLayoutFor(row.width, row.height);
        EXPECT_EQ(StatusParts(), row.parts);
        EXPECT_EQ(ColumnWidths(), row.columns);
    }
    EXPECT_EQ(BoxOf(app::g_templateEdit).width, 60);
    EXPECT_EQ(BoxOf(app::g_list).width, 120);
    EXPECT_EQ(BoxOf(app::g_list).height, 60);
}

TEST_F(LayoutTest, MinimisingMovesNothingAndRestoringLaysOutAgain) {
    SetClientSize(884, 502);
    const Box listBefore = BoxOf(app::g_list);
    ShowWindow(Window(), SW_MINIMIZE);
    PumpMessages(50);
    RECT client{};
    GetClientRect(Window(), &client);
    EXPECT_TRUE(IsIconic(Window()));
    EXPECT_TRUE(IsRectEmpty(&client)) << "a minimised window has no client area";
    EXPECT_EQ(BoxOf(app::g_list), listBefore);
    ShowWindow(Window(), SW_RESTORE);
    PumpMessages(50);
    SetClientSize(900, 520);
    ExpectLayoutFor(900, 520);
}

// Drags the divider at the right edge of `column` by `delta` pixels with the mouse messages the
// header receives from a real drag.
void DragDivider(int column, int delta) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(app::g_list, LVM_GETHEADER, 0, 0));
    RECT item{};
    SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    const int x = item.right - 1;
    const int y = (item.top + item.bottom) / 2;
    SendMessageW(header, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + delta / 2, y));
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + delta, y));
    SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(x + delta, y));
}

TEST_F(LayoutTest, AfterADividerDragTheColumnsNoLongerFollowTheWindow) {
    SetClientSize(884, 502);
    ASSERT_EQ(ColumnWidths(), (std::vector<int>{44, 199, 210, 126, 84, 177}));
    DragDivider(1, 40);
    ASSERT_TRUE(app::g_columnWidthsAdjusted) << "the end of the drag was not seen";
    const std::vector<int> dragged = ColumnWidths();
    EXPECT_EQ(dragged[1], 239);
    SetClientSize(1100, 600);
    EXPECT_EQ(ColumnWidths(), dragged);
    EXPECT_EQ(BoxOf(app::g_list).width, 1080) << "the controls still follow the window";
}

TEST_F(LayoutTest, OnlyTheEndOfADividerDragKeepsTheUsersWidths) {
    struct Row {
        const char* name;
        UINT code;
        bool keepsWidths;
    };
    const Row rows[] = {
        {"HDN_ENDTRACKW", HDN_ENDTRACKW, true},
        {"HDN_ENDTRACKA", HDN_ENDTRACKA, true},
        {"HDN_DIVIDERDBLCLICKW (auto-fit)", HDN_DIVIDERDBLCLICKW, false},
        {"HDN_ITEMCHANGEDW", HDN_ITEMCHANGEDW, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app::g_columnWidthsAdjusted = false;
        SetClientSize(884, 502);
        SendMessageW(app::g_list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(150, 0));
        HWND header = reinterpret_cast<HWND>(SendMessageW(app::g_list, LVM_GETHEADER, 0, 0));
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        item.cxy = 150;
        NMHEADERW notice{};
        notice.hdr.hwndFrom = header;
        notice.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(header));
        notice.hdr.code = row.code;
        notice.iItem = 1;
        notice.pitem = &item;
        SendMessageW(app::g_list, WM_NOTIFY, notice.hdr.idFrom, reinterpret_cast<LPARAM>(&notice));
        EXPECT_EQ(app::g_columnWidthsAdjusted, row.keepsWidths);
        SetClientSize(1000, 560);
        const int expected = row.keepsWidths ? 150 : (980 - 24 - 44 - 126 - 84) * 34 / 100;
        EXPECT_EQ(ColumnWidths()[1], expected);
    }
}

TEST_F(LayoutTest, FontIsTheMessageFontRescaledToTheWindowDpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
    LOGFONTW font{};
    ASSERT_NE(GetObjectW(app::g_font, sizeof(font), &font), 0);
    EXPECT_EQ(font.lfHeight, metrics.lfMessageFont.lfHeight);
    EXPECT_EQ(std::wstring(font.lfFaceName), std::wstring(metrics.lfMessageFont.lfFaceName));

    // A window on a screen of twice the DPI gets a font twice as tall.
    HFONT windowFont = app::g_font;
    app::g_dpi = 192;
    app::CreateAppFont();
    LOGFONTW scaled{};
    ASSERT_NE(GetObjectW(app::g_font, sizeof(scaled), &scaled), 0);
    EXPECT_EQ(scaled.lfHeight, MulDiv(metrics.lfMessageFont.lfHeight, 192, 96));
    EXPECT_NE(app::g_font, windowFont);
    app::g_dpi = 96;
}

TEST_F(LayoutTest, StartsCentredAt900By560) {
    ShowWindow(Window(), SW_SHOWNORMAL);
    RECT rect{};
    GetWindowRect(Window(), &rect);
    EXPECT_EQ(rect.right - rect.left, 900);
    EXPECT_EQ(rect.bottom - rect.top, 560);
    EXPECT_EQ(rect.left, std::max(0, (GetSystemMetrics(SM_CXSCREEN) - 900) / 2));
    EXPECT_EQ(rect.top, std::max(0, (GetSystemMetrics(SM_CYSCREEN) - 560) / 2));
}

// ---- 144 DPI ----
// The system DPI is read once when a process starts, so the 144-DPI checks run in a child process of
// this program, started while the prefix's LogPixels says 144 (the value Wine reads for the screen DPI).

constexpr wchar_t kChildVariable[] = L"DEZORUR_LAYOUT_144_DPI_CHILD";

bool IsHighDpiChild() { return GetEnvironmentVariableW(kChildVariable, nullptr, 0) != 0; }

// Sets HKCU\Control Panel\Desktop\LogPixels for a scope and puts the old value back.
class ScopedLogPixels {
public:
    explicit ScopedLogPixels(DWORD dpi) {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                            nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        DWORD value = 0, size = sizeof(value), type = 0;
        if (RegQueryValueExW(key_, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
            type == REG_DWORD) {
            previous_ = value;
        }
        set_ = RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi)) ==
               ERROR_SUCCESS;
    }
    ~ScopedLogPixels() {
        if (key_ == nullptr) return;
        if (previous_) {
            const DWORD value = *previous_;
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        } else {
            RegDeleteValueW(key_, L"LogPixels");
        }
        RegCloseKey(key_);
    }
    ScopedLogPixels(const ScopedLogPixels&) = delete;
    ScopedLogPixels& operator=(const ScopedLogPixels&) = delete;
    bool IsSet() const { return set_; }

private:
    HKEY key_ = nullptr;
    std::optional<DWORD> previous_;
    bool set_ = false;
};

// Runs this program again with a gtest filter and the child variable; returns its exit code.
DWORD RunSelf(const std::wstring& filter) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + filter;
    const ScopedEnvironmentVariable child(kChildVariable, L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    fflush(stdout);
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return 0xFFFFFFFF;
    }
    WaitForSingleObject(process.hProcess, 120000);
    DWORD exitCode = 0xFFFFFFFE;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

TEST(LayoutAt144Dpi, ChildProcessChecksEveryScaledMeasure) {
    if (IsHighDpiChild()) GTEST_SKIP() << "this is the child";
    DWORD exitCode = 0;
    {
        const ScopedLogPixels dpi(144);
        ASSERT_TRUE(dpi.IsSet());
        exitCode = RunSelf(L"HighDpiChild.*");
    }
    EXPECT_EQ(exitCode, 0u) << "the 144-DPI checks failed in the child process (its output is above)";
}

class HighDpiChild : public WindowFixture {
protected:
    void SetUp() override {
        if (!IsHighDpiChild()) GTEST_SKIP() << "runs only in the child that LayoutAt144Dpi starts";
        WindowFixture::SetUp();
    }
};

TEST_F(HighDpiChild, WindowMeasuresItsDpiAndScalesItsSizes) {
    ASSERT_EQ(app::g_dpi, 144) << "Wine did not take LogPixels = 144 for the screen";
    MINMAXINFO info{};
    SendMessageW(Window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // 900 x 560 scaled to 1350 x 840, centred; a screen narrower than that keeps the window at x = 0 and
    // the system holds it to the largest size the screen allows.
    RECT rect{};
    GetWindowRect(Window(), &rect);
    EXPECT_EQ(rect.right - rect.left, std::min(1350, GetSystemMetrics(SM_CXMAXTRACK)));
    EXPECT_EQ(rect.bottom - rect.top, std::min(840, GetSystemMetrics(SM_CYMAXTRACK)));
    EXPECT_EQ(rect.left, std::max(0, (GetSystemMetrics(SM_CXSCREEN) - 1350) / 2));
    EXPECT_EQ(rect.top, std::max(0, (GetSystemMetrics(SM_CYSCREEN) - 840) / 2));
    EXPECT_EQ(info.ptMinTrackSize.x, 930);
    EXPECT_EQ(info.ptMinTrackSize.y, 540);
}

TEST_F(HighDpiChild, LayoutScalesEveryConstant) {
    ASSERT_EQ(app::g_dpi, 144);
    SetClientSize(1200, 700);
    RECT client{};
    GetClientRect(Window(), &client);
    ASSERT_EQ(client.right, 1200);
    ASSERT_EQ(client.bottom, 700);
    // Margin 15, row height 35 (34.5 rounded away from zero), template label 99, button height 39.
    EXPECT_EQ(BoxOf(app::g_templateEdit), (Box{114, 15, 1071, 35}));
    EXPECT_EQ(BoxOf(app::g_list).y, 15 + 3 * (9 + 35));
    EXPECT_EQ(BoxOf(app::g_renameButton).height, 39);
    EXPECT_EQ(ChildRect(app::g_renameButton).right, 1185);
    ExpectLayoutFor(1200, 700);
    EXPECT_EQ(StatusParts(), (std::vector<int>{345, -1}));
    EXPECT_EQ(ColumnWidths(), (std::vector<int>{66, 256, 271, 189, 126, 226}));
}

}  // namespace
}  // namespace dezorur::test
