// The file list view: its columns, refilling it from g_entries, row colours by plan status,
// selection by entry index, the header's sort arrows and the list's subclass procedure.
#include "DezorurApp.h"

#include "ListColumns.h"
#include "Win32Handles.h"
#include "WindowParts.h"

#include <shellapi.h>

namespace app {
namespace {

// The same id pairs every SetWindowSubclass call with its RemoveWindowSubclass.
constexpr UINT_PTR kListSubclassId = 1;
constexpr COLORREF kUnchangedColour = RGB(128, 128, 128);
constexpr COLORREF kProblemColour = RGB(192, 0, 0);
constexpr COLORREF kHintColour = RGB(128, 128, 128);
constexpr wchar_t kEmptyListHint[] = L"Drag files or folders here";

// LVITEMW takes a non-const pointer, hence the cast. The list view keeps its own copy of the text,
// so the temporary string may end after the call.
void SetCellText(int row, int column, const std::wstring& text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(g_list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The text a column shows for an entry when its row is made.
std::wstring CellText(ColumnRole role, int row, const dezorur::Entry& entry) {
    // The Number column is one-based: row 0 shows "1".
    switch (role) {
    case ColumnRole::Number: return std::to_wstring(row + 1);
    case ColumnRole::CurrentName: return entry.name;
    case ColumnRole::NewName: return {};  // ShowPlan writes it from the plan
    case ColumnRole::DateModified: return DateText(entry.modified);
    case ColumnRole::Size: return SizeText(entry.size);
    case ColumnRole::Folder: return entry.directory;
    }
    return {};
}

// The first column's text goes in with LVM_INSERTITEMW and every other column by a separate
// message. Rows must be inserted in index order so that row equals the entry's index.
void InsertRow(int row, const dezorur::Entry& entry) {
    std::wstring first = CellText(kColumns[0].role, row, entry);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = first.data();
    SendMessageW(g_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    for (int column = 1; column < kColumnCount; ++column) {
        // A new row's New Name cell stays empty until the plan is shown: one message less per row.
        if (kColumns[column].role == ColumnRole::NewName) continue;
        SetCellText(row, column, CellText(kColumns[column].role, row, entry));
    }
}

// Brings the row that was at the top before a refill back to the top, or shows the last page.
void RestoreTopRow(int top) {
    // The last row of the page is scrolled into view first and then the first, so the old top row
    // ends up at the top. When the list got shorter, the last page shows instead. For example,
    // with the old top at 50, 40 rows and 20 per page, rows 20 to 39 are shown.
    const int count = static_cast<int>(SendMessageW(g_list, LVM_GETITEMCOUNT, 0, 0));
    if (top <= 0 || count <= 0) return;
    const int first = top < count ? top : count - 1;
    int perPage = static_cast<int>(SendMessageW(g_list, LVM_GETCOUNTPERPAGE, 0, 0));
    // A list too short for one full row reports fewer than one row per page, which is counted as
    // one.
    if (perPage < 1) perPage = 1;
    int last = first + perPage - 1;
    if (last >= count) last = count - 1;
    SendMessageW(g_list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(last), FALSE);
    SendMessageW(g_list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(first), FALSE);
}

std::wstring ThousandsSeparator() {
    wchar_t buffer[8] = {};
    // Falls back to a comma when the user's locale gives no thousands separator.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buffer, 8) < 1 || buffer[0] == L'\0') return L",";
    return buffer;
}

// Grey centred hint on an empty list, below the header.
void PaintEmptyListHint(HWND list) {
    // The hint is drawn only for an empty list, after the default paint, into the client area
    // below the header.
    if (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) != 0) return;
    RECT area{};
    GetClientRect(list, &area);
    if (HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0))) {
        RECT headerRect{};
        GetWindowRect(header, &headerRect);
        area.top += headerRect.bottom - headerRect.top;
    }
    const WindowDc dc(list);
    if (!dc) return;
    const SelectedObject font(dc.Get(), g_font);
    SetBkMode(dc.Get(), TRANSPARENT);
    SetTextColor(dc.Get(), kHintColour);
    DrawTextW(dc.Get(), kEmptyListHint, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

// Removes the list's subclass for a scope and puts it back on the way out, but only when it was
// actually removed. PopulateList uses this so a bulk refill bypasses ListSubclassProc.
ListSubclassPause::ListSubclassPause()
    : removed_(g_list != nullptr && RemoveWindowSubclass(g_list, ListSubclassProc, kListSubclassId)) {}

ListSubclassPause::~ListSubclassPause() {
    if (removed_) SetWindowSubclass(g_list, ListSubclassProc, kListSubclassId, 0);
}

// Columns start at their table widths, which LayoutControls later replaces. Files dropped on the
// list reach the main window through the WM_DROPFILES forwarding in ListSubclassProc.
HWND CreateFileList(HWND parent) {
    HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 0, 0,
                                parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdList)), g_instance, nullptr);
    if (list == nullptr) return nullptr;
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), TRUE);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER);
    for (int index = 0; index < kColumnCount; ++index) {
        const ColumnSpec& spec = kColumns[index];
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = spec.format;
        column.cx = Scale(spec.width);
        column.pszText = const_cast<wchar_t*>(spec.title);
        column.iSubItem = index;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
    }
    SetWindowSubclass(list, ListSubclassProc, kListSubclassId, 0);
    DragAcceptFiles(list, TRUE);
    return list;
}

std::wstring DateText(std::uint64_t modified) {
    // modified holds a FILETIME in UTC as one 64-bit value, with the low 32 bits being
    // dwLowDateTime. 0 shows as an empty cell.
    if (modified == 0) return {};
    FILETIME universal{static_cast<DWORD>(modified & 0xFFFFFFFFu), static_cast<DWORD>(modified >> 32)};
    FILETIME local{};
    SYSTEMTIME time{};
    if (!FileTimeToLocalFileTime(&universal, &local) || !FileTimeToSystemTime(&local, &time)) return {};
    wchar_t date[80] = {};
    if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, 80) < 1) return {};
    wchar_t clock[80] = {};
    // If the time cannot be formatted, only the date is shown.
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, 80) < 1) return date;
    return std::wstring(date) + L" " + clock;
}

std::wstring SizeText(std::uint64_t size) {
    // Sizes are rounded up to whole kilobytes: 0 gives 0 KB, 1024 gives 1 KB and 1025 gives 2 KB.
    const std::uint64_t kilobytes = (size >> 10) + ((size & 0x3FF) != 0 ? 1 : 0);
    const std::wstring digits = std::to_wstring(kilobytes);
    const std::wstring separator = ThousandsSeparator();
    std::wstring text;
    for (std::size_t index = 0; index < digits.size(); ++index) {
        text += digits[index];
        const std::size_t remaining = digits.size() - index - 1;
        // A separator goes in wherever a multiple of three digits remains to the right, so 1234567
        // becomes 1,234,567.
        if (remaining > 0 && remaining % 3 == 0) text += separator;
    }
    return text + L" KB";
}

void PopulateList() {
    // The top row is read before the list is emptied, so RestoreTopRow can scroll back to it
    // afterwards.
    const int top = static_cast<int>(SendMessageW(g_list, LVM_GETTOPINDEX, 0, 0));
    {
        const SuspendUiUpdates suspend;
        const ListSubclassPause pause;
        SendMessageW(g_list, WM_SETREDRAW, FALSE, 0);
        SendMessageW(g_list, LVM_DELETEALLITEMS, 0, 0);
        // Inside this scope UpdateUiState is suspended, redraw is off and the subclass is paused,
        // so each row insert costs only the list's own work.
        for (std::size_t index = 0; index < g_entries.size(); ++index) InsertRow(static_cast<int>(index), g_entries[index]);
        SendMessageW(g_list, WM_SETREDRAW, TRUE, 0);
    }
    RestoreTopRow(top);
    // RefreshPreview runs after the suspension ends, because it writes the New Name cells that
    // InsertRow left empty.
    RefreshPreview();
    InvalidateRect(g_list, nullptr, TRUE);
}

std::vector<std::size_t> SelectedIndices() {
    std::vector<std::size_t> rows;
    if (g_list == nullptr) return rows;
    int index = -1;
    for (;;) {
        // LVM_GETNEXTITEM starting from -1 walks the selected rows in ascending order.
        index = static_cast<int>(SendMessageW(g_list, LVM_GETNEXTITEM, static_cast<WPARAM>(index), LVNI_SELECTED));
        if (index == -1) break;
        rows.push_back(static_cast<std::size_t>(index));
    }
    return rows;
}

void SelectRows(const std::vector<std::size_t>& rows) {
    {
        const SuspendUiUpdates suspend;
        LVITEMW clear{};
        clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        // An index of -1 applies the zero state to every row, clearing all selection and focus.
        SendMessageW(g_list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
        bool first = true;
        for (const std::size_t row : rows) {
            if (row >= g_entries.size()) continue;
            LVITEMW item{};
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            // Only the first in-range row gets the focus. Rows at or past g_entries.size() are
            // skipped and do not use up the focus.
            item.state = first ? (LVIS_SELECTED | LVIS_FOCUSED) : LVIS_SELECTED;
            SendMessageW(g_list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            first = false;
        }
    }
    // UpdateUiState runs once, after the suspension ends, rather than once per changed row.
    UpdateUiState();
}

void UpdateHeaderArrows() {
    HWND header = g_list != nullptr ? reinterpret_cast<HWND>(SendMessageW(g_list, LVM_GETHEADER, 0, 0)) : nullptr;
    if (header == nullptr) return;
    // When the list is unsorted, or no column sorts by the key, sortColumn is -1 and every arrow
    // is cleared.
    const int sortColumn = g_sorted ? ColumnSortedBy(g_sortKey) : -1;
    const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    for (int column = 0; column < count; ++column) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        if (!SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item))) continue;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (column == sortColumn) item.fmt |= g_sortAscending ? HDF_SORTUP : HDF_SORTDOWN;
        SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    }
}

// Asks for one notification per row, then colours each row's text by the status of the plan item
// at the same index. Rows beyond g_plan.items keep the default colour.
LRESULT ListCustomDraw(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        const std::size_t row = draw.nmcd.dwItemSpec;
        if (row < g_plan.items.size()) {
            switch (g_plan.items[row].status) {
            case dezorur::PlanStatus::Ready: break;
            case dezorur::PlanStatus::Unchanged: draw.clrText = kUnchangedColour; break;
            case dezorur::PlanStatus::InvalidName:
            case dezorur::PlanStatus::DuplicateName:
            case dezorur::PlanStatus::AlreadyExists: draw.clrText = kProblemColour; break;
            }
        }
        // CDRF_NEWFONT makes the list draw the row with the changed clrText.
        return CDRF_NEWFONT;
    }
    default: return CDRF_DODEFAULT;
    }
}

LRESULT CALLBACK ListSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    // The hint is painted over the list's own drawing, so default painting must run first.
    case WM_PAINT: {
        const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
        PaintEmptyListHint(window);
        return result;
    }
    case WM_NOTIFY: {
        // The end of a divider drag: from now on the user's widths win over the automatic ones.
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header != nullptr && (header->code == HDN_ENDTRACKW || header->code == HDN_ENDTRACKA)) {
            g_columnWidthsAdjusted = true;
        }
        return DefSubclassProc(window, message, wParam, lParam);
    }
    case WM_NCDESTROY:
        // The subclass is taken off while the window is being destroyed, before the default
        // procedure finishes.
        RemoveWindowSubclass(window, ListSubclassProc, kListSubclassId);
        return DefSubclassProc(window, message, wParam, lParam);
    case WM_DROPFILES:
        // Dropped files are handled by the parent window. The list itself returns 0 without
        // processing them.
        SendMessageW(GetParent(window), WM_DROPFILES, wParam, lParam);
        return 0;
    default: return DefSubclassProc(window, message, wParam, lParam);
    }
}

}  // namespace app
