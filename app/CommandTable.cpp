// The command table and everything read from it: the menu bar, the list's context menu, the
// accelerator table, the command buttons, dispatch by id and which items and buttons are usable.
#include "CommandTable.h"

#include <string>
#include <vector>

namespace app {
namespace {

using dezorur::SortKey;

constexpr CommandSpec kCommands[] = {
    {.id = kIdAddFiles, .text = L"&Add Files...", .popup = MenuPopup::File, .menuGroup = 1,
     .run = [](HWND window) { AddFilesDialog(window); }},
    {.id = kIdAddFolder, .text = L"Add F&older...", .popup = MenuPopup::File, .menuGroup = 1,
     .run = [](HWND window) { AddFolderDialog(window); }},
    {.id = kIdSortByName, .text = L"Sort by Name", .contextGroup = 1, .sortKey = SortKey::Name},
    {.id = kIdSortByDate, .text = L"Sort by Date Modified", .contextGroup = 1, .sortKey = SortKey::DateModified},
    {.id = kIdSortBySize, .text = L"Sort by Size", .contextGroup = 1, .sortKey = SortKey::Size},
    {.id = kIdSortByFolder, .text = L"Sort by Folder", .contextGroup = 1, .sortKey = SortKey::Folder},
    {.id = kIdMoveUp, .text = L"Move &Up", .popup = MenuPopup::Edit, .menuGroup = 1, .contextGroup = 2,
     .button = {kIdMoveUpButton, L"Move Up", &g_moveUpButton, ButtonGroup::Left},
     .rule = EnableRule::NeedsSelection, .run = [](HWND) { MoveSelection(-1); }},
    {.id = kIdMoveDown, .text = L"Move &Down", .popup = MenuPopup::Edit, .menuGroup = 1, .contextGroup = 2,
     .button = {kIdMoveDownButton, L"Move Down", &g_moveDownButton, ButtonGroup::Left},
     .rule = EnableRule::NeedsSelection, .run = [](HWND) { MoveSelection(+1); }},
    {.id = kIdRemoveSelected, .text = L"&Remove Selected", .popup = MenuPopup::Edit, .menuGroup = 1,
     .contextGroup = 2, .shortcut = {ShortcutScope::List, 0, VK_DELETE, 0},
     .button = {kIdRemoveButton, L"Remove", &g_removeButton, ButtonGroup::Left},
     .rule = EnableRule::NeedsSelection, .run = [](HWND) { RemoveSelection(); }},
    {.id = kIdClearList, .text = L"&Clear List", .popup = MenuPopup::File, .menuGroup = 2,
     .button = {kIdClearButton, L"Clear", &g_clearButton, ButtonGroup::Left},
     .rule = EnableRule::NeedsEntries, .run = [](HWND) { ClearList(); }},
    {.button = {kIdUndoButton, L"Undo Last", &g_undoButton, ButtonGroup::Right},
     .rule = EnableRule::NeedsUndoLog, .run = [](HWND window) { DoUndo(window); }},
    {.button = {kIdRenameButton, L"Rename", &g_renameButton, ButtonGroup::Right},
     .rule = EnableRule::NeedsRenamablePlan, .run = [](HWND window) { DoRename(window); }},
    // Ctrl+A sends an id of its own: "Select All" is grayed while the list is empty, yet Ctrl+A must still
    // select the text of a template field then.
    {.id = kIdSelectAll, .text = L"Select &All", .popup = MenuPopup::Edit, .menuGroup = 2, .contextGroup = 3,
     .shortcut = {ShortcutScope::Window, FCONTROL, 'A', kIdSelectAllShortcut},
     .rule = EnableRule::NeedsEntries, .run = [](HWND) { SelectAll(); }},
    {.id = kIdExit, .text = L"E&xit", .popup = MenuPopup::File, .menuGroup = 3,
     .run = [](HWND window) { DestroyWindow(window); }},
    {.id = kIdAbout, .text = L"&About Tamberly File Dezorur", .popup = MenuPopup::Help, .menuGroup = 1,
     .run = [](HWND window) { ShowAboutPage(window); }},
};

struct PopupTitle {
    MenuPopup popup;
    const wchar_t* title;
};
constexpr PopupTitle kMenuBar[] = {
    {MenuPopup::File, L"&File"}, {MenuPopup::Edit, L"&Edit"}, {MenuPopup::Help, L"&Help"}};

// What the enable rules look at, read once per update.
struct UiFacts {
    bool anySelected = false;
    bool anyEntries = false;
    bool canRename = false;
    bool undoLogLeft = false;
};

UiFacts ListFacts() {
    UiFacts facts;
    facts.anySelected = g_list != nullptr && SendMessageW(g_list, LVM_GETSELECTEDCOUNT, 0, 0) != 0;
    facts.anyEntries = !g_entries.empty();
    facts.canRename = g_plan.problemCount == 0 && g_plan.renameCount > 0;
    return facts;
}

bool Allows(EnableRule rule, const UiFacts& facts) {
    switch (rule) {
    case EnableRule::Always: return true;
    case EnableRule::NeedsSelection: return facts.anySelected;
    case EnableRule::NeedsEntries: return facts.anyEntries;
    case EnableRule::NeedsRenamablePlan: return facts.canRename;
    case EnableRule::NeedsUndoLog: return facts.undoLogLeft;
    }
    return true;
}

// Enables or grays the button and the menu-bar item of every command whose rule `applies` selects.
template <typename Applies>
void EnableCommands(const UiFacts& facts, Applies applies) {
    HMENU menu = g_mainWindow != nullptr ? GetMenu(g_mainWindow) : nullptr;
    for (const CommandSpec& command : kCommands) {
        if (!applies(command.rule)) continue;
        const bool enabled = Allows(command.rule, facts);
        if (command.button.handle != nullptr && *command.button.handle != nullptr) {
            EnableWindow(*command.button.handle, enabled ? TRUE : FALSE);
        }
        if (menu != nullptr && command.popup != MenuPopup::None) {
            EnableMenuItem(menu, static_cast<UINT>(command.id), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
        }
    }
}

std::wstring KeyText(WORD key) {
    if (key == VK_DELETE) return L"Del";
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::wstring(1, static_cast<wchar_t>(key));
    return {};
}

std::wstring ShortcutText(const Shortcut& shortcut) {
    std::wstring text;
    if ((shortcut.modifiers & FCONTROL) != 0) text += L"Ctrl+";
    if ((shortcut.modifiers & FSHIFT) != 0) text += L"Shift+";
    if ((shortcut.modifiers & FALT) != 0) text += L"Alt+";
    return text + KeyText(shortcut.key);
}

// The menu bar shows the mnemonic and the shortcut.
std::wstring MenuBarText(const CommandSpec& command) {
    std::wstring text = command.text;
    if (command.shortcut.scope != ShortcutScope::None) text += L"\t" + ShortcutText(command.shortcut);
    return text;
}

// The context menu shows the plain words: no mnemonic, no shortcut.
std::wstring ContextMenuText(const CommandSpec& command) {
    std::wstring text;
    for (const wchar_t* c = command.text; *c != L'\0'; ++c) {
        if (*c == L'&') {
            if (c[1] != L'&') continue;  // "&&" stands for one "&"
            ++c;
        }
        text += *c;
    }
    return text;
}

UINT ContextMenuFlags(const CommandSpec& command, const UiFacts& facts) {
    if (command.sortKey) return (g_sorted && g_sortKey == *command.sortKey) ? MF_STRING | MF_CHECKED : MF_STRING;
    return Allows(command.rule, facts) ? MF_STRING : MF_STRING | MF_GRAYED;
}

void Run(HWND window, const CommandSpec& command) {
    if (command.sortKey) {
        ApplySort(*command.sortKey);
    } else if (command.run != nullptr) {
        command.run(window);
    }
}

}  // namespace

std::span<const CommandSpec> Commands() { return kCommands; }

bool RunCommand(HWND window, int id) {
    if (id == 0) return false;
    for (const CommandSpec& command : kCommands) {
        if (command.id == id || command.button.id == id ||
            (command.shortcut.scope == ShortcutScope::Window && command.shortcut.id == id)) {
            Run(window, command);
            return true;
        }
    }
    return false;
}

bool RunListKey(HWND window, WORD key) {
    for (const CommandSpec& command : kCommands) {
        if (command.shortcut.scope == ShortcutScope::List && command.shortcut.key == key) {
            Run(window, command);
            return true;
        }
    }
    return false;
}

void BuildMenuBar(HWND window) {
    UniqueMenu bar(CreateMenu());
    if (!bar) return;
    for (const PopupTitle& popupTitle : kMenuBar) {
        UniqueMenu popup(CreatePopupMenu());
        if (!popup) return;
        int group = 0;
        for (const CommandSpec& command : kCommands) {
            if (command.popup != popupTitle.popup) continue;
            if (group != 0 && command.menuGroup != group) AppendMenuW(popup.Get(), MF_SEPARATOR, 0, nullptr);
            group = command.menuGroup;
            AppendMenuW(popup.Get(), MF_STRING, static_cast<UINT_PTR>(command.id), MenuBarText(command).c_str());
        }
        if (!AppendMenuW(bar.Get(), MF_POPUP, reinterpret_cast<UINT_PTR>(popup.Get()), popupTitle.title)) return;
        popup.Release();  // the bar owns it now
    }
    if (SetMenu(window, bar.Get())) bar.Release();  // the window owns it now
}

UniqueMenu BuildListContextMenu() {
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) return menu;
    const UiFacts facts = ListFacts();
    int group = 0;
    for (const CommandSpec& command : kCommands) {
        if (command.contextGroup == 0) continue;
        if (group != 0 && command.contextGroup != group) AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
        group = command.contextGroup;
        AppendMenuW(menu.Get(), ContextMenuFlags(command, facts), static_cast<UINT_PTR>(command.id),
                    ContextMenuText(command).c_str());
    }
    return menu;
}

HACCEL CreateAppAccelerators() {
    std::vector<ACCEL> accelerators;
    for (const CommandSpec& command : kCommands) {
        if (command.shortcut.scope != ShortcutScope::Window) continue;
        ACCEL accelerator{};
        accelerator.fVirt = static_cast<BYTE>(FVIRTKEY | command.shortcut.modifiers);
        accelerator.key = command.shortcut.key;
        accelerator.cmd = static_cast<WORD>(command.shortcut.id);
        accelerators.push_back(accelerator);
    }
    if (accelerators.empty()) return nullptr;
    return CreateAcceleratorTableW(accelerators.data(), static_cast<int>(accelerators.size()));
}

void CreateCommandButtons(HWND parent) {
    for (const CommandSpec& command : kCommands) {
        if (command.button.id == 0) continue;
        *command.button.handle = CreateButton(parent, command.button.id, command.button.text);
    }
}

void UpdateUiState() {
    if (g_suspendUiUpdates) return;
    EnableCommands(ListFacts(), [](EnableRule rule) { return rule != EnableRule::NeedsUndoLog; });
}

void UpdateUndoButtonState() {
    UiFacts facts;
    const std::wstring folder = dezorur::DefaultUndoDirectory();
    // A batch waiting for its folder is finished by Undo Last's own recovery once the folder is back.
    facts.undoLogLeft = g_batchWaiting || (!folder.empty() && !dezorur::ListUndoLogs(folder).empty());
    EnableCommands(facts, [](EnableRule rule) { return rule == EnableRule::NeedsUndoLog; });
}

}  // namespace app
