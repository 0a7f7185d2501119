// The file list: columns, the text of every cell, row colours, selection by index, the scroll
// position across a refill, the header's sort arrows and the empty-list hint.
#include "WindowFixture.h"

#include "Win32Handles.h"

namespace dezorur::test {
namespace {

using ListViewTest = WindowFixture;

// Asks the list view for its header control. The tests read the header's item count, item format
// flags and item rectangles through this handle.
HWND Header() { return reinterpret_cast<HWND>(SendMessageW(app::g_list, LVM_GETHEADER, 0, 0)); }

// Replaces every entry with `count` entries named file0.txt, file1.txt, … in `folder`, with sizes
// of index × 1000 bytes, then refills the list. A count of 0 gives an empty list. The clear comes
// first so that entries from an earlier step do not stay ahead of the new ones.
void FillList(std::size_t count, const std::wstring& folder = L"C:\\Photos") {
    app::g_entries.clear();
    for (std::size_t index = 0; index < count; ++index) {
        app::g_entries.push_back(MakeEntry(folder, L"file" + std::to_wstring(index) + L".txt", index * 1000));
    }
    app::PopulateList();
}

// 2026-03-04 05:06:07 UTC as FILETIME ticks.
std::uint64_t SomeTime() {
    SYSTEMTIME time{};
    time.wYear = 2026;
    time.wMonth = 3;
    time.wDay = 4;
    time.wHour = 5;
    time.wMinute = 6;
    time.wSecond = 7;
    FILETIME fileTime{};
    SystemTimeToFileTime(&time, &fileTime);
    return (static_cast<std::uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

TEST_F(ListViewTest, HasSixColumnsWithTheirTitlesFormatsAndStyles) {
    struct Row {
        std::wstring title;
        int format;
    };
    const Row rows[] = {{L"#", LVCFMT_LEFT},          {L"Current Name", LVCFMT_LEFT}, {L"New Name", LVCFMT_LEFT},
                        {L"Date Modified", LVCFMT_LEFT}, {L"Size", LVCFMT_RIGHT},       {L"Folder", LVCFMT_LEFT}};
    // The header holds exactly one item per column, so six here.
    ASSERT_EQ(SendMessageW(Header(), HDM_GETITEMCOUNT, 0, 0), 6);
    for (int column = 0; column < 6; ++column) {
        wchar_t title[64] = {};
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM;
        info.pszText = title;
        info.cchTextMax = 64;
        ASSERT_TRUE(SendMessageW(app::g_list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info)));
        EXPECT_EQ(std::wstring(title), rows[column].title);
        // Only the justification bits are compared, so any other format bits may be set. Size is
        // the only right-aligned column.
        EXPECT_EQ(info.fmt & LVCFMT_JUSTIFYMASK, rows[column].format) << Narrow(title);
        // LVCF_SUBITEM was requested, so every column must report its own position as its subitem.
        EXPECT_EQ(info.iSubItem, column);
    }
    const LONG_PTR style = GetWindowLongPtrW(app::g_list, GWL_STYLE);
    EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_NE(style & LVS_SHOWSELALWAYS, 0);
    // All three styles must be absent: several rows can be selected, labels cannot be edited in
    // place, and the header items stay clickable for sorting.
    EXPECT_EQ(style & (LVS_SINGLESEL | LVS_EDITLABELS | LVS_NOSORTHEADER), 0);
    const LRESULT extended = SendMessageW(app::g_list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    // Masked, so other extended styles may also be on. Only these three must be set.
    EXPECT_EQ(extended & (LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER),
              LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER);
    // The list takes dropped files directly through WS_EX_ACCEPTFILES.
    EXPECT_NE(GetWindowLongPtrW(app::g_list, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
}

TEST_F(ListViewTest, RowsShowNumberNameDateSizeAndFolder) {
    app::g_entries = {MakeEntry(L"C:\\Photos", L"beach.jpg", 1536, SomeTime()),
                      MakeEntry(L"D:\\Music\\Live", L"song.mp3", 0, 0)};
    app::PopulateList();
    ASSERT_EQ(ListRowCount(), 2);
    // The # column is the 1-based position of the row, not the entry's index.
    EXPECT_EQ(ListCellText(0, 0), L"1");
    EXPECT_EQ(ListCellText(1, 0), L"2");
    EXPECT_EQ(ListCellText(0, 1), L"beach.jpg");
    EXPECT_EQ(ListCellText(0, 3), app::DateText(SomeTime()));
    EXPECT_FALSE(ListCellText(0, 3).empty());
    EXPECT_EQ(ListCellText(1, 3), L"") << "a time of 0 shows nothing";
    // 1536 bytes is 1.5 KB, which rounds up to 2 KB. A zero size on the next row still shows "0
    // KB" rather than nothing, unlike a zero time.
    EXPECT_EQ(ListCellText(0, 4), L"2 KB");
    EXPECT_EQ(ListCellText(1, 4), L"0 KB");
    EXPECT_EQ(ListCellText(0, 5), L"C:\\Photos");
    EXPECT_EQ(ListCellText(1, 5), L"D:\\Music\\Live");
    // The New Name column comes from the preview.
    EXPECT_EQ(ListCellText(0, 2), L"beach_001.jpg");
    // The three-digit counter follows row order: the second entry gets _002, even though it sits
    // in another folder.
    EXPECT_EQ(ListCellText(1, 2), L"song_002.mp3");
}

// A plain TEST with no window. SizeText is called directly.
TEST(ListViewText, SizeIsInWholeKilobytesRoundedUpWithThousandsSeparators) {
    wchar_t separator[8] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8);
    // The expected strings hard-code "," as the separator. On any other locale the test stops here
    // instead of failing every row.
    ASSERT_EQ(std::wstring(separator), L",") << "the table below is written for the \",\" separator";
    struct Row {
        std::uint64_t bytes;
        std::wstring text;
    };
    // Sizes round up to whole KB. 1025 bytes is 1 KB plus 1 byte, so it shows 2 KB. The last row
    // is 2^64 − 1 bytes, which rounds up to 2^54 KB. That value shows the round-up must not wrap
    // the 64-bit value.
    const Row rows[] = {
        {0, L"0 KB"},
        {1, L"1 KB"},
        {1024, L"1 KB"},
        {1025, L"2 KB"},
        {1536, L"2 KB"},
        {999 * 1024, L"999 KB"},
        {1000 * 1024, L"1,000 KB"},
        {1048576, L"1,024 KB"},
        {1234567ull * 1024, L"1,234,567 KB"},
        {1234567ull * 1024 + 1, L"1,234,568 KB"},
        {0xFFFFFFFFFFFFFFFFull, L"18,014,398,509,481,984 KB"},
    };
    for (const Row& row : rows) EXPECT_EQ(app::SizeText(row.bytes), row.text) << row.bytes << " bytes";
}

TEST(ListViewText, DateIsTheLocalShortDateAndTimeOrEmpty) {
    // Zero ticks means "no time" and gives an empty string.
    EXPECT_EQ(app::DateText(0), L"");
    const std::uint64_t ticks = SomeTime();
    // FILETIME lists the low DWORD first, then the high one.
    FILETIME universal{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    FILETIME local{};
    SYSTEMTIME time{};
    // The expected text is built from local time, so this check holds in any time zone the machine
    // uses.
    ASSERT_TRUE(FileTimeToLocalFileTime(&universal, &local));
    ASSERT_TRUE(FileTimeToSystemTime(&local, &time));
    wchar_t date[80] = {}, clock[80] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, 80);
    GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, 80);
    EXPECT_EQ(app::DateText(ticks), std::wstring(date) + L" " + clock);
    // A time the system cannot turn into a date shows nothing rather than garbage.
    EXPECT_EQ(app::DateText(0xFFFFFFFFFFFFFFFFull), L"");
}

TEST(ListViewText, NewNameShowsTheNameOrTheProblemInParentheses) {
    using dezorur::PlanStatus;
    struct Row {
        PlanStatus status;
        std::wstring newName, problem, text;
    };
    // Ready and Unchanged show newName. The three problem statuses ignore newName and show the
    // problem in parentheses. When the problem is empty they show "(cannot rename)" instead.
    const Row rows[] = {
        {PlanStatus::Ready, L"a_001.txt", L"", L"a_001.txt"},
        {PlanStatus::Unchanged, L"a.txt", L"", L"a.txt"},
        {PlanStatus::InvalidName, L"a.", L"The name ends with a dot.", L"(The name ends with a dot.)"},
        {PlanStatus::DuplicateName, L"x.txt", L"Another file gets this name too.", L"(Another file gets this name too.)"},
        {PlanStatus::AlreadyExists, L"x.txt", L"Taken.", L"(Taken.)"},
        {PlanStatus::AlreadyExists, L"x.txt", L"", L"(cannot rename)"},
        {PlanStatus::InvalidName, L"", L"", L"(cannot rename)"},
    };
    for (const Row& row : rows) {
        dezorur::PlanItem item;
        item.status = row.status;
        item.newName = row.newName;
        item.problem = row.problem;
        // The status is cast to int so gtest can print it on failure.
        EXPECT_EQ(app::NewNameText(item), row.text) << "status " << static_cast<int>(row.status);
    }
}

// A plan made by hand: one item of every status for rows 0 to 4.
void ShowHandMadePlan() {
    using dezorur::PlanStatus;
    // Five entries give rows 0 to 4, one for each plan item below.
    FillList(5);
    // Resets the plan so no items or counts from an earlier step remain.
    app::g_plan = {};
    const PlanStatus statuses[] = {PlanStatus::Ready, PlanStatus::Unchanged, PlanStatus::InvalidName,
                                   PlanStatus::DuplicateName, PlanStatus::AlreadyExists};
    for (std::uint64_t index = 0; index < 5; ++index) {
        dezorur::PlanItem item;
        item.index = index;
        item.status = statuses[index];
        item.newName = L"new" + std::to_wstring(index);
        // Only rows 2 to 4, the problem statuses, get problem text. Their New Name cells therefore
        // show "(problem N)" while rows 0 and 1 show newName.
        item.problem = index >= 2 ? L"problem " + std::to_wstring(index) : L"";
        app::g_plan.items.push_back(item);
    }
    app::g_plan.renameCount = 1;
    app::g_plan.unchangedCount = 1;
    app::g_plan.problemCount = 3;
    app::ShowPlan();
}

TEST_F(ListViewTest, EveryStatusGetsItsNewNameTextAndColour) {
    ShowHandMadePlan();
    const std::wstring texts[] = {L"new0", L"new1", L"(problem 2)", L"(problem 3)", L"(problem 4)"};
    // An unusual colour, so the test can tell when the handler left clrText untouched.
    const COLORREF defaultColour = RGB(1, 2, 3);
    // Ready keeps the default colour, Unchanged turns grey, and every problem status turns dark
    // red.
    const COLORREF colours[] = {defaultColour, RGB(128, 128, 128), RGB(192, 0, 0), RGB(192, 0, 0), RGB(192, 0, 0)};
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        EXPECT_EQ(ListCellText(row, 2), texts[row]);
        // The notification travels the way the list sends it: WM_NOTIFY to the main window.
        NMLVCUSTOMDRAW draw{};
        draw.nmcd.hdr.hwndFrom = app::g_list;
        draw.nmcd.hdr.idFrom = app::kIdList;
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
        draw.clrText = defaultColour;
        // CDRF_NEWFONT tells the list to draw the row with the changed text colour.
        EXPECT_EQ(SendMessageW(Window(), WM_NOTIFY, app::kIdList, reinterpret_cast<LPARAM>(&draw)), CDRF_NEWFONT);
        EXPECT_EQ(draw.clrText, colours[row]);
    }
    // "5 files" counts the entries, "1 to rename" is renameCount and "3 problems" is problemCount.
    // unchangedCount is not part of this text.
    EXPECT_EQ(StatusPartText(0), L"5 files - 1 to rename - 3 problems");
}

// Calls ListCustomDraw directly, without a WM_NOTIFY, to cover each draw stage one by one.
TEST_F(ListViewTest, CustomDrawStagesAndRowsWithoutAPlanItem) {
    ShowHandMadePlan();
    struct Row {
        DWORD stage;
        DWORD_PTR item;
        LRESULT result;
        COLORREF colour;
    };
    const COLORREF untouched = RGB(9, 9, 9);
    // Only CDDS_PREPAINT asks for item notifications. Item prepaint for rows 5 and 1000, which
    // have no plan item, still returns CDRF_NEWFONT but keeps the colour. Both post-paint stages
    // are left to the default drawing.
    const Row rows[] = {
        {CDDS_PREPAINT, 0, CDRF_NOTIFYITEMDRAW, untouched},
        {CDDS_ITEMPREPAINT, 2, CDRF_NEWFONT, RGB(192, 0, 0)},
        {CDDS_ITEMPREPAINT, 5, CDRF_NEWFONT, untouched},    // no plan item for this row
        {CDDS_ITEMPREPAINT, 1000, CDRF_NEWFONT, untouched},
        {CDDS_POSTPAINT, 2, CDRF_DODEFAULT, untouched},
        {CDDS_ITEMPOSTPAINT, 2, CDRF_DODEFAULT, untouched},
    };
    for (const Row& row : rows) {
        NMLVCUSTOMDRAW draw{};
        draw.nmcd.dwDrawStage = row.stage;
        draw.nmcd.dwItemSpec = row.item;
        draw.clrText = untouched;
        EXPECT_EQ(app::ListCustomDraw(draw), row.result) << "stage " << row.stage << " item " << row.item;
        EXPECT_EQ(draw.clrText, row.colour) << "stage " << row.stage << " item " << row.item;
    }
}

// Counts the pixels of exactly `colour` inside `area` of what the list paints into a bitmap.
int CountPaintedPixels(HWND list, const RECT& area, COLORREF colour) {
    RECT client{};
    GetClientRect(list, &client);
    // The memory DC and bitmap are made compatible with the list's own window DC, so the pixel
    // format matches the screen.
    const app::WindowDc screen(list);
    HDC memory = CreateCompatibleDC(screen.Get());
    HBITMAP bitmap = CreateCompatibleBitmap(screen.Get(), client.right, client.bottom);
    int count = 0;
    {
        const app::SelectedObject selected(memory, bitmap);
        // WM_PRINTCLIENT makes the list paint its client area into the memory DC, including the
        // custom-draw colours. The result does not depend on what covers the window on screen.
        SendMessageW(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
        for (int y = area.top; y < area.bottom; ++y) {
            // Only exact colour matches count; text edges drawn in blended shades do not. Pixels
            // outside the bitmap return CLR_INVALID and never match.
            for (int x = area.left; x < area.right; ++x) count += GetPixel(memory, x, y) == colour ? 1 : 0;
        }
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    return count;
}

RECT RowRect(int row) {
    RECT rect{};
    // LVM_GETITEMRECT reads the wanted part from rect.left on input. LVIR_BOUNDS asks for the
    // whole row. A failed call leaves an empty rectangle, which counts as 0 pixels.
    rect.left = LVIR_BOUNDS;
    SendMessageW(app::g_list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    return rect;
}

TEST_F(ListViewTest, PaintedRowsCarryTheirStatusColours) {
    ShowHandMadePlan();
    const COLORREF red = RGB(192, 0, 0), grey = RGB(128, 128, 128);
    // Row 0 is Ready, so it is painted in neither status colour.
    EXPECT_EQ(CountPaintedPixels(app::g_list, RowRect(0), red), 0);
    EXPECT_EQ(CountPaintedPixels(app::g_list, RowRect(0), grey), 0);
    EXPECT_GT(CountPaintedPixels(app::g_list, RowRect(1), grey), 0);
    for (int row = 2; row < 5; ++row) EXPECT_GT(CountPaintedPixels(app::g_list, RowRect(row), red), 0) << "row " << row;
}

TEST_F(ListViewTest, RefillKeepsTheTopRowOrShowsTheLastPage) {
    // A fixed client size keeps the rows-per-page count stable for the expected tops below.
    SetClientSize(884, 502);
    FillList(200);
    SendMessageW(app::g_list, LVM_ENSUREVISIBLE, 199, FALSE);
    SendMessageW(app::g_list, LVM_ENSUREVISIBLE, 50, FALSE);
    ASSERT_EQ(SendMessageW(app::g_list, LVM_GETTOPINDEX, 0, 0), 50);
    const int perPage = static_cast<int>(SendMessageW(app::g_list, LVM_GETCOUNTPERPAGE, 0, 0));
    // At least 6 rows per page keeps perPage − 2 a positive count that still fits on one page.
    ASSERT_GT(perPage, 5);

    struct Row {
        std::size_t count;
        int top;
    };
    // The top row is kept when it still fits, and otherwise the last page is shown. For example,
    // with 20 rows per page, a refill to 60 rows puts row 40 on top.
    const Row rows[] = {
        {200, 50},                                   // same rows: row 50 on top again
        {250, 50},                                   // more rows: still row 50
        {60, 60 - perPage},                          // fewer rows: the last page
        {static_cast<std::size_t>(perPage) - 2, 0},  // fits on one page
        {0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " rows");
        // Shrinking drops rows from the end. Growing appends copies of more.txt.
        app::g_entries.resize(row.count, MakeEntry(L"C:\\Photos", L"more.txt"));
        app::PopulateList();
        EXPECT_EQ(ListRowCount(), static_cast<int>(row.count));
        EXPECT_EQ(SendMessageW(app::g_list, LVM_GETTOPINDEX, 0, 0), row.top);
        // After the 200-row refill, row 50 is scrolled to the top again, so the 250-row case
        // starts from the same position.
        if (row.count == 200) {
            SendMessageW(app::g_list, LVM_ENSUREVISIBLE, 199, FALSE);
            SendMessageW(app::g_list, LVM_ENSUREVISIBLE, 50, FALSE);
        }
    }
}

TEST_F(ListViewTest, HeaderShowsOneArrowForTheActiveSort) {
    struct Row {
        bool sorted;
        dezorur::SortKey key;
        bool ascending;
        int column;  // -1: no arrow anywhere
    };
    // Each sorted row puts one arrow on its column. The last row keeps a key but is unsorted, so
    // no column may show an arrow.
    const Row rows[] = {
        {true, dezorur::SortKey::Size, false, 4},  {true, dezorur::SortKey::Name, true, 1},
        {true, dezorur::SortKey::DateModified, false, 3}, {true, dezorur::SortKey::Folder, true, 5},
        {false, dezorur::SortKey::Folder, true, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(row.key) << " sorted " << row.sorted);
        app::g_sorted = row.sorted;
        app::g_sortKey = row.key;
        app::g_sortAscending = row.ascending;
        app::UpdateHeaderArrows();
        for (int column = 0; column < 6; ++column) {
            HDITEMW item{};
            item.mask = HDI_FORMAT;
            ASSERT_TRUE(SendMessageW(Header(), HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item)));
            const int expected = column != row.column ? 0 : (row.ascending ? HDF_SORTUP : HDF_SORTDOWN);
            EXPECT_EQ(item.fmt & (HDF_SORTUP | HDF_SORTDOWN), expected) << "column " << column;
            // Setting or clearing arrows must keep each column's justification, with Size still
            // right-aligned.
            EXPECT_EQ(item.fmt & HDF_JUSTIFYMASK, column == 4 ? HDF_RIGHT : HDF_LEFT) << "column " << column;
        }
    }
}

TEST_F(ListViewTest, SelectRowsSelectsExactlyTheValidRowsAndFocusesTheFirst) {
    FillList(10);
    // 99 is past the 10 rows and is ignored. SelectedIndices returns the rest in ascending order.
    app::SelectRows({7, 2, 99, 5});
    EXPECT_EQ(app::SelectedIndices(), (std::vector<std::size_t>{2, 5, 7}));
    // Focus goes to the first valid index in the order given (7), not to the smallest.
    EXPECT_EQ(SendMessageW(app::g_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 7);
    EXPECT_TRUE(IsWindowEnabled(app::g_moveUpButton));
    EXPECT_FALSE(IsMenuItemGrayed(Window(), app::kIdRemoveSelected));

    // SelectRows replaces the selection rather than adding to it, so only row 3 stays selected.
    app::SelectRows({3});
    EXPECT_EQ(app::SelectedIndices(), (std::vector<std::size_t>{3}));
    // A list with only invalid indices clears the selection, leaves no focused row and disables
    // the selection commands.
    app::SelectRows({42});
    EXPECT_TRUE(app::SelectedIndices().empty());
    EXPECT_EQ(SendMessageW(app::g_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), -1);
    EXPECT_FALSE(IsWindowEnabled(app::g_moveUpButton));
    EXPECT_TRUE(IsMenuItemGrayed(Window(), app::kIdRemoveSelected));
}

TEST_F(ListViewTest, SelectionChangesByTheUserUpdateTheButtons) {
    FillList(3);
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    // Changing row 1's state with LVM_SETITEMSTATE makes the list send the same change
    // notification a user click does. The buttons update from that notification.
    SendMessageW(app::g_list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_TRUE(IsWindowEnabled(app::g_removeButton));
    // Row 1 of 3 is not the last row, so it can still move down.
    EXPECT_TRUE(IsWindowEnabled(app::g_moveDownButton));
    // While a bulk change is under way, the notifications leave the buttons alone.
    app::g_suspendUiUpdates = true;
    item.state = 0;
    SendMessageW(app::g_list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
    // Still enabled after the deselection, because the notification is ignored while updates are
    // suspended.
    EXPECT_TRUE(IsWindowEnabled(app::g_removeButton));
    app::g_suspendUiUpdates = false;
    // Once the flag is cleared, an explicit UpdateUiState brings the buttons in line with the now
    // empty selection.
    app::UpdateUiState();
    EXPECT_FALSE(IsWindowEnabled(app::g_removeButton));
}

// A command with a button and a menu item is one command: both are usable, or neither, in every state.
TEST_F(ListViewTest, ButtonsAndTheirMenuItemsAgreeInEveryState) {
    struct Pair {
        // The handle is held by address, so each check reads the handle as it is when the check
        // runs.
        HWND* button;
        UINT menuId;
    };
    const Pair pairs[] = {
        {&app::g_moveUpButton, app::kIdMoveUp},
        {&app::g_moveDownButton, app::kIdMoveDown},
        {&app::g_removeButton, app::kIdRemoveSelected},
        {&app::g_clearButton, app::kIdClearList},
    };
    struct State {
        const char* what;
        std::size_t rows;
        std::vector<std::size_t> selected;
    };
    const State states[] = {{"empty", 0, {}}, {"no selection", 3, {}}, {"one selected", 3, {1}}};
    for (const State& state : states) {
        FillList(state.rows);
        app::SelectRows(state.selected);
        for (const Pair& pair : pairs) {
            // IsWindowEnabled returns a BOOL, so it is turned into a bool before being compared
            // with the menu's grey state.
            EXPECT_EQ(IsWindowEnabled(*pair.button) != FALSE, !IsMenuItemGrayed(Window(), pair.menuId))
                << state.what << ", menu id " << pair.menuId;
        }
    }
}

// A refill or a selection inside a longer bulk change must not end that change's suspension early:
// the buttons would follow every half-done step.
TEST_F(ListViewTest, ARefillOrSelectionInsideABulkChangeKeepsItsSuspension) {
    FillList(3);
    // Three rows with nothing selected leave Remove disabled, the baseline for the suspension
    // checks.
    ASSERT_FALSE(IsWindowEnabled(app::g_removeButton));
    {
        // This scoped object sets g_suspendUiUpdates. PopulateList and SelectRows must not clear
        // it while it is alive.
        const app::SuspendUiUpdates outer;
        struct Step {
            const char* what;
            // A plain function pointer is enough, because lambdas without captures convert to one.
            void (*run)();
        };
        const Step steps[] = {
            {"PopulateList", [] { app::PopulateList(); }},
            {"SelectRows", [] { app::SelectRows({1}); }},
        };
        for (const Step& step : steps) {
            step.run();
            EXPECT_TRUE(app::g_suspendUiUpdates) << step.what << " ended the outer suspension";
            // SelectRows({1}) would enable Remove if the buttons were updated inside the
            // suspension.
            EXPECT_FALSE(IsWindowEnabled(app::g_removeButton)) << "buttons updated inside the suspension by " << step.what;
        }
    }
    // Leaving the scope ends the suspension.
    EXPECT_FALSE(app::g_suspendUiUpdates);
    app::UpdateUiState();
    // Row 1, selected inside the suspension, now enables Remove.
    EXPECT_TRUE(IsWindowEnabled(app::g_removeButton));
}

// Counts grey hint pixels in the middle band of the list as it is on screen.
int HintPixels() {
    // Forces an immediate repaint of the list and its children, including the header.
    RedrawWindow(app::g_list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Pumps messages so any painting the redraw posts is finished before the pixels are read.
    WindowFixture::PumpMessages(20);
    RECT client{};
    GetClientRect(app::g_list, &client);
    // Reads from the window's on-screen DC, so the list must be visible and uncovered for this
    // count to work.
    const app::WindowDc dc(app::g_list);
    int count = 0;
    // The band is 24 pixels tall, centred on the client area, where the hint is drawn.
    const int middle = (client.top + client.bottom) / 2;
    for (int y = middle - 12; y < middle + 12; ++y) {
        for (int x = client.left; x < client.right; ++x) count += GetPixel(dc.Get(), x, y) == RGB(128, 128, 128) ? 1 : 0;
    }
    return count;
}

TEST_F(ListViewTest, EmptyListShowsTheHintUntilAFileIsAdded) {
    SetClientSize(884, 502);
    // More than 20 exact-grey pixels counts as the hint being drawn.
    EXPECT_GT(HintPixels(), 20) << "no grey hint text in the middle of the empty list";
    app::g_entries = {MakeEntry(L"C:\\Photos", L"a.txt")};
    app::PopulateList();
    // One row hides the hint, so no exact-grey pixels remain in the band.
    EXPECT_EQ(HintPixels(), 0);
    app::g_entries.clear();
    app::PopulateList();
    EXPECT_GT(HintPixels(), 20);
}

// Clicks a header item with the mouse messages the header gets from a real click.
void ClickHeader(int column) {
    RECT item{};
    // The centre of the header item, in header client coordinates, becomes the click point.
    SendMessageW(Header(), HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    const LPARAM point = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    // Move, button down, then button up, all at one point, is the sequence the header needs to see
    // to treat it as a click on that item.
    SendMessageW(Header(), WM_MOUSEMOVE, 0, point);
    SendMessageW(Header(), WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageW(Header(), WM_LBUTTONUP, 0, point);
    // Delivers the messages the click queued, so the sort has run before the test checks it.
    WindowFixture::PumpMessages(0);
}

TEST_F(ListViewTest, HeaderClicksSortBySortableColumnsOnly) {
    SetClientSize(884, 502);
    FillList(3);
    // The # column and the New Name column do not sort, and the list stays unsorted.
    for (int column : {0, 2}) {
        ClickHeader(column);
        EXPECT_FALSE(app::g_sorted) << "column " << column << " is not sortable";
    }
    struct Row {
        int column;
        dezorur::SortKey key;
        bool ascending;
    };
    // A second click on the same column flips the direction. A click on a different column starts
    // ascending, as Name does after Size descending.
    const Row rows[] = {
        {4, dezorur::SortKey::Size, true},   {4, dezorur::SortKey::Size, false},
        {1, dezorur::SortKey::Name, true},   {3, dezorur::SortKey::DateModified, true},
        {5, dezorur::SortKey::Folder, true}, {5, dezorur::SortKey::Folder, false},
    };
    for (const Row& row : rows) {
        ClickHeader(row.column);
        EXPECT_TRUE(app::g_sorted);
        EXPECT_EQ(app::g_sortKey, row.key) << "column " << row.column;
        EXPECT_EQ(app::g_sortAscending, row.ascending) << "column " << row.column;
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        SendMessageW(Header(), HDM_GETITEMW, static_cast<WPARAM>(row.column), reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(item.fmt & (HDF_SORTUP | HDF_SORTDOWN), row.ascending ? HDF_SORTUP : HDF_SORTDOWN);
    }
    // The sort was Folder descending before this click and must stay Folder.
    ClickHeader(2);
    EXPECT_EQ(app::g_sortKey, dezorur::SortKey::Folder) << "a click on New Name leaves the sort alone";
}

}  // namespace
}  // namespace dezorur::test
