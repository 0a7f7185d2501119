// The window's commands, one row each. The menu bar, the list's context menu, the command buttons,
// the keyboard shortcuts, WM_COMMAND and the enabled state of every item and button are all read
// from this table.
#pragma once

#include "DezorurApp.h"

#include <optional>
#include <span>

namespace app {

enum class MenuPopup { None, File, Edit, Help };

// Where a command's button sits in the row under the list.
enum class ButtonGroup {
    None,
    Left,   // from the left edge, in table order
    Right,  // ending at the right edge, in table order
};

// When a command can run; buttons and menu items of a command follow the same rule.
enum class EnableRule {
    Always,
    NeedsSelection,      // some rows are selected
    NeedsEntries,        // the list is not empty
    NeedsRenamablePlan,  // the plan has something to rename and no problem
    NeedsUndoLog,        // an undo log is left, or a batch waits for its folder (checked only by UpdateUndoButtonState)
};

enum class ShortcutScope {
    None,
    Window,  // an accelerator, active wherever the focus is
    List,    // a key the list itself handles, so that the same key still edits text in a field
};

struct Shortcut {
    ShortcutScope scope = ShortcutScope::None;
    BYTE modifiers = 0;  // FCONTROL, FSHIFT, FALT
    WORD key = 0;        // virtual key
    // The id a Window accelerator sends. It is not the menu item's: the system swallows an accelerator
    // whose id belongs to a grayed menu item, and the command may have work to do even then.
    int id = 0;
};

struct CommandButton {
    int id = 0;  // 0: the command has no button
    const wchar_t* text = nullptr;
    HWND* handle = nullptr;
    ButtonGroup group = ButtonGroup::None;
};

struct CommandSpec {
    int id = 0;                    // the menu item's id; 0 for a command with a button only
    const wchar_t* text = nullptr;  // the menu text with its mnemonic; the context menu shows it without
    MenuPopup popup = MenuPopup::None;
    int menuGroup = 0;     // a separator stands between neighbours of one menu from different groups
    int contextGroup = 0;  // its group in the list's context menu; 0: not there
    Shortcut shortcut = {};
    CommandButton button = {};
    EnableRule rule = EnableRule::Always;
    std::optional<dezorur::SortKey> sortKey = std::nullopt;  // sorts by this key (and is checked while the list is)
    void (*run)(HWND window) = nullptr;       // what every other command does
};

// Every command, in the order of each menu and of the buttons (which is their Tab order).
std::span<const CommandSpec> Commands();

// Runs the command with this menu, button or shortcut id; false when no command has it.
bool RunCommand(HWND window, int id);
// Runs the command a key pressed in the list stands for; false when no command has that key.
bool RunListKey(HWND window, WORD key);
// Builds the menu bar and attaches it; a menu that fails half-way is destroyed, not attached.
void BuildMenuBar(HWND window);
// The buttons of the commands that have one, in table order (the Tab order).
void CreateCommandButtons(HWND parent);

}  // namespace app
