// The list commands: Remove, Move Up and Down, Sort, Clear, Select All, the list's context menu and
// the file picker's answer, on the real window.
#include "CommandTestSupport.h"
#include "MessageBoxAnswerer.h"
#include "WindowFixture.h"

#include <cderr.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

namespace dezorur::test {
namespace {

using Rows = std::vector<std::size_t>;
using Names = std::vector<std::wstring>;

constexpr wchar_t kFolder[] = L"C:\\dezorur-list-commands";

class ListCommandsTest : public WindowFixture {
protected:
    // Puts `count` entries f0.txt, f1.txt, ... on the list (nothing on disk is needed to order them).
    static void Load(std::size_t count) {
        app::g_entries.clear();
        for (std::size_t i = 0; i < count; ++i) {
            app::g_entries.push_back(MakeEntry(kFolder, L"f" + std::to_wstring(i) + L".txt", 10 * i, 1000 + i));
        }
        app::g_sorted = false;
        app::UpdateHeaderArrows();
        app::PopulateList();
    }

    static Names NamesOf(const std::vector<std::size_t>& indices) {
        Names names;
        for (const std::size_t i : indices) names.push_back(L"f" + std::to_wstring(i) + L".txt");
        return names;
    }

    static void Select(const Rows& rows) { app::SelectRows(rows); }

    static bool RowVisible(std::size_t row) {
        const auto top = static_cast<std::size_t>(SendMessageW(app::g_list, LVM_GETTOPINDEX, 0, 0));
        const auto perPage = static_cast<std::size_t>(SendMessageW(app::g_list, LVM_GETCOUNTPERPAGE, 0, 0));
        return row >= top && row < top + std::max<std::size_t>(perPage, 1);
    }

    // The sort arrow of every header column: 'u' up, 'd' down, '-' none.
    static std::string HeaderArrows() {
        const auto header = reinterpret_cast<HWND>(SendMessageW(app::g_list, LVM_GETHEADER, 0, 0));
        std::string arrows;
        const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            HDITEMW item{};
            item.mask = HDI_FORMAT;
            SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            arrows += (item.fmt & HDF_SORTUP) ? 'u' : (item.fmt & HDF_SORTDOWN) ? 'd' : '-';
        }
        return arrows;
    }

    // Clicks a column header with the mouse messages the header control itself acts on.
    static void ClickHeader(int column) {
        const auto header = reinterpret_cast<HWND>(SendMessageW(app::g_list, LVM_GETHEADER, 0, 0));
        RECT rect{};
        SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&rect));
        const LPARAM point = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, point);
        SendMessageW(header, WM_LBUTTONUP, 0, point);
    }

    static std::vector<SeenMenuItem> ContextMenuNow() {
        const app::UniqueMenu menu = app::BuildListContextMenu();
        return ReadMenuItems(menu.Get());
    }
};

TEST_F(ListCommandsTest, RemoveTakesTheSelectedRowsAndSelectsTheOneThatTookThePlace) {
    enum class Trigger { Button, DeleteKey, Menu };
    struct Case {
        Rows selected;
        Trigger trigger;
        Rows remaining;  // original indices
        Rows selectionAfter;
        std::wstring status;
    };
    const Case cases[] = {
        {{2, 5}, Trigger::Button, {0, 1, 3, 4, 6, 7, 8, 9}, {2},
         L"Removed 2 files from the list. Nothing on disk was changed."},
        {{7, 8, 9}, Trigger::DeleteKey, {0, 1, 2, 3, 4, 5, 6}, {6},
         L"Removed 3 files from the list. Nothing on disk was changed."},
        {{4}, Trigger::Menu, {0, 1, 2, 3, 5, 6, 7, 8, 9}, {4},
         L"Removed 1 file from the list. Nothing on disk was changed."},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, Trigger::Button, {}, {},
         L"Removed 10 files from the list. Nothing on disk was changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected.size() << " selected, first " << c.selected.front());
        Load(10);
        app::ApplySort(dezorur::SortKey::Name);  // removing keeps a sorted list sorted
        Select(c.selected);
        switch (c.trigger) {
            case Trigger::Button: Click(app::g_removeButton); break;
            case Trigger::DeleteKey: SendMessageW(app::g_list, WM_KEYDOWN, VK_DELETE, 0); break;
            case Trigger::Menu: Command(Window(), app::kIdRemoveSelected); break;
        }
        EXPECT_EQ(ListedNames(), NamesOf(c.remaining));
        EXPECT_EQ(app::SelectedIndices(), c.selectionAfter);
        EXPECT_EQ(app::g_statusMessage, c.status);
        EXPECT_EQ(StatusPartText(1), c.status);
        EXPECT_TRUE(app::g_sorted);
        EXPECT_EQ(IsWindowEnabled(app::g_removeButton) != FALSE, !c.selectionAfter.empty());
        EXPECT_EQ(IsWindowEnabled(app::g_clearButton) != FALSE, !c.remaining.empty());
        if (!c.selectionAfter.empty()) {
            EXPECT_TRUE(RowVisible(c.selectionAfter.front()));
        }
    }

    // With nothing selected, Delete does nothing and says nothing.
    Load(3);
    app::SetStatusMessage(L"before");
    SendMessageW(app::g_list, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(ListedNames(), NamesOf({0, 1, 2}));
    EXPECT_EQ(app::g_statusMessage, L"before");
}

TEST_F(ListCommandsTest, MoveShiftsTheSelectedBlockAndKeepsItsLeadingEdgeInView) {
    struct Case {
        std::size_t count;
        Rows selected;
        int delta;
        Rows order;  // the first rows afterwards, as original indices
        Rows selectionAfter;
        std::size_t mustBeVisible;
    };
    const Case cases[] = {
        {10, {3, 4}, +1, {0, 1, 2, 5, 3, 4, 6, 7, 8, 9}, {4, 5}, 5},
        {10, {3, 4}, -1, {0, 1, 3, 4, 2, 5, 6, 7, 8, 9}, {2, 3}, 2},
        {10, {0, 4}, -1, {0, 1, 2, 4, 3, 5, 6, 7, 8, 9}, {0, 3}, 0},
        {200, {150, 151}, +1, {}, {151, 152}, 152},
        {200, {150, 151}, -1, {}, {149, 150}, 149},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " rows, " << c.selected.front() << ".. by " << c.delta);
        Load(c.count);
        SendMessageW(app::g_list, LVM_ENSUREVISIBLE, 0, FALSE);
        Select(c.selected);
        app::SetStatusMessage(L"before");
        Click(c.delta < 0 ? app::g_moveUpButton : app::g_moveDownButton);
        if (!c.order.empty()) {
            EXPECT_EQ(ListedNames(), NamesOf(c.order));
        }
        EXPECT_EQ(app::SelectedIndices(), c.selectionAfter);
        EXPECT_TRUE(RowVisible(c.mustBeVisible));
        EXPECT_EQ(app::g_statusMessage, L"before");  // a move says nothing
    }
}

TEST_F(ListCommandsTest, AMoveThatMovesNothingChangesNothing) {
    struct Case {
        Rows selected;
        int command;
    };
    const Case cases[] = {
        {{0, 1}, app::kIdMoveUp}, {{8, 9}, app::kIdMoveDown}, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, app::kIdMoveDown}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected.size() << " selected, command " << c.command);
        Load(10);
        app::ApplySort(dezorur::SortKey::Name);
        Select(c.selected);
        app::SetStatusMessage(L"before");
        Command(Window(), c.command);
        EXPECT_EQ(ListedNames(), NamesOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(app::SelectedIndices(), c.selected);
        EXPECT_EQ(app::g_statusMessage, L"before");
        EXPECT_TRUE(app::g_sorted) << "a move that moved nothing leaves the sort in place";
        EXPECT_EQ(HeaderArrows(), "-u----");
    }
}

TEST_F(ListCommandsTest, SortingTwiceReversesAndTheSelectedFilesStaySelected) {
    app::g_entries = {MakeEntry(kFolder, L"b.txt", 300), MakeEntry(kFolder, L"a.txt", 100),
                      MakeEntry(kFolder, L"d.txt", 200), MakeEntry(kFolder, L"c.txt", 100)};
    app::PopulateList();
    Select({1, 2});  // a.txt and d.txt

    struct Step {
        const char* how;
        std::function<void()> sort;
        Names order;
        Rows selection;
        std::string arrows;
        UINT checked;
    };
    const Step steps[] = {
        {"Size header", [] { ClickHeader(4); }, {L"a.txt", L"c.txt", L"d.txt", L"b.txt"}, {0, 2}, "----u-",
         app::kIdSortBySize},
        {"Size menu item", [this] { Command(Window(), app::kIdSortBySize); }, {L"b.txt", L"d.txt", L"c.txt", L"a.txt"},
         {1, 3}, "----d-", app::kIdSortBySize},
        {"Current Name header", [] { ClickHeader(1); }, {L"a.txt", L"b.txt", L"c.txt", L"d.txt"}, {0, 3}, "-u----",
         app::kIdSortByName},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.how);
        step.sort();
        EXPECT_EQ(ListedNames(), step.order);
        EXPECT_EQ(app::SelectedIndices(), step.selection);
        EXPECT_EQ(HeaderArrows(), step.arrows);
        for (const SeenMenuItem& item : ContextMenuNow()) {
            EXPECT_EQ(item.checked, item.id == step.checked) << Narrow(item.text);
        }
    }

    // Clicking "#" or "New Name" sorts nothing.
    ClickHeader(0);
    ClickHeader(2);
    EXPECT_EQ(ListedNames(), (Names{L"a.txt", L"b.txt", L"c.txt", L"d.txt"}));
    EXPECT_EQ(HeaderArrows(), "-u----");
}

TEST_F(ListCommandsTest, AMoveAfterASortLeavesTheSortedState) {
    Load(5);
    app::ApplySort(dezorur::SortKey::Size);
    ASSERT_EQ(HeaderArrows(), "----u-");
    Select({2});
    Click(app::g_moveUpButton);
    EXPECT_FALSE(app::g_sorted);
    EXPECT_EQ(HeaderArrows(), "------");
    for (const SeenMenuItem& item : ContextMenuNow()) EXPECT_FALSE(item.checked) << Narrow(item.text);
    EXPECT_EQ(ListedNames(), NamesOf({0, 2, 1, 3, 4}));
}

TEST_F(ListCommandsTest, AnEmptyListSortedByFolderTakesNewFilesInFolderOrder) {
    const TempFolder root;
    const std::wstring zeta = root.MakeFolder(L"zeta");
    const std::wstring alpha = root.MakeFolder(L"alpha");
    root.Write(L"zeta\\z1.txt", "z1");
    root.Write(L"alpha\\a2.txt", "a2");
    root.Write(L"alpha\\a10.txt", "a10");

    Command(Window(), app::kIdSortByFolder);
    EXPECT_TRUE(app::g_sorted);
    EXPECT_EQ(HeaderArrows(), "-----u");
    for (const SeenMenuItem& item : ContextMenuNow()) {
        EXPECT_EQ(item.checked, item.id == app::kIdSortByFolder) << Narrow(item.text);
        if (item.id >= app::kIdSortByName) {
            EXPECT_FALSE(item.grayed) << "sorting is offered on an empty list too";
        }
    }

    app::AddPathsToList({zeta, alpha});
    EXPECT_EQ(ListedNames(), (Names{L"a2.txt", L"a10.txt", L"z1.txt"}));
    EXPECT_EQ(app::g_statusMessage, L"Added 3 files from 2 folders");

    // Clear empties the list, keeps the sort, and says so.
    Click(app::g_clearButton);
    EXPECT_EQ(ListRowCount(), 0);
    EXPECT_EQ(app::g_statusMessage, L"List cleared.");
    EXPECT_TRUE(app::g_sorted);
    EXPECT_EQ(app::g_sortKey, dezorur::SortKey::Folder);
    app::AddPathsToList({zeta, alpha});
    EXPECT_EQ(ListedNames(), (Names{L"a2.txt", L"a10.txt", L"z1.txt"}));
}

TEST_F(ListCommandsTest, SelectAllSelectsTheFieldTextOrEveryRow) {
    struct Case {
        const char* focus;
        HWND* focused;
        std::size_t rows;
        bool fieldTextSelected;
        std::size_t rowsSelected;
    };
    const Case cases[] = {
        {"digits field", &app::g_digitsEdit, 5, true, 0},
        {"template field", &app::g_templateEdit, 5, true, 0},
        {"list", &app::g_list, 5, false, 5},
        {"list, empty", &app::g_list, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        Load(c.rows);
        SetFocus(*c.focused);
        SendMessageW(*c.focused, EM_SETSEL, 0, 0);
        ASSERT_EQ(GetFocus(), *c.focused);
        Command(Window(), app::kIdSelectAll);
        if (c.fieldTextSelected) {
            DWORD start = 99, end = 0;
            SendMessageW(*c.focused, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            EXPECT_EQ(start, 0u);
            EXPECT_EQ(end, static_cast<DWORD>(GetWindowTextLengthW(*c.focused)));
            EXPECT_GT(end, 0u);
        }
        EXPECT_EQ(app::SelectedIndices().size(), c.rowsSelected);
        EXPECT_EQ(IsWindowEnabled(app::g_moveUpButton) != FALSE, c.rowsSelected > 0);
        EXPECT_FALSE(app::g_suspendUiUpdates);
    }
}

TEST_F(ListCommandsTest, ContextMenuChecksTheSortKeyAndGraysWhatCannotRun) {
    struct Item {
        const wchar_t* text;  // null for a separator
        UINT id;
    };
    const Item layout[] = {
        {L"Sort by Name", 1201}, {L"Sort by Date Modified", 1202}, {L"Sort by Size", 1203}, {L"Sort by Folder", 1204},
        {nullptr, 0},           {L"Move Up", 1105},               {L"Move Down", 1106},    {L"Remove Selected", 1107},
        {nullptr, 0},           {L"Select All", 1108},
    };
    struct Case {
        const char* state;
        std::size_t rows;
        std::optional<dezorur::SortKey> sortedBy;
        Rows selected;
        UINT checked;
        bool selectionItemsGrayed;
        bool selectAllGrayed;
    };
    const Case cases[] = {
        {"empty, unsorted", 0, std::nullopt, {}, 0, true, true},
        {"by date, one selected", 4, dezorur::SortKey::DateModified, {1}, 1202, false, false},
        {"by size, none selected", 4, dezorur::SortKey::Size, {}, 1203, true, false},
        {"by name, all selected", 4, dezorur::SortKey::Name, {0, 1, 2, 3}, 1201, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Load(c.rows);
        app::g_sorted = c.sortedBy.has_value();
        app::g_sortKey = c.sortedBy.value_or(dezorur::SortKey::Name);
        Select(c.selected);
        const std::vector<SeenMenuItem> items = ContextMenuNow();
        ASSERT_EQ(items.size(), std::size(layout));
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "item " << i);
            EXPECT_EQ(items[i].separator, layout[i].text == nullptr);
            if (!layout[i].text) continue;
            EXPECT_EQ(items[i].text, layout[i].text);
            EXPECT_EQ(items[i].id, layout[i].id);
            EXPECT_EQ(items[i].checked, items[i].id == c.checked);
            const bool selectionItem = items[i].id >= 1105 && items[i].id <= 1107;
            const bool expectedGrayed = selectionItem ? c.selectionItemsGrayed
                                        : items[i].id == 1108 ? c.selectAllGrayed
                                                              : false;
            EXPECT_EQ(items[i].grayed, expectedGrayed);
        }
    }
}

TEST_F(ListCommandsTest, ContextMenuOpensWhereAskedAndRunsTheChosenCommand) {
    Load(4);
    Select({1});
    RECT list{};
    GetWindowRect(app::g_list, &list);
    struct Case {
        const char* how;
        LPARAM position;
        POINT expected;
    };
    const Case cases[] = {
        {"keyboard", static_cast<LPARAM>(-1), {list.left + (list.right - list.left) / 3, list.top + 40}},
        {"mouse", MAKELPARAM(list.left + 17, list.top + 60), {list.left + 17, list.top + 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        SeenMenu seen;
        {
            const PopupMenuReader reader;  // reads it, then closes it with Escape
            SendMessageW(Window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(app::g_list), c.position);
            seen = reader.Seen();
        }
        ASSERT_TRUE(seen.opened);
        EXPECT_EQ(seen.rect.left, c.expected.x);
        EXPECT_EQ(seen.rect.top, c.expected.y);
        const std::vector<SeenMenuItem> expectedItems = ContextMenuNow();
        ASSERT_EQ(seen.items.size(), expectedItems.size());
        for (std::size_t i = 0; i < seen.items.size(); ++i) {
            EXPECT_EQ(seen.items[i].text, expectedItems[i].text);
            EXPECT_EQ(seen.items[i].grayed, expectedItems[i].grayed);
        }
        EXPECT_EQ(ListedNames(), NamesOf({0, 1, 2, 3})) << "closing the menu runs nothing";
    }

    // Choosing "Sort by Size" from the open menu sorts; "Remove Selected" removes.
    {
        const PopupMenuReader reader(app::kIdSortBySize);
        SendMessageW(Window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(app::g_list), static_cast<LPARAM>(-1));
    }
    EXPECT_TRUE(app::g_sorted);
    EXPECT_EQ(app::g_sortKey, dezorur::SortKey::Size);
    {
        const PopupMenuReader reader(app::kIdRemoveSelected);
        SendMessageW(Window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(app::g_list), static_cast<LPARAM>(-1));
    }
    EXPECT_EQ(ListedNames(), NamesOf({0, 2, 3}));
}

TEST_F(ListCommandsTest, AddFilesAddsWhatIsChosenInTheRealPicker) {
    const TempFolder folder;
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt", L"d.txt"}) folder.Write(name, "x");
    struct Case {
        const char* what;
        std::vector<std::wstring> typed;
        Names added;
        std::wstring status;
    };
    const Case cases[] = {
        {"one file by its full path", {folder / L"b.txt"}, {L"b.txt"}, L"Added 1 file"},
        {"three files of one folder", {folder.Path(), L"\"c.txt\" \"a.txt\" \"d.txt\""}, {L"c.txt", L"a.txt", L"d.txt"},
         L"Added 3 files"},
        {"cancelled", {}, {}, L"before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(0);
        app::SetStatusMessage(L"before");
        {
            const FileDialogTyper typer(L"Add Files", c.typed);
            Command(Window(), app::kIdAddFiles);
            EXPECT_TRUE(typer.Opened());
        }
        Names listed = ListedNames();
        Names expected = c.added;
        // The picker decides the order of several names; each is joined with the folder it returns.
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        for (const dezorur::Entry& entry : app::g_entries) EXPECT_EQ(entry.directory, folder.Path());
        EXPECT_EQ(app::g_statusMessage, c.status);
    }
}

// Answers the folder picker as a user would: selects `folder` in it and presses OK, or cancels
// when `folder` is empty.
class FolderPickerAnswerer {
public:
    FolderPickerAnswerer(HWND owner, std::wstring folder)
        : owner_(owner), folder_(std::move(folder)), thread_([this] { Run(); }) {}
    ~FolderPickerAnswerer() {
        stop_ = true;
        thread_.join();
    }
    FolderPickerAnswerer(const FolderPickerAnswerer&) = delete;
    FolderPickerAnswerer& operator=(const FolderPickerAnswerer&) = delete;
    bool Opened() const { return opened_; }

private:
    void Run() {
        HWND dialog = nullptr;
        while (!stop_) {
            dialog = FindWindowExW(nullptr, nullptr, L"#32770", nullptr);
            if (dialog && IsWindowVisible(dialog) && GetWindow(dialog, GW_OWNER) == owner_) break;
            dialog = nullptr;
            Sleep(5);
        }
        if (!dialog) return;
        opened_ = true;
        if (!folder_.empty()) {
            // Select the folder once the tree is filled, and wait until the tree shows it selected.
            const HWND tree = FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr);
            const std::wstring leaf = folder_.substr(folder_.find_last_of(L'\\') + 1);
            for (int tries = 0; tries < 100 && !stop_; ++tries) {
                if (tree && SendMessageW(tree, TVM_GETCOUNT, 0, 0) > 0) {
                    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder_.c_str()));
                    if (SelectedText(tree) == leaf) break;
                }
                Sleep(20);
            }
        }
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(folder_.empty() ? IDCANCEL : IDOK, BN_CLICKED), 0);
    }

    static std::wstring SelectedText(HWND tree) {
        wchar_t text[MAX_PATH] = {};
        TVITEMW item{};
        item.mask = TVIF_TEXT;
        item.hItem = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
        item.pszText = text;
        item.cchTextMax = MAX_PATH;
        if (!item.hItem || !SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return L"";
        return text;
    }

    HWND owner_;
    std::wstring folder_;
    std::atomic<bool> opened_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(ListCommandsTest, AddFolderAddsTheFilesOfTheChosenFolder) {
    const TempFolder root;
    const std::wstring chosen = root.MakeFolder(L"chosen");
    root.Write(L"chosen\\b10.txt", "x");
    root.Write(L"chosen\\b9.txt", "x");
    root.MakeFolder(L"chosen\\inner");
    root.Write(L"chosen\\inner\\deeper.txt", "x");

    app::SetStatusMessage(L"before");
    {
        const FolderPickerAnswerer answerer(Window(), L"");
        Command(Window(), app::kIdAddFolder);
        EXPECT_TRUE(answerer.Opened());
    }
    EXPECT_EQ(ListRowCount(), 0);
    EXPECT_EQ(app::g_statusMessage, L"before");

    {
        const FolderPickerAnswerer answerer(Window(), chosen);
        Command(Window(), app::kIdAddFolder);
        EXPECT_TRUE(answerer.Opened());
    }
    EXPECT_EQ(ListedNames(), (Names{L"b9.txt", L"b10.txt"}));
    EXPECT_EQ(app::g_statusMessage, L"Added 2 files from 1 folder");
}

TEST(FilePickerBuffer, GivesTheLonePathOrTheFolderJoinedWithEachName) {
    struct Case {
        const char* what;
        std::wstring buffer;  // as the picker leaves it, NULs included
        Names paths;
    };
    const Case cases[] = {
        {"one file", std::wstring(L"C:\\Photos\\a.jpg\0\0", 17), {L"C:\\Photos\\a.jpg"}},
        {"three files", std::wstring(L"C:\\Photos\0a.jpg\0b 2.jpg\0c.jpg\0\0", 31),
         {L"C:\\Photos\\a.jpg", L"C:\\Photos\\b 2.jpg", L"C:\\Photos\\c.jpg"}},
        {"three files in a drive root", std::wstring(L"D:\\\0x\0y\0z\0\0", 12), {L"D:\\x", L"D:\\y", L"D:\\z"}},
        {"nothing", std::wstring(L"\0\0", 2), {}},
        {"a buffer filled to the end", std::wstring(L"C:\\P\0a.jpg\0bb", 13), {L"C:\\P\\a.jpg", L"C:\\P\\bb"}},
        {"a lone path filling the buffer", std::wstring(L"C:\\a.jpg", 8), {L"C:\\a.jpg"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::ParseFilePickerBuffer(c.buffer.data(), c.buffer.size()), c.paths) << c.what;
    }
}

// A stand-in for the picker: answers each call from a script and notes what it was given.
struct PickerScript {
    std::vector<DWORD> failures;  // one per call; 0 after the last failure means success
    std::wstring selection;       // written into the buffer on success
    std::vector<OPENFILENAMEW> calls;
    std::size_t call = 0;
};
PickerScript g_picker;

BOOL WINAPI ScriptedGetOpenFileName(LPOPENFILENAMEW dialog) {
    g_picker.calls.push_back(*dialog);
    const std::size_t call = g_picker.call++;
    if (call < g_picker.failures.size()) return FALSE;  // a failure, or a cancel when its code is 0
    std::copy(g_picker.selection.begin(), g_picker.selection.end(), dialog->lpstrFile);
    return TRUE;
}

DWORD WINAPI ScriptedExtendedError() { return g_picker.failures.at(g_picker.call - 1); }

TEST(FilePicker, RetriesOnceWithTwiceTheRoomAndExplainsEveryFailure) {
    struct Case {
        const char* what;
        std::vector<DWORD> failures;
        std::vector<DWORD> capacities;
        Names paths;
        std::wstring failureText;
    };
    const std::wstring selection(L"C:\\P\0a.jpg\0b.jpg\0\0", 19);
    const Case cases[] = {
        {"chosen at once", {}, {65536}, {L"C:\\P\\a.jpg", L"C:\\P\\b.jpg"}, L""},
        {"too small once", {FNERR_BUFFERTOOSMALL}, {65536, 131072}, {L"C:\\P\\a.jpg", L"C:\\P\\b.jpg"}, L""},
        {"too small twice", {FNERR_BUFFERTOOSMALL, FNERR_BUFFERTOOSMALL}, {65536, 131072}, {},
         L"That selection is too large to read. Add the files in smaller batches, or drag them onto the list."},
        {"cancelled", {0}, {65536}, {}, L""},
        {"cannot open", {CDERR_INITIALIZATION}, {65536}, {}, L"Add Files could not be opened (error 2)."},
        {"too small, then another failure", {FNERR_BUFFERTOOSMALL, CDERR_MEMALLOCFAILURE}, {65536, 131072}, {},
         L"Add Files could not be opened (error 9)."},
    };
    const HWND owner = GetDesktopWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_picker = PickerScript{c.failures, selection, {}, 0};
        const app::FilePickerOutcome outcome =
            app::RunFilePicker(owner, app::FilePickerCalls{ScriptedGetOpenFileName, ScriptedExtendedError});
        EXPECT_EQ(outcome.paths, c.paths);
        EXPECT_EQ(outcome.failureText, c.failureText);
        ASSERT_EQ(g_picker.calls.size(), c.capacities.size());
        for (std::size_t i = 0; i < c.capacities.size(); ++i) {
            const OPENFILENAMEW& dialog = g_picker.calls[i];
            EXPECT_EQ(dialog.nMaxFile, c.capacities[i]);
            EXPECT_EQ(dialog.lStructSize, sizeof(OPENFILENAMEW));
            EXPECT_EQ(dialog.hwndOwner, owner);
            EXPECT_EQ(std::wstring(dialog.lpstrTitle), L"Add Files");
            // One description and pattern, and the empty string that ends the list: 15 units in all.
            EXPECT_EQ(std::wstring(dialog.lpstrFilter, 15), std::wstring(L"All files\0*.*\0", 15));
            EXPECT_EQ(dialog.Flags, static_cast<DWORD>(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST |
                                                       OFN_ALLOWMULTISELECT | OFN_NOCHANGEDIR | OFN_HIDEREADONLY));
        }
    }
    EXPECT_EQ(app::FilePickerFailureText(0), L"");
}

}  // namespace
}  // namespace dezorur::test
