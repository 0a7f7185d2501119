// Answers the program's real modal windows from outside, as a user would: message boxes and popup
// menus are found by a helper thread while the window's thread sits in their modal loop, read, and
// then answered with the button or key the test asked for.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dezorur::test {

// One message box as the user saw it.
struct SeenMessageBox {
    std::wstring caption;
    std::wstring text;
    std::vector<int> buttons;  // ids of the visible buttons (IDOK, IDCANCEL, IDYES, IDNO, ...)
    UINT icon = 0;             // MB_ICONERROR, MB_ICONWARNING, MB_ICONQUESTION, MB_ICONINFORMATION or 0
    int pressed = 0;           // the button the answerer pressed
    HWND owner = nullptr;      // the window that owned it
    bool ownerVisible = false; // whether that window was visible while the box was open
};

// Watches for message boxes owned by `owner` and presses the given answers, one per box, in order.
// A box beyond the given answers is closed with the mildest button it has (Cancel, No, then OK), so
// that a test whose expectations are wrong fails instead of hanging.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer(HWND owner, std::vector<int> answers);
    // Boxes of any owner made on the calling thread: for a window that is not created yet.
    explicit MessageBoxAnswerer(std::vector<int> answers);
    // `whileOpen` runs on the answerer's thread for each box, after it is read and before it is
    // answered: what another program does while the user reads the question.
    MessageBoxAnswerer(HWND owner, std::vector<int> answers, std::function<void(const SeenMessageBox&)> whileOpen);
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    // Every box answered so far, in order. Complete once the command that showed them has returned.
    std::vector<SeenMessageBox> Seen() const;

private:
    void Run();
    bool AnswerOpenBox();

    HWND owner_;
    DWORD ownerThread_;
    std::deque<int> answers_;
    std::function<void(const SeenMessageBox&)> whileOpen_;
    mutable std::mutex mutex_;
    std::vector<SeenMessageBox> seen_;
    std::vector<HWND> answered_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A text of the program's message box, for failure output.
std::string Describe(const SeenMessageBox& box);

// One item of a popup menu as it was shown.
struct SeenMenuItem {
    UINT id = 0;
    std::wstring text;
    bool separator = false;
    bool checked = false;
    bool grayed = false;
};

struct SeenMenu {
    bool opened = false;
    RECT rect{};  // the menu window on the screen
    std::vector<SeenMenuItem> items;
};

// Reads the next popup menu that this process opens, then chooses the item with `chooseId` by
// keyboard (arrow keys and Enter) or, with 0, closes it with Escape.
class PopupMenuReader {
public:
    explicit PopupMenuReader(UINT chooseId = 0);
    ~PopupMenuReader();
    PopupMenuReader(const PopupMenuReader&) = delete;
    PopupMenuReader& operator=(const PopupMenuReader&) = delete;

    SeenMenu Seen() const;

private:
    void Run();

    UINT chooseId_;
    mutable std::mutex mutex_;
    SeenMenu seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Fills in the next file dialog with `caption` that this process opens, as a user types: for each
// entry, the text goes into the file name box and OK is pressed (a folder path opens that folder).
// The test fails rather than hangs: a dialog still open after the last entry is cancelled.
class FileDialogTyper {
public:
    FileDialogTyper(std::wstring caption, std::vector<std::wstring> entries);
    ~FileDialogTyper();
    FileDialogTyper(const FileDialogTyper&) = delete;
    FileDialogTyper& operator=(const FileDialogTyper&) = delete;

    bool Opened() const { return opened_; }

private:
    void Run();

    std::wstring caption_;
    std::vector<std::wstring> entries_;
    std::atomic<bool> opened_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The items of a menu handle, read the same way as an open popup menu.
std::vector<SeenMenuItem> ReadMenuItems(HMENU menu);

}  // namespace dezorur::test
