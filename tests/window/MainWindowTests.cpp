// The main window as the user first meets it: class, title, menu bar, controls, start-up state,
// the minimum size, adding paths and drops.
#include "WindowFixture.h"

#include <shellapi.h>

namespace dezorur::test {
namespace {

// Reads the class name into a zero-filled 256-character buffer, so a failed call gives an empty
// string rather than stray characters.
std::wstring ClassNameOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// One expected menu entry, found by popup index and position within that popup; a row with empty
// text stands for a separator, so its id is never checked.
struct MenuItemRow {
    int popup;
    int position;
    std::wstring text;  // empty for a separator
    UINT id;
};

// Reads an item's text by position, which includes the ampersand mnemonic and any tab-separated
// shortcut text, as the expected rows show; the zero-filled buffer gives empty text on failure.
std::wstring MenuItemText(HMENU menu, int position) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 256, MF_BYPOSITION);
    return text;
}

using MainWindowTest = WindowFixture;

// Checks the registered class as well as the live window: the class must redraw on horizontal and
// vertical resizing, and its background must be the button-face colour, which Win32 encodes as the
// colour index plus one cast to a brush.
TEST_F(MainWindowTest, HasItsClassTitleAndAcceptsDrops) {
    EXPECT_EQ(ClassNameOf(Window()), L"TamberlyVizaVaduzizWindow");
    EXPECT_EQ(WindowText(Window()), L"Tamberly File Dezorur");
    EXPECT_EQ(app::g_mainWindow, Window());
    const LONG_PTR style = GetWindowLongPtrW(Window(), GWL_STYLE);
    // Masking and comparing with the whole WS_OVERLAPPEDWINDOW requires every bit of that
    // composite style, not just one of them.
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_NE(GetWindowLongPtrW(Window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), app::kWindowClassName, &windowClass));
    EXPECT_EQ(windowClass.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(windowClass.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
}

TEST_F(MainWindowTest, MenuBarHasEveryItemInOrder) {
    HMENU bar = GetMenu(Window());
    ASSERT_NE(bar, nullptr);
    // Assert rather than expect, because the loops below index popups 0 to 2 and would call
    // GetSubMenu on popups that don't exist if the bar were shorter.
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    EXPECT_EQ(MenuItemText(bar, 0), L"&File");
    EXPECT_EQ(MenuItemText(bar, 1), L"&Edit");
    EXPECT_EQ(MenuItemText(bar, 2), L"&Help");
    const MenuItemRow rows[] = {
        {0, 0, L"&Add Files...", 1101},  {0, 1, L"Add F&older...", 1102},
        {0, 2, L"", 0},                  {0, 3, L"&Clear List", 1103},
        {0, 4, L"", 0},                  {0, 5, L"E&xit", 1104},
        {1, 0, L"Move &Up", 1105},       {1, 1, L"Move &Down", 1106},
        {1, 2, L"&Remove Selected\tDel", 1107}, {1, 3, L"", 0},
        {1, 4, L"Select &All\tCtrl+A", 1108},   {2, 0, L"&About Tamberly File Dezorur", 1109},
    };
    // Items per popup: File has 6 (four commands and two separators), Edit has 5 and Help has 1.
    // Checking the counts catches extra items that the row table alone would miss.
    const int expectedCounts[] = {6, 5, 1};
    for (int popup = 0; popup < 3; ++popup) {
        EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar, popup)), expectedCounts[popup]) << "popup " << popup;
    }
    for (const MenuItemRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "popup " << row.popup << " item " << row.position);
        HMENU popup = GetSubMenu(bar, row.popup);
        const UINT state = GetMenuState(popup, static_cast<UINT>(row.position), MF_BYPOSITION);
        // Separators carry no text and no meaningful id, so only the MF_SEPARATOR flag is checked.
        // For text items the flag must be absent, so a command that turned into a separator fails
        // here.
        if (row.text.empty()) {
            EXPECT_NE(state & MF_SEPARATOR, 0u);
        } else {
            EXPECT_EQ(state & MF_SEPARATOR, 0u);
            EXPECT_EQ(MenuItemText(popup, row.position), row.text);
            EXPECT_EQ(GetMenuItemID(popup, row.position), row.id);
        }
    }
}

// The handle field points at the app's global rather than holding a copy, so a row can be
// recognised by address, as the status bar row is below.
struct ControlRow {
    HWND* handle;
    std::wstring className;
    int id;
    std::wstring text;
    bool tabStop;
};

TEST_F(MainWindowTest, CreatesEveryControlWithItsIdTextAndTabStop) {
    using namespace app;
    // The rows are listed in the expected creation order. Labels have id 0 and no tab stop, so Tab
    // skips them.
    const ControlRow rows[] = {
        {&g_templateLabel, L"Static", 0, L"Template:", false},
        {&g_templateEdit, L"Edit", 1001, L"<name>_<n>", true},
        {&g_tokensLabel, L"Static", 0, L"Tokens:   <n> number      <name> original name      <ext> extension", false},
        {&g_startLabel, L"Static", 0, L"Start:", false},
        {&g_startEdit, L"Edit", 1002, L"1", true},
        {&g_stepLabel, L"Static", 0, L"Step:", false},
        {&g_stepEdit, L"Edit", 1003, L"1", true},
        {&g_digitsLabel, L"Static", 0, L"Digits:", false},
        {&g_digitsEdit, L"Edit", 1004, L"3", true},
        {&g_list, L"SysListView32", 1005, L"", true},
        {&g_moveUpButton, L"Button", 1007, L"Move Up", true},
        {&g_moveDownButton, L"Button", 1008, L"Move Down", true},
        {&g_removeButton, L"Button", 1009, L"Remove", true},
        {&g_clearButton, L"Button", 1010, L"Clear", true},
        {&g_undoButton, L"Button", 1011, L"Undo Last", true},
        {&g_renameButton, L"Button", 1012, L"Rename", true},
        {&g_statusBar, L"msctls_statusbar32", 1006, L"", false},
    };
    // Creation order is the Tab order: the children come back from GetWindow in that order.
    HWND child = GetWindow(Window(), GW_CHILD);
    // The child variable moves one sibling per row, so a control created out of order fails at its
    // own row, and the trace names that control.
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "control " << Narrow(row.text) << " id " << row.id);
        ASSERT_NE(*row.handle, nullptr);
        EXPECT_EQ(child, *row.handle) << "creation order";
        // Class names are compared without regard to case, as Win32 treats them. On failure the
        // actual name is printed.
        EXPECT_EQ(_wcsicmp(ClassNameOf(*row.handle).c_str(), row.className.c_str()), 0) << Narrow(ClassNameOf(*row.handle));
        EXPECT_EQ(GetDlgCtrlID(*row.handle), row.id);
        // The status bar's window text is skipped because its parts are read through
        // StatusPartText instead.
        if (row.handle != &g_statusBar) {
            EXPECT_EQ(WindowText(*row.handle), row.text);
        }
        EXPECT_EQ((GetWindowLongPtrW(*row.handle, GWL_STYLE) & WS_TABSTOP) != 0, row.tabStop);
        // Every control must use the window's shared font; a control left on the default font
        // fails here.
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(*row.handle, WM_GETFONT, 0, 0)), g_font);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_NE(GetWindowLongPtrW(g_templateLabel, GWL_STYLE) & SS_NOPREFIX, 0);
    EXPECT_NE(GetWindowLongPtrW(g_templateEdit, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    // ES_NUMBER would block a minus sign, and the start field must accept signed text such as -7,
    // which ControlNumber reads as a negative value.
    EXPECT_EQ(GetWindowLongPtrW(g_startEdit, GWL_STYLE) & ES_NUMBER, 0) << "the number fields take any text";
    EXPECT_NE(GetWindowLongPtrW(g_statusBar, GWL_STYLE) & SBARS_SIZEGRIP, 0);
}

TEST_F(MainWindowTest, StartsEmptyWithTheHintAndTheEmptyListButtonStates) {
    using namespace app;
    EXPECT_EQ(ListRowCount(), 0);
    // Part 0 holds the plan summary and part 1 the message line; with no entries, both show their
    // start-up text.
    EXPECT_EQ(StatusPartText(0), L"0 files - 0 to rename - 0 problems");
    EXPECT_EQ(StatusPartText(1), L"Drag files or folders here");
    // The hint must also be the stored message, not only text pushed into the status bar.
    EXPECT_EQ(g_statusMessage, L"Drag files or folders here");
    for (HWND button : {g_moveUpButton, g_moveDownButton, g_removeButton, g_clearButton, g_renameButton}) {
        EXPECT_FALSE(IsWindowEnabled(button)) << Narrow(WindowText(button));
    }
    // Ids 1105, 1106, 1107, 1103 and 1108 are Move Up, Move Down, Remove Selected, Clear List and
    // Select All, which all need rows. Ids 1101, 1102, 1104 and 1109 (add files, add folder, exit,
    // about) work on an empty list.
    for (UINT id : {1105u, 1106u, 1107u, 1103u, 1108u}) EXPECT_TRUE(IsMenuItemGrayed(Window(), id)) << id;
    for (UINT id : {1101u, 1102u, 1104u, 1109u}) EXPECT_FALSE(IsMenuItemGrayed(Window(), id)) << id;
    // The test's APPDATA folder holds no undo log.
    EXPECT_FALSE(IsWindowEnabled(g_undoButton));
}

TEST_F(MainWindowTest, UndoLastIsEnabledWhenAnUndoLogExists) {
    // A one-byte file named like an undo log in the default undo folder is enough to enable the
    // button.
    const std::wstring folder = dezorur::DefaultUndoDirectory();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(MakeFolders(folder));
    const std::wstring log = folder + L"\\undo_20260101_120000.txt";
    ASSERT_TRUE(WriteBytes(log, "x"));
    app::UpdateUndoButtonState();
    // The state is captured before the log is deleted, so the file is removed even when the
    // expectation fails, and later tests find the folder without a log.
    const bool enabled = IsWindowEnabled(app::g_undoButton) != FALSE;
    DeleteFileW(log.c_str());
    EXPECT_TRUE(enabled);
    // The state is worked out again after the deletion, so removing the only log disables the
    // button again.
    app::UpdateUndoButtonState();
    EXPECT_FALSE(IsWindowEnabled(app::g_undoButton));
}

TEST_F(MainWindowTest, MinimumTrackSizeAt96Dpi) {
    // The expected sizes are 96-DPI pixels; at another DPI the 620 by 360 minimum would be scaled,
    // so the test stops instead of reporting wrong numbers.
    ASSERT_EQ(app::g_dpi, 96) << "this program expects the prefix's default 96 DPI";
    MINMAXINFO info{};
    // A marker value in the maximum track size shows that the handler writes only the minimum
    // fields and leaves the rest of MINMAXINFO as it came.
    info.ptMaxTrackSize = {12345, 6789};
    SendMessageW(Window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 620);
    EXPECT_EQ(info.ptMinTrackSize.y, 360);
    EXPECT_EQ(info.ptMaxTrackSize.x, 12345) << "other fields stay untouched";
    // The window itself refuses to get smaller.
    SetWindowPos(Window(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    RECT rect{};
    GetWindowRect(Window(), &rect);
    EXPECT_EQ(rect.right - rect.left, 620);
    EXPECT_EQ(rect.bottom - rect.top, 360);
}

TEST_F(MainWindowTest, FocusGoesToTheListAndLabelsUseTheDialogColour) {
    // Focusing the frame passes the focus on to the list, so keys go to the rows rather than to
    // the frame.
    SetFocus(Window());
    EXPECT_EQ(GetFocus(), app::g_list);
    // A memory DC takes the place of the label's DC so the handler's background colour can be read
    // back. The brush must be the system brush from GetSysColorBrush, which the caller does not
    // delete.
    HDC dc = CreateCompatibleDC(nullptr);
    const LRESULT brush = SendMessageW(Window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(app::g_templateLabel));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), GetSysColorBrush(COLOR_BTNFACE));
    EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_BTNFACE));
    DeleteDC(dc);
}

TEST_F(MainWindowTest, ClosingAsksNothingAndEndsTheLoop) {
    dezorur::test::TempFolder folder;
    // With one entry listed, closing must still show no prompt; a modal prompt would block
    // SendMessageW and the test with it.
    app::g_entries.push_back(MakeEntry(folder.Path(), L"a.txt"));
    app::PopulateList();
    SendMessageW(Window(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(Window()));
    // The shared font handle is set back to null when the window is destroyed, so a later creation
    // starts with no stale handle.
    EXPECT_EQ(app::g_font, nullptr) << "the font goes with the window";
    MSG message{};
    // WM_QUIT with exit code 0 must be waiting in the thread's queue; that is how closing ends the
    // message loop.
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
}

TEST_F(MainWindowTest, ExitCommandDestroysTheWindow) {
    // Exit arrives as WM_COMMAND like the menu item, and the window is already gone when
    // SendMessageW returns.
    SendMessageW(Window(), WM_COMMAND, MAKEWPARAM(app::kIdExit, 0), 0);
    EXPECT_FALSE(IsWindow(Window()));
}

TEST_F(MainWindowTest, WindowCanBeCreatedAgainInTheSameProcess) {
    // Destroying the window, pumping the messages that follow and resetting the globals all come
    // before the second CreateMainWindow. That call must succeed in the same process and show the
    // start-up hint again.
    DestroyWindow(Window());
    PumpMessages(0);
    ResetWindowGlobals();
    HWND again = app::CreateMainWindow(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(StatusPartText(1), L"Drag files or folders here");
    DestroyWindow(again);
    PumpMessages(0);
}

// ---- Adding paths and drops ----

TEST_F(MainWindowTest, AddingTwoFilesListsThemAndReportsTheCount) {
    TempFolder folder;
    folder.Write(L"alpha.txt", "a");
    folder.Write(L"beta.txt", "bb");
    // Both files go in one batch; they are listed in the order given and reported together in a
    // single message.
    app::AddPathsToList({folder / L"alpha.txt", folder / L"beta.txt"});
    ASSERT_EQ(ListRowCount(), 2);
    EXPECT_EQ(ListCellText(0, 1), L"alpha.txt");
    EXPECT_EQ(ListCellText(1, 1), L"beta.txt");
    // Part 1 reports the batch and part 0 the whole plan. Adding entries enables Clear, Rename and
    // Select All.
    EXPECT_EQ(StatusPartText(1), L"Added 2 files");
    EXPECT_EQ(StatusPartText(0), L"2 files - 2 to rename - 0 problems");
    EXPECT_TRUE(IsWindowEnabled(app::g_clearButton));
    EXPECT_TRUE(IsWindowEnabled(app::g_renameButton));
    EXPECT_FALSE(IsMenuItemGrayed(Window(), app::kIdSelectAll));
}

TEST_F(MainWindowTest, AddedTextCountsFoldersDuplicatesAndUnreadablePaths) {
    TempFolder folder;
    const std::wstring sub = folder.MakeFolder(L"photos");
    // The photos subfolder holds three files, so adding the folder adds those three and counts one
    // folder.
    for (const wchar_t* name : {L"1.jpg", L"2.jpg", L"3.jpg"}) folder.Write(std::wstring(L"photos\\") + name, "x");
    folder.Write(L"one.txt", "1");
    struct Row {
        std::vector<std::wstring> paths;
        std::wstring expected;
    };
    // The rows run in order against one growing list. The third row adds one.txt again, already
    // listed by the first row, and missing.txt, which doesn't exist on disk.
    const Row rows[] = {
        {{folder / L"one.txt"}, L"Added 1 file"},
        {{sub}, L"Added 3 files from 1 folder"},
        {{folder / L"one.txt", folder / L"missing.txt"}, L"Added 0 files, 1 already listed, 1 unreadable"},
    };
    for (const Row& row : rows) {
        app::AddPathsToList(row.paths);
        EXPECT_EQ(StatusPartText(1), row.expected);
    }
    // One file from the first row plus three from the folder; the third row adds nothing.
    EXPECT_EQ(ListRowCount(), 4);
    const std::wstring before = StatusPartText(1);
    // An empty batch leaves the previous message in place rather than reporting zero files.
    app::AddPathsToList({});
    EXPECT_EQ(StatusPartText(1), before) << "an empty batch says nothing";
}

TEST_F(MainWindowTest, AddingWhileSortedKeepsTheListSorted) {
    TempFolder folder;
    folder.Write(L"b.txt", "x");
    folder.Write(L"a.txt", "x");
    folder.Write(L"c.txt", "x");
    // b.txt is listed before sorting is switched on through the globals, so the new entries must
    // be merged into descending name order rather than appended after it.
    app::AddPathsToList({folder / L"b.txt"});
    app::g_sorted = true;
    app::g_sortKey = dezorur::SortKey::Name;
    app::g_sortAscending = false;
    app::AddPathsToList({folder / L"a.txt", folder / L"c.txt"});
    ASSERT_EQ(ListRowCount(), 3);
    EXPECT_EQ(ListCellText(0, 1), L"c.txt");
    EXPECT_EQ(ListCellText(1, 1), L"b.txt");
    EXPECT_EQ(ListCellText(2, 1), L"a.txt");
}

TEST_F(MainWindowTest, DropOnTheWindowAndOnTheListAddTheSameWay) {
    TempFolder folder;
    folder.Write(L"x1.txt", "1");
    folder.Write(L"x2.txt", "2");
    const std::wstring sub = folder.MakeFolder(L"more");
    folder.Write(L"more\\y.txt", "3");
    // The folder path is expanded into its one file, so three paths give three rows ending with
    // y.txt.
    const std::vector<std::wstring> paths = {folder / L"x1.txt", folder / L"x2.txt", sub};

    struct Target {
        const char* name;
        HWND (*window)(HWND main);
    };
    // Each target is a function of the main window, so the list target reads g_list at the time of
    // the call.
    const Target targets[] = {
        {"main window", [](HWND main) { return main; }},
        {"list view", [](HWND) { return app::g_list; }},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        // Clearing through the Clear button command and then through the globals gives each target
        // an empty list.
        SendMessageW(Window(), WM_COMMAND, MAKEWPARAM(app::kIdClearButton, 0), 0);
        app::g_entries.clear();
        app::PopulateList();
        HDROP drop = MakeDrop(paths);
        ASSERT_NE(drop, nullptr);
        // A handled WM_DROPFILES returns 0, and the list must handle the drop exactly as the frame
        // does.
        EXPECT_EQ(SendMessageW(target.window(Window()), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0), 0);
        ASSERT_EQ(ListRowCount(), 3);
        EXPECT_EQ(ListCellText(0, 1), L"x1.txt");
        EXPECT_EQ(ListCellText(1, 1), L"x2.txt");
        EXPECT_EQ(ListCellText(2, 1), L"y.txt");
        EXPECT_EQ(StatusPartText(1), L"Added 3 files from 1 folder");
    }
}

TEST_F(MainWindowTest, DroppedPathsLongerThanMaxPathArriveWhole) {
    TempFolder folder;
    std::wstring relative;
    // Six levels of 50 repeated letters, a to f, joined by backslashes: 6 × 50 + 5 = 305
    // characters before the temporary folder prefix.
    for (int level = 0; level < 6; ++level) relative += (level ? L"\\" : L"") + std::wstring(50, static_cast<wchar_t>(L'a' + level));
    const std::wstring deep = folder.MakeFolder(relative);
    folder.Write(relative + L"\\deep file.txt", "x");
    const std::wstring path = deep + L"\\deep file.txt";
    // This makes sure the path really is longer than MAX_PATH (260), so a handler that read drops
    // into a MAX_PATH buffer would cut it short and fail here.
    ASSERT_GT(path.size(), static_cast<std::size_t>(MAX_PATH));
    HDROP drop = MakeDrop({path});
    SendMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    ASSERT_EQ(ListRowCount(), 1);
    EXPECT_EQ(ListCellText(0, 1), L"deep file.txt");
    // The entry keeps the full directory, compared with the path as it was created.
    EXPECT_EQ(app::g_entries[0].directory, deep);
    EXPECT_EQ(StatusPartText(1), L"Added 1 file");
}

TEST_F(MainWindowTest, EmptyDropSaysNothing) {
    // A drop with no paths keeps the start-up hint and adds no rows.
    HDROP drop = MakeDrop({});
    SendMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    EXPECT_EQ(StatusPartText(1), L"Drag files or folders here");
    EXPECT_EQ(ListRowCount(), 0);
}

// ---- Keys through the message loop ----

struct AcceleratorTableRelease { void operator()(HACCEL table) const { DestroyAcceleratorTable(table); } };

// Sends key presses through the app's own dispatch with its accelerator table, as the running
// message loop does.
class KeyboardTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The table is created for each test and destroyed in TearDown.
        accelerators_ = app::CreateAppAccelerators();
        ASSERT_NE(accelerators_, nullptr);
        // The window is made foreground and active so that SetFocus on its child controls works
        // from this thread.
        SetForegroundWindow(Window());
        SetActiveWindow(Window());
    }
    void TearDown() override {
        // Modifiers are released before teardown because the keyboard state belongs to the thread,
        // and Ctrl or Shift set by one test would otherwise carry into the next.
        SetModifiers(false, false);
        if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
        WindowFixture::TearDown();
    }
    // Sets the thread's key state as if Ctrl and Shift were held (or not).
    static void SetModifiers(bool control, bool shift) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        // 0x80 is the high bit, which key-state queries report as pressed. Both the generic and
        // the left-side codes are set, so either kind of check sees the key.
        keys[VK_CONTROL] = keys[VK_LCONTROL] = control ? 0x80 : 0;
        keys[VK_SHIFT] = keys[VK_LSHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(keys);
    }
    // A key press as the message loop gets it, sent to the window that has the focus.
    void Press(UINT key) {
        MSG message{};
        message.hwnd = GetFocus();
        message.message = WM_KEYDOWN;
        message.wParam = key;
        // An lParam of 1 is a repeat count of one with no other flags, the same as a first
        // key-down.
        message.lParam = 1;
        // Going through DispatchLoopMessage makes accelerator translation and Tab navigation
        // behave as in the running program; PumpMessages then handles anything posted in response.
        app::DispatchLoopMessage(Window(), accelerators_, message);
        PumpMessages(0);
    }
    HACCEL accelerators_ = nullptr;
};

TEST_F(KeyboardTest, CtrlAInATemplateFieldSelectsItsText) {
    for (HWND field : {app::g_templateEdit, app::g_digitsEdit}) {
        SetFocus(field);
        ASSERT_EQ(GetFocus(), field);
        // The selection is emptied first, so a full selection afterwards can only come from the
        // key press.
        SendMessageW(field, EM_SETSEL, 0, 0);
        SetModifiers(true, false);
        Press('A');
        // A real EM_GETSEL never leaves start 1 and end 0, so values left unchanged fail.
        DWORD start = 1, end = 0;
        SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, static_cast<DWORD>(GetWindowTextLengthW(field)));
        EXPECT_TRUE(app::SelectedIndices().empty()) << "the list's rows are left alone";
    }
    // Ctrl+A only selects text; the template stays as it was.
    EXPECT_EQ(WindowText(app::g_templateEdit), L"<name>_<n>");
}

// With no rows, Ctrl+A in the list selects nothing, keeps the focus and leaves the hint.
TEST_F(KeyboardTest, CtrlAInAnEmptyListDoesNothing) {
    SetFocus(app::g_list);
    SetModifiers(true, false);
    Press('A');
    EXPECT_TRUE(app::SelectedIndices().empty());
    EXPECT_EQ(GetFocus(), app::g_list);
    EXPECT_EQ(StatusPartText(1), L"Drag files or folders here");
}

TEST_F(KeyboardTest, TheAcceleratorTableHoldsOnlyCtrlA) {
    ACCEL entries[4] = {};
    // With a buffer given, the call returns the number of entries copied, and the table must hold
    // exactly one.
    ASSERT_EQ(CopyAcceleratorTableW(accelerators_, entries, 4), 1);
    EXPECT_EQ(entries[0].key, 'A');
    // Only the modifier bits are compared, so the entry must need Ctrl without Shift or Alt.
    EXPECT_EQ(entries[0].fVirt & (FVIRTKEY | FCONTROL | FSHIFT | FALT), FVIRTKEY | FCONTROL);
}

TEST_F(KeyboardTest, CtrlAInTheListSelectsEveryRow) {
    // Three entries are put straight into g_entries and shown with PopulateList, without going
    // through AddPathsToList.
    app::g_entries = {MakeEntry(L"C:\\A", L"a.txt"), MakeEntry(L"C:\\A", L"b.txt"), MakeEntry(L"C:\\A", L"c.txt")};
    app::PopulateList();
    SetFocus(app::g_list);
    SetModifiers(true, false);
    Press('A');
    EXPECT_EQ(app::SelectedIndices(), (std::vector<std::size_t>{0, 1, 2}));
    // Once rows are selected, Remove is enabled.
    EXPECT_TRUE(IsWindowEnabled(app::g_removeButton));
}

TEST_F(KeyboardTest, TabMovesThroughTheFieldsInCreationOrder) {
    SetFocus(app::g_templateEdit);
    // Tab skips the labels, which have no WS_TABSTOP, and goes through the edits in creation order
    // on to the list.
    const HWND forward[] = {app::g_startEdit, app::g_stepEdit, app::g_digitsEdit, app::g_list};
    for (HWND next : forward) {
        Press(VK_TAB);
        EXPECT_EQ(GetFocus(), next) << "control id " << GetDlgCtrlID(next);
    }
    // With Shift held, Tab from the list goes back one stop to the digits field.
    SetModifiers(false, true);
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), app::g_digitsEdit) << "Shift+Tab goes back";
}

}  // namespace
}  // namespace dezorur::test
