// Drives the real "Tamberly File Dezorur.exe" from outside its process, as a user would: starts it
// with a folder on its command line, types a template into the template field, presses Rename,
// answers the confirmation, checks the files and the undo log, presses Undo Last, confirms, and
// checks that every original name is back. Every wait is a bounded poll.
//
// EndToEndDriver <program> <folder with the files> <folder for APPDATA> [<xdotool>]
// EndToEndDriver --<case> <program> <folder of 1,000 files> <folder for APPDATA>
//   a batch of 1,000 files killed half way and put back after the next start (kKilledCases below).
// With xdotool (the X server's input tool, given as a Windows path such as Z:\usr\bin\xdotool) the
// clicks and keystrokes are real input through the X server; without it they are window messages.
// Exit code 0 when everything held; otherwise 1 with the reason on stderr.
#include "Dezorur.h"
#include "Utf8.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using dezorur::test::Narrow;
using dezorur::test::Widen;

constexpr wchar_t kWindowClass[] = L"TamberlyVizaVaduzizWindow";
constexpr wchar_t kTitle[] = L"Tamberly File Dezorur";
constexpr int kTemplateEditId = 1001;
constexpr int kListId = 1005;
constexpr int kStatusBarId = 1006;
constexpr int kUndoButtonId = 1011;
constexpr int kRenameButtonId = 1012;
constexpr wchar_t kTemplate[] = L"photo_<n>";

// The files the script put into the folder: name and content.
const std::map<std::wstring, std::string> kOriginalFiles = {
    {L"beach.jpg", "sand"}, {L"forest.jpg", "trees"}, {L"harbour.jpg", "boats"}};
// The list shows a folder's files in natural order, so the numbers follow that order.
const std::map<std::wstring, std::string> kRenamedFiles = {
    {L"photo_001.jpg", "sand"}, {L"photo_002.jpg", "trees"}, {L"photo_003.jpg", "boats"}};

struct Failure {
    std::string what;
};

void Check(bool condition, const std::string& what) {
    if (!condition) throw Failure{what};
}

// Polls `ready` every 20 ms until it holds or `seconds` have passed.
bool WaitFor(double seconds, const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~OwnedHandle() {
        if (handle_) CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// The started program; ended by force if the driver leaves before it has closed.
class ChildProcess {
public:
    ChildProcess(const std::wstring& program, const std::wstring& folder) {
        std::wstring commandLine = L"\"" + program + L"\"";
        if (!folder.empty()) commandLine += L" \"" + folder + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info)) {
            throw Failure{"the program could not be started (error " + std::to_string(GetLastError()) + ")"};
        }
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        id_ = info.dwProcessId;
    }
    ~ChildProcess() {
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
        CloseHandle(process_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    HANDLE Handle() const { return process_; }
    DWORD Id() const { return id_; }

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// Memory inside the program's process, for messages whose answer is written through a pointer.
class RemoteBuffer {
public:
    RemoteBuffer(HANDLE process, std::size_t bytes)
        : process_(process), bytes_(bytes), address_(VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE)) {
        Check(address_ != nullptr, "no memory could be reserved in the program's process");
    }
    ~RemoteBuffer() { VirtualFreeEx(process_, address_, 0, MEM_RELEASE); }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    void* Address() const { return address_; }
    void Write(const void* data, std::size_t bytes) const {
        Check(WriteProcessMemory(process_, address_, data, bytes, nullptr) != 0, "writing into the program failed");
    }
    std::vector<char> Read() const {
        std::vector<char> data(bytes_);
        Check(ReadProcessMemory(process_, address_, data.data(), bytes_, nullptr) != 0, "reading from the program failed");
        return data;
    }

private:
    HANDLE process_;
    std::size_t bytes_;
    void* address_;
};

// The user's hands: real mouse and keyboard input through the X server when xdotool is given,
// else the window messages that the same clicks and keys produce.
class Input {
public:
    explicit Input(std::wstring xdotool) : xdotool_(std::move(xdotool)) {}
    bool Real() const { return !xdotool_.empty(); }

    // Clicks the middle of a control with the left mouse button.
    void Click(HWND control) const {
        if (!Real()) {
            PostMessageW(control, BM_CLICK, 0, 0);
            return;
        }
        RECT rect{};
        GetWindowRect(control, &rect);
        Xdotool(L"mousemove " + std::to_wstring((rect.left + rect.right) / 2) + L" " +
                std::to_wstring((rect.top + rect.bottom) / 2) + L" click 1");
    }

    // Clicks into an edit field, selects its text with Ctrl+A and types `text` over it.
    void TypeInto(HWND edit, const std::wstring& text) const {
        if (!Real()) {
            SendMessageW(edit, EM_SETSEL, 0, -1);
            for (const wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
            return;
        }
        RECT rect{};
        GetWindowRect(edit, &rect);
        Xdotool(L"mousemove " + std::to_wstring((rect.left + rect.right) / 2) + L" " +
                std::to_wstring((rect.top + rect.bottom) / 2) + L" click 1 sleep 0.3 key ctrl+a sleep 0.3 type --delay 40 \"" +
                text + L"\"");
    }

    // Presses Enter in a message box: its first button, OK, is the default.
    void PressEnter(HWND box) const {
        if (!Real()) {
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
            return;
        }
        Xdotool(L"key Return");
    }

    // Answers No in a Yes/No message box: N is its button's key.
    void PressNo(HWND box) const {
        if (!Real()) {
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
            return;
        }
        Xdotool(L"key n");
    }

    // Alt+F, then X: File, Exit.
    void ChooseFileExit(HWND window) const {
        if (!Real()) {
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(1104, 0), 0);
            return;
        }
        Xdotool(L"key alt+f sleep 0.5 key x");
    }

private:
    // Starts xdotool with `arguments`; its effect is awaited by the caller's bounded poll.
    void Xdotool(const std::wstring& arguments) const {
        std::wstring commandLine = L"\"" + xdotool_ + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        Check(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info) != 0,
              "xdotool could not be started (error " + std::to_string(GetLastError()) + ")");
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }

    std::wstring xdotool_;
};

struct WindowSearch {
    DWORD process;
    const wchar_t* className;
    HWND owner;
    HWND found = nullptr;
};

BOOL CALLBACK FindTopWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (process != search->process || std::wstring(className) != search->className || !IsWindowVisible(window)) {
        return TRUE;
    }
    if (search->owner && GetWindow(window, GW_OWNER) != search->owner) return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindTopWindowOf(DWORD process, const wchar_t* className, HWND owner) {
    WindowSearch search{process, className, owner};
    EnumWindows(FindTopWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring WindowText(HWND window) {
    wchar_t text[4096] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

std::wstring StatusText(HANDLE process, HWND statusBar, int part) {
    RemoteBuffer buffer(process, 4096 * sizeof(wchar_t));
    const std::vector<wchar_t> zeros(4096, L'\0');
    buffer.Write(zeros.data(), zeros.size() * sizeof(wchar_t));
    SendMessageW(statusBar, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(buffer.Address()));
    const std::vector<char> bytes = buffer.Read();
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()));
}

std::wstring ListCellText(HANDLE process, HWND list, int row, int column) {
    constexpr std::size_t kChars = 1024;
    RemoteBuffer buffer(process, sizeof(LVITEMW) + kChars * sizeof(wchar_t));
    std::vector<char> local(sizeof(LVITEMW) + kChars * sizeof(wchar_t), 0);
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = static_cast<int>(kChars);
    item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buffer.Address()) + sizeof(LVITEMW));
    std::memcpy(local.data(), &item, sizeof(item));
    buffer.Write(local.data(), local.size());
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer.Address()));
    const std::vector<char> bytes = buffer.Read();
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + sizeof(LVITEMW)));
}

std::map<std::wstring, std::string> FilesIn(const std::wstring& folder) {
    std::map<std::wstring, std::string> files;
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // Shared for deletion too: a file the program moves while it is read here must not make
        // that move fail with a sharing violation.
        const OwnedHandle file(CreateFileW((folder + L"\\" + data.cFileName).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                           0, nullptr));
        std::string content(256, '\0');
        DWORD read = 0;
        if (file.Get() != INVALID_HANDLE_VALUE) ReadFile(file.Get(), content.data(), 256, &read, nullptr);
        content.resize(read);
        files[data.cFileName] = content;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return files;
}

std::string Show(const std::map<std::wstring, std::string>& files) {
    std::string out;
    for (const auto& [name, content] : files) {
        out += ' ';
        out += Narrow(name);
        out += '=';
        out += content;
    }
    return out;
}

// Waits for the program's message box, checks its text and presses `button`.
void AnswerBox(const Input& input, DWORD process, HWND owner, const std::function<bool(const std::wstring&)>& textIsRight,
               const std::string& expected) {
    HWND box = nullptr;
    Check(WaitFor(20, [&] { return (box = FindTopWindowOf(process, L"#32770", owner)) != nullptr; }),
          "no message box appeared; expected " + expected);
    Check(WindowText(box) == kTitle, "the message box caption is \"" + Narrow(WindowText(box)) + "\"");
    const std::wstring text = WindowText(GetDlgItem(box, 0xFFFF));
    Check(textIsRight(text), "the message box says \"" + Narrow(text) + "\"; expected " + expected);
    input.PressEnter(box);
    Check(WaitFor(10, [&] { return !IsWindow(box); }), "the message box did not close on Enter");
}

void Run(const std::wstring& program, const std::wstring& folder, const std::wstring& appData, const Input& input) {
    Check(FilesIn(folder) == kOriginalFiles, "the fixture is not as expected:" + Show(FilesIn(folder)));
    Check(SetEnvironmentVariableW(L"APPDATA", appData.c_str()) != 0, "APPDATA could not be set");
    const std::wstring undoFolder = dezorur::DefaultUndoDirectory();

    const ChildProcess child(program, folder);
    HWND window = nullptr;
    Check(WaitFor(60, [&] { return (window = FindTopWindowOf(child.Id(), kWindowClass, nullptr)) != nullptr; }),
          "the main window did not appear");
    Check(WindowText(window) == kTitle, "the window title is \"" + Narrow(WindowText(window)) + "\"");
    const HWND list = GetDlgItem(window, kListId);
    const HWND templateEdit = GetDlgItem(window, kTemplateEditId);
    const HWND statusBar = GetDlgItem(window, kStatusBarId);
    const HWND renameButton = GetDlgItem(window, kRenameButtonId);
    const HWND undoButton = GetDlgItem(window, kUndoButtonId);
    Check(list && templateEdit && statusBar && renameButton && undoButton, "a control of the main window is missing");

    // The folder on the command line fills the list.
    Check(WaitFor(20, [&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 3; }),
          "the list does not show the three files of the folder");
    Check(StatusText(child.Handle(), statusBar, 1) == L"Added 3 files from 1 folder",
          "status after start-up: \"" + Narrow(StatusText(child.Handle(), statusBar, 1)) + "\"");
    Check(!IsWindowEnabled(undoButton), "Undo Last is enabled before anything was renamed");

    // Type the template over the field's text, one key after another.
    input.TypeInto(templateEdit, kTemplate);
    Check(WaitFor(10, [&] { return WindowText(templateEdit) == kTemplate; }),
          "the template field shows \"" + Narrow(WindowText(templateEdit)) + "\"");

    // Press Rename at once: the command itself brings the preview up to date before it asks.
    input.Click(renameButton);
    AnswerBox(input, child.Id(), window, [](const std::wstring& text) { return text == L"Rename 3 files?"; },
              "\"Rename 3 files?\"");
    Check(WaitFor(20, [&] { return FilesIn(folder) == kRenamedFiles; }),
          "after Rename the folder holds:" + Show(FilesIn(folder)));
    Check(WaitFor(10, [&] { return StatusText(child.Handle(), statusBar, 1) == L"Renamed 3 files."; }),
          "status after Rename: \"" + Narrow(StatusText(child.Handle(), statusBar, 1)) + "\"");
    Check(ListCellText(child.Handle(), list, 0, 1) == L"photo_001.jpg" &&
              ListCellText(child.Handle(), list, 2, 1) == L"photo_003.jpg",
          "the list does not show the new names: \"" + Narrow(ListCellText(child.Handle(), list, 0, 1)) + "\"");

    // The undo log records every rename, old name to new name.
    const std::vector<std::wstring> logs = dezorur::ListUndoLogs(undoFolder);
    Check(logs.size() == 1, "undo logs after Rename: " + std::to_string(logs.size()));
    dezorur::UndoLog log;
    std::wstring error;
    Check(dezorur::LoadUndoLog(logs.front(), log, &error), "the undo log cannot be read: " + Narrow(error));
    std::map<std::wstring, std::wstring> logged;
    for (const dezorur::UndoRecord& record : log.records) {
        Check(lstrcmpiW(record.directory.c_str(), folder.c_str()) == 0, "a record names the folder " + Narrow(record.directory));
        logged[record.oldName] = record.newName;
    }
    const std::map<std::wstring, std::wstring> expectedLog = {
        {L"beach.jpg", L"photo_001.jpg"}, {L"forest.jpg", L"photo_002.jpg"}, {L"harbour.jpg", L"photo_003.jpg"}};
    Check(logged == expectedLog, "the undo log does not hold the three renames");

    // Undo Last, confirmed: every original name comes back and the log is gone.
    Check(WaitFor(10, [&] { return IsWindowEnabled(undoButton) != 0; }), "Undo Last stays disabled after Rename");
    input.Click(undoButton);
    const std::wstring confirmation = L"Restore the original names of 3 files renamed at " + log.createdAt +
                                      L"?\n\nFolder: " + log.records.front().directory + L"\nFirst file: " +
                                      log.records.front().newName + L" back to " + log.records.front().oldName +
                                      L"\n\nThe list now on screen will be replaced by the restored files.";
    AnswerBox(input, child.Id(), window, [&](const std::wstring& text) { return text == confirmation; },
              "\"" + Narrow(confirmation) + "\"");
    Check(WaitFor(20, [&] { return FilesIn(folder) == kOriginalFiles; }),
          "after Undo Last the folder holds:" + Show(FilesIn(folder)));
    Check(WaitFor(10, [&] { return StatusText(child.Handle(), statusBar, 1) == L"Restored the original names of 3 files."; }),
          "status after Undo Last: \"" + Narrow(StatusText(child.Handle(), statusBar, 1)) + "\"");
    Check(dezorur::ListUndoLogs(undoFolder).empty(), "the undo log is still there after Undo Last");
    Check(WaitFor(10, [&] { return !IsWindowEnabled(undoButton); }), "Undo Last stays enabled with no log left");

    // File, Exit asks nothing and ends the program normally.
    input.ChooseFileExit(window);
    Check(WaitForSingleObject(child.Handle(), 20000) == WAIT_OBJECT_0, "the program did not end after File, Exit");
    DWORD exitCode = 1;
    GetExitCodeProcess(child.Handle(), &exitCode);
    Check(exitCode == 0, "the program ended with exit code " + std::to_string(exitCode));
}

// ---- Batches of many files killed half way, and the next start ----
//
// The folder holds 1,000 files, each holding its own first name. A rename gives them "r_<name>";
// its temporary names and those of an undo hold ".vexor_". Every case ends with one press of Undo
// Last that must bring every file back under its first name and leave nothing in the undo folder.

constexpr int kManyFiles = 1000;

// The program's own sentences about a batch cut short.
std::wstring FileCount(int count) { return std::to_wstring(count) + (count == 1 ? L" file" : L" files"); }

std::wstring RenameCutShortBox(int files) {
    return L"A rename was cut short when the program last stopped. Press \"Undo Last\" once to put " + FileCount(files) +
           L" back under their names from before the rename.";
}
std::wstring RenameCutShortStatus(int files) {
    return L"A rename was cut short: press \"Undo Last\" to put " + FileCount(files) + L" back.";
}
std::wstring UndoCutShortBox(int files) {
    return L"An undo was cut short when the program last stopped. Press \"Undo Last\" once to finish it: " +
           FileCount(files) + L" will get back their names from before the rename.";
}
std::wstring UndoCutShortStatus(int files) {
    return L"An undo was cut short: press \"Undo Last\" to finish it (" + FileCount(files) + L").";
}
std::wstring WaitingBox(const std::wstring& folder) {
    return L"A rename cut short in " + folder +
           L" is waiting for that folder, which cannot be reached now. It will be finished once the folder is back: "
           L"reconnect it, then press \"Undo Last\" or start the program again.";
}
std::wstring WaitingStatus(const std::wstring& folder) { return L"A rename cut short waits for " + folder + L"."; }
// Undo Last's question about a batch that waits: what the start said of it, then whether to set it aside.
std::wstring SetAsideQuestion(const std::wstring& waiting, const std::wstring& journal) {
    return waiting + L"\n\nIf it will not come back, you can set this batch aside: its record stays in the undo folder as "
                     L"aside_" + journal + L", Undo Last no longer waits for it, and its files stay as they are now. "
                     L"Set it aside?";
}
std::wstring UndoLastWaitingStatus(const std::wstring& folder) { return L"Undo Last waits for " + folder + L"."; }
std::wstring OtherDiskBox(const std::wstring& folder) {
    return L"A rename cut short in " + folder +
           L" is waiting for its own disk: the folder there now is on a different disk than the one the batch renamed "
           L"files on, and nothing on it was touched. Put the batch's card or drive back, then press \"Undo Last\" or "
           L"start the program again.";
}
std::wstring OtherDiskStatus(const std::wstring& folder) {
    return L"A rename cut short waits for its own disk in " + folder + L".";
}

// The program may write the folder of the command line in another case: sentences naming it are
// compared without regard to case.
bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Names in `folder` by kind: under a first name, a temporary name (of any batch) or a new name.
struct Progress {
    int first = 0;
    int temporary = 0;
    int renamed = 0;
};

std::string Show(const Progress& progress) {
    return std::to_string(progress.first) + " first, " + std::to_string(progress.temporary) + " temporary, " +
           std::to_string(progress.renamed) + " renamed";
}

Progress ProgressIn(const std::wstring& folder) {
    Progress progress;
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return progress;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring name = data.cFileName;
        if (name.find(L".vexor_") != std::wstring::npos) {
            ++progress.temporary;
        } else if (name.rfind(L"r_", 0) == 0) {
            ++progress.renamed;
        } else {
            ++progress.first;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return progress;
}

// Every file holds its first name as content: how many are not under it.
int FilesAway(const std::map<std::wstring, std::string>& files) {
    int away = 0;
    for (const auto& [name, content] : files) {
        if (Narrow(name) != content) ++away;
    }
    return away;
}

// The names of the files (not folders) in `folder`.
std::vector<std::wstring> FileNamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(data.cFileName);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return names;
}

std::string ShowNames(const std::vector<std::wstring>& names) {
    std::string out;
    for (const std::wstring& name : names) out += (out.empty() ? "" : ", ") + Narrow(name);
    return out.empty() ? "nothing" : out;
}

// What a case works on: the program, the folder of 1,000 files, the undo folder of its own APPDATA.
struct Setup {
    std::wstring program;
    std::wstring folder;
    std::wstring undoFolder;
};

// The program, started and its main window found. Killed at the end of the scope if still running.
class Session {
public:
    Session(const std::wstring& program, const std::wstring& folder) : child_(program, folder) {
        Check(WaitFor(60, [&] { return (window_ = FindTopWindowOf(child_.Id(), kWindowClass, nullptr)) != nullptr; }),
              "the main window did not appear");
    }
    HWND Window() const { return window_; }
    HWND Control(int id) const { return GetDlgItem(window_, id); }
    DWORD Id() const { return child_.Id(); }
    std::wstring Status() const { return StatusText(child_.Handle(), Control(kStatusBarId), 1); }
    // The text of the message box the program shows now, or "" when none is shown.
    std::wstring BoxText() const {
        const HWND box = FindTopWindowOf(child_.Id(), L"#32770", window_);
        return box != nullptr ? WindowText(GetDlgItem(box, 0xFFFF)) : std::wstring();
    }
    void Kill() const {
        TerminateProcess(child_.Handle(), 1);
        WaitForSingleObject(child_.Handle(), 10000);
    }
    // File, Exit: the program ends normally.
    void Exit(const Input& input) const {
        input.ChooseFileExit(window_);
        Check(WaitForSingleObject(child_.Handle(), 20000) == WAIT_OBJECT_0, "the program did not end after File, Exit");
        DWORD exitCode = 1;
        GetExitCodeProcess(child_.Handle(), &exitCode);
        Check(exitCode == 0, "the program ended with exit code " + std::to_string(exitCode));
    }

private:
    ChildProcess child_;
    HWND window_ = nullptr;
};

// A message box holds every button, the ones it does not offer hidden.
int VisibleButtons(HWND box) {
    int buttons = 0;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[32] = {};
        GetClassNameW(child, className, 32);
        if (lstrcmpiW(className, L"Button") == 0 && IsWindowVisible(child)) ++buttons;
    }
    return buttons;
}

// The box the program shows at start (after its window is up): caption, one OK button, the text.
void AnswerReportBox(const Session& session, const Input& input, const std::wstring& expected, const std::string& when) {
    HWND box = nullptr;
    Check(WaitFor(20, [&] { return (box = FindTopWindowOf(session.Id(), L"#32770", session.Window())) != nullptr; }),
          when + ": no message box appeared; expected \"" + Narrow(expected) + "\"");
    const int buttons = VisibleButtons(box);
    Check(buttons == 1, when + ": the message box has " + std::to_string(buttons) + " buttons; expected OK alone");
    AnswerBox(input, session.Id(), session.Window(), [&](const std::wstring& text) { return SameText(text, expected); },
              "\"" + Narrow(expected) + "\" (" + when + ")");
}

// A Yes/No question of the program, answered No.
void AnswerNo(const Session& session, const Input& input, const std::wstring& expected, const std::string& when) {
    HWND box = nullptr;
    Check(WaitFor(20, [&] { return (box = FindTopWindowOf(session.Id(), L"#32770", session.Window())) != nullptr; }),
          when + ": no question appeared; expected \"" + Narrow(expected) + "\"");
    const HWND yes = GetDlgItem(box, IDYES);
    const HWND no = GetDlgItem(box, IDNO);
    Check(VisibleButtons(box) == 2 && yes != nullptr && IsWindowVisible(yes) && no != nullptr && IsWindowVisible(no),
          when + ": the question does not offer Yes and No alone (" + std::to_string(VisibleButtons(box)) + " buttons)");
    const std::wstring text = WindowText(GetDlgItem(box, 0xFFFF));
    Check(SameText(text, expected), when + ": the question is \"" + Narrow(text) + "\"; expected \"" + Narrow(expected) + "\"");
    input.PressNo(box);
    Check(WaitFor(10, [&] { return !IsWindow(box); }), when + ": the question did not close on No");
}

void CheckStatus(const Session& session, const std::wstring& expected, const std::string& when) {
    Check(WaitFor(10, [&] { return SameText(session.Status(), expected); }),
          when + ": the status says \"" + Narrow(session.Status()) + "\"; expected \"" + Narrow(expected) + "\"");
}

// Types "r_<name>", presses Rename and confirms: the rename of the 1,000 files begins.
void StartRename(const Session& session, const Input& input) {
    const HWND list = session.Control(kListId);
    Check(WaitFor(60, [&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == kManyFiles; }),
          "the list does not show the 1,000 files");
    input.TypeInto(session.Control(kTemplateEditId), L"r_<name>");
    Check(WaitFor(10, [&] { return WindowText(session.Control(kTemplateEditId)) == L"r_<name>"; }),
          "the template did not arrive");
    input.Click(session.Control(kRenameButtonId));
    AnswerBox(input, session.Id(), session.Window(), [](const std::wstring& text) { return text == L"Rename 1000 files?"; },
              "\"Rename 1000 files?\"");
}

// Presses Undo Last and confirms the undo of `files` files.
void StartUndoLast(const Session& session, const Input& input, int files, const std::string& when) {
    const HWND undoButton = session.Control(kUndoButtonId);
    Check(WaitFor(10, [&] { return IsWindowEnabled(undoButton) != 0; }), when + ": Undo Last is disabled");
    input.Click(undoButton);
    const std::wstring question = L"Restore the original names of " + FileCount(files) + L" renamed at ";
    AnswerBox(input, session.Id(), session.Window(), [&](const std::wstring& text) { return text.rfind(question, 0) == 0; },
              "\"" + Narrow(question) + "...\" (" + when + ")");
}

// Kills the program as soon as `reached` holds for the names in the folder; `what` names the moment.
void KillWhen(const Session& session, const std::wstring& folder, const std::function<bool(const Progress&)>& reached,
              const std::string& what) {
    const bool there = WaitFor(60, [&] { return reached(ProgressIn(folder)); });
    session.Kill();
    Check(there, "the program was killed without reaching " + what + "; the folder holds " + Show(ProgressIn(folder)));
}

// Renames the 1,000 files and kills the program well into pass 1 or pass 2 of the rename.
void KillRename(const Setup& setup, const Input& input, bool inPassTwo) {
    const std::string phase = inPassTwo ? "pass 2 of the rename" : "pass 1 of the rename";
    const Session session(setup.program, setup.folder);
    StartRename(session, input);
    KillWhen(
        session, setup.folder,
        [&](const Progress& now) { return inPassTwo ? now.renamed >= 100 : now.temporary >= 100; }, phase);
    const Progress killed = ProgressIn(setup.folder);
    const bool halfWay = inPassTwo ? killed.first == 0 && killed.temporary > 0 && killed.renamed > 0
                                   : killed.first > 0 && killed.temporary > 0 && killed.renamed == 0;
    Check(halfWay, "the kill in " + phase + " did not land half way: " + Show(killed));
}

// Undo Last was pressed on a rename of 1,000 files (every file under "r_" or a temporary name):
// kills the program well into the undo's pass 2, when files come back under their first names.
void KillUndoInPassTwo(const Session& session, const Setup& setup) {
    KillWhen(session, setup.folder, [](const Progress& now) { return now.first >= 100; }, "pass 2 of the undo");
    const Progress killed = ProgressIn(setup.folder);
    Check(killed.renamed == 0 && killed.temporary > 0 && killed.first > 0,
          "the kill in pass 2 of the undo did not land half way: " + Show(killed));
}

// One press of Undo Last in a program that has just said what it found: every file is back under
// its first name with its own content, and nothing is left in the undo folder.
void UndoOnceAndCheck(const Session& session, const Input& input, const Setup& setup,
                      const std::map<std::wstring, std::string>& original, int files, const std::string& when) {
    StartUndoLast(session, input, files, when);
    // Only the status is watched while Undo Last runs: opening the files to read them would make its
    // moves fail with a sharing violation.
    const std::wstring restored = L"Restored the original names of " + FileCount(files) + L".";
    Check(WaitFor(120, [&] { return session.Status() == restored; }),
          when + ": after Undo Last the status says \"" + Narrow(session.Status()) + "\"" +
              (session.BoxText().empty() ? "" : "; a message box says \"" + Narrow(session.BoxText()) + "\""));
    const std::map<std::wstring, std::string> now = FilesIn(setup.folder);
    Check(now == original, when + ": after one press of Undo Last " + std::to_string(FilesAway(now)) + " of " +
                               std::to_string(now.size()) + " files are not under their first name with their content");
    const std::vector<std::wstring> left = FileNamesIn(setup.undoFolder);
    Check(left.empty(), when + ": the undo folder still holds " + ShowNames(left));
    session.Exit(input);
}

std::map<std::wstring, std::string> ManyFiles(const Setup& setup) {
    std::map<std::wstring, std::string> original = FilesIn(setup.folder);
    Check(original.size() == kManyFiles && FilesAway(original) == 0, "the fixture of 1,000 files is not as expected");
    Check(FileNamesIn(setup.undoFolder).empty(), "the undo folder is not empty at the outset");
    return original;
}

// A rename killed in pass 1 or pass 2: the next start says so in a box and in the status bar, moves
// nothing, and one press of Undo Last puts every file back.
void RunKilledRename(const Setup& setup, const Input& input, bool inPassTwo) {
    const std::string when = inPassTwo ? "after a rename killed in pass 2" : "after a rename killed in pass 1";
    const std::map<std::wstring, std::string> original = ManyFiles(setup);
    KillRename(setup, input, inPassTwo);
    const int away = FilesAway(FilesIn(setup.folder));

    const Session session(setup.program, L"");
    AnswerReportBox(session, input, RenameCutShortBox(away), when);
    CheckStatus(session, RenameCutShortStatus(away), when);
    Check(FilesAway(FilesIn(setup.folder)) == away, when + ": the start-up moved files");
    UndoOnceAndCheck(session, input, setup, original, away, when);
}

// Undo Last of a finished rename killed in its pass 2. The next start, with the folder on its command
// line as Send To starts it, says so in a box; one press finishes the undo.
void RunKilledUndo(const Setup& setup, const Input& input) {
    const std::string when = "after an undo killed in pass 2";
    const std::map<std::wstring, std::string> original = ManyFiles(setup);
    {
        const Session session(setup.program, setup.folder);
        StartRename(session, input);
        Check(WaitFor(120, [&] { return session.Status() == L"Renamed 1000 files."; }),
              "the rename of 1,000 files did not finish: the status says \"" + Narrow(session.Status()) + "\"");
        Check(ProgressIn(setup.folder).renamed == kManyFiles, "after the rename: " + Show(ProgressIn(setup.folder)));
        StartUndoLast(session, input, kManyFiles, "after the rename");
        KillUndoInPassTwo(session, setup);
    }
    const int away = FilesAway(FilesIn(setup.folder));

    const Session session(setup.program, setup.folder);
    AnswerReportBox(session, input, UndoCutShortBox(away), when);
    UndoOnceAndCheck(session, input, setup, original, away, when);
}

// A rename killed in pass 2, then the undo that puts it back killed in its pass 2 as well: the next
// start says an undo was cut short, and one press puts every file back.
void RunKilledTwice(const Setup& setup, const Input& input) {
    const std::map<std::wstring, std::string> original = ManyFiles(setup);
    KillRename(setup, input, true);
    const int renameAway = FilesAway(FilesIn(setup.folder));
    {
        const std::string when = "after a rename killed in pass 2";
        const Session session(setup.program, L"");
        AnswerReportBox(session, input, RenameCutShortBox(renameAway), when);
        StartUndoLast(session, input, renameAway, when);
        KillUndoInPassTwo(session, setup);
    }
    const int away = FilesAway(FilesIn(setup.folder));

    const std::string when = "after a rename and then its undo killed in pass 2";
    const Session session(setup.program, L"");
    AnswerReportBox(session, input, UndoCutShortBox(away), when);
    CheckStatus(session, UndoCutShortStatus(away), when);
    UndoOnceAndCheck(session, input, setup, original, away, when);
}

// ---- A rename killed while its folder then goes away (the script moves the folder between steps) ----

// Step 1: the rename is killed in pass 2.
void RunAwayKill(const Setup& setup, const Input& input) {
    (void)ManyFiles(setup);
    KillRename(setup, input, true);
}

// Step 2, the folder away: the start and Undo Last both say that the rename waits for the folder,
// and nothing is written or removed in the undo folder.
void RunAwayWaiting(const Setup& setup, const Input& input) {
    const std::string when = "with the folder of a killed rename away";
    Check(GetFileAttributesW(setup.folder.c_str()) == INVALID_FILE_ATTRIBUTES, when + ": the folder is still there");
    const std::vector<std::wstring> journals = FileNamesIn(setup.undoFolder);
    Check(journals.size() == 1 && journals.front().rfind(L"journal_", 0) == 0,
          "the killed rename left in the undo folder " + ShowNames(journals) + "; expected its journal alone");

    const Session session(setup.program, L"");
    AnswerReportBox(session, input, WaitingBox(setup.folder), when);
    CheckStatus(session, WaitingStatus(setup.folder), when);

    // Undo Last offers to set the waiting rename aside; told No, it says that it waits and offers no
    // log (a question would be another box).
    const HWND undoButton = session.Control(kUndoButtonId);
    Check(WaitFor(10, [&] { return IsWindowEnabled(undoButton) != 0; }),
          when + ": Undo Last is disabled, so it cannot be pressed to finish the rename");
    input.Click(undoButton);
    AnswerNo(session, input, SetAsideQuestion(WaitingBox(setup.folder), journals.front()), when + ", Undo Last");
    CheckStatus(session, UndoLastWaitingStatus(setup.folder), when + ", Undo Last");
    Check(!WaitFor(1, [&] { return !session.BoxText().empty(); }),
          when + ": after Undo Last's answer a box says \"" + Narrow(session.BoxText()) + "\"");
    Check(FileNamesIn(setup.undoFolder) == journals,
          when + ": the undo folder holds " + ShowNames(FileNamesIn(setup.undoFolder)) + "; expected the journal alone");
    session.Exit(input);
    Check(FileNamesIn(setup.undoFolder) == journals,
          when + ": after the program closed the undo folder holds " + ShowNames(FileNamesIn(setup.undoFolder)));
}

// The folder of a killed rename back (the same folder, or its card put in again): the start says the
// rename was cut short, and one press puts every file back.
void RunBack(const Setup& setup, const Input& input, const std::string& when) {
    std::map<std::wstring, std::string> original;
    const std::map<std::wstring, std::string> now = FilesIn(setup.folder);
    for (const auto& [name, content] : now) original[Widen(content)] = content;
    Check(original.size() == kManyFiles, when + ": the folder holds " + std::to_string(now.size()) + " files");
    const int away = FilesAway(now);

    const Session session(setup.program, L"");
    AnswerReportBox(session, input, RenameCutShortBox(away), when);
    CheckStatus(session, RenameCutShortStatus(away), when);
    UndoOnceAndCheck(session, input, setup, original, away, when);
}

// Step 3, the folder back.
void RunAwayBack(const Setup& setup, const Input& input) { RunBack(setup, input, "with the folder of a killed rename back"); }

// ---- Two camera cards under one drive letter (the script puts a card in between steps) ----
//
// Card A's rename is killed in pass 2 (as in step 1 above). Then card B, with the same folder path and
// the same 1,000 names, is in; each of its files holds "card B " and its name.

std::string CardBContent(const std::wstring& name) { return "card B " + Narrow(name); }

// How `now` differs from `expected`: how many files differ, and the first of them; "" when none does.
std::string Differences(const std::map<std::wstring, std::string>& expected, const std::map<std::wstring, std::string>& now) {
    int differ = 0;
    std::string first;
    for (const auto& [name, content] : expected) {
        const auto found = now.find(name);
        if (found != now.end() && found->second == content) continue;
        if (++differ == 1) {
            first = Narrow(name) + " holds \"" + (found == now.end() ? std::string("(no such file)") : found->second) +
                    "\", expected \"" + content + "\"";
        }
    }
    if (differ == 0 && now.size() == expected.size()) return "";
    return std::to_string(differ) + " of " + std::to_string(expected.size()) + " files differ, " +
           std::to_string(now.size()) + " files are there" + (first.empty() ? "" : "; " + first);
}

// With card B in: the start says that the rename waits for its own disk, and nothing on card B is moved
// or written, nor anything in the undo folder.
void RunOtherCard(const Setup& setup, const Input& input) {
    const std::string when = "with another card in the drive of a killed rename";
    std::map<std::wstring, std::string> cardB;
    for (int i = 0; i < kManyFiles; ++i) {
        wchar_t name[32] = {};
        std::swprintf(name, 32, L"file_%04d.txt", i);
        cardB[name] = CardBContent(name);
    }
    const std::string before = Differences(cardB, FilesIn(setup.folder));
    Check(before.empty(), when + ": card B is not as the script made it: " + before);
    const std::vector<std::wstring> journals = FileNamesIn(setup.undoFolder);
    Check(journals.size() == 1 && journals.front().rfind(L"journal_", 0) == 0,
          "the killed rename left in the undo folder " + ShowNames(journals) + "; expected its journal alone");

    const Session session(setup.program, L"");
    AnswerReportBox(session, input, OtherDiskBox(setup.folder), when);
    CheckStatus(session, OtherDiskStatus(setup.folder), when);
    session.Exit(input);

    const std::string after = Differences(cardB, FilesIn(setup.folder));
    Check(after.empty(), when + ": card B was touched: " + after);
    Check(FileNamesIn(setup.undoFolder) == journals,
          when + ": the undo folder holds " + ShowNames(FileNamesIn(setup.undoFolder)) + "; expected the journal alone");
}

// Card A in again.
void RunOwnCard(const Setup& setup, const Input& input) { RunBack(setup, input, "with the card of a killed rename in again"); }

struct KilledCase {
    const wchar_t* option;
    void (*run)(const Setup&, const Input&);
    const char* passed;
};

const KilledCase kKilledCases[] = {
    {L"--killed-rename-pass-1", [](const Setup& s, const Input& i) { RunKilledRename(s, i, false); },
     "a rename of 1,000 files killed in pass 1, then one press of Undo Last: every file is back"},
    {L"--killed-rename-pass-2", [](const Setup& s, const Input& i) { RunKilledRename(s, i, true); },
     "a rename of 1,000 files killed in pass 2, then one press of Undo Last: every file is back"},
    {L"--killed-undo", RunKilledUndo,
     "the undo of 1,000 files killed in pass 2, then one press of Undo Last: every file is back"},
    {L"--killed-twice", RunKilledTwice,
     "a rename killed, then its undo killed, then one press of Undo Last: every file is back"},
    {L"--away-kill", RunAwayKill, "a rename of 1,000 files killed in pass 2"},
    {L"--away-waiting", RunAwayWaiting, "with the folder away, the start and Undo Last say that the rename waits"},
    {L"--away-back", RunAwayBack, "with the folder back, one press of Undo Last: every file is back"},
    {L"--card-a-kill", RunAwayKill, "on card A, a rename of 1,000 files killed in pass 2"},
    {L"--card-b", RunOtherCard, "with card B in, the start says the rename waits for its own disk and touches nothing"},
    {L"--card-a-again", RunOwnCard, "with card A in again, one press of Undo Last: every file is back"},
};

}  // namespace

int main() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments && count == 5) {
        for (const KilledCase& killed : kKilledCases) {
            if (std::wstring(arguments[1]) != killed.option) continue;
            const std::wstring program = arguments[2], folder = arguments[3], appData = arguments[4];
            LocalFree(arguments);
            try {
                Check(SetEnvironmentVariableW(L"APPDATA", appData.c_str()) != 0, "APPDATA could not be set");
                // Window messages: the kill must not wait for a real pointer.
                killed.run(Setup{program, folder, dezorur::DefaultUndoDirectory()}, Input(L""));
            } catch (const Failure& failure) {
                std::fprintf(stderr, "End-to-end check %s failed: %s\n", Narrow(killed.option).c_str(),
                             failure.what.c_str());
                return 1;
            }
            std::printf("End-to-end %s: %s.\n", Narrow(killed.option).c_str(), killed.passed);
            return 0;
        }
    }
    if (!arguments || count < 4 || count > 5 || arguments[1][0] == L'-') {
        std::fprintf(stderr, "usage: EndToEndDriver <program> <folder> <appdata folder> [<xdotool>]\n"
                             "       EndToEndDriver --killed-rename-pass-1|--killed-rename-pass-2|--killed-undo|"
                             "--killed-twice|--away-kill|--away-waiting|--away-back|--card-a-kill|--card-b|--card-a-again\n"
                             "       <program> <folder> <appdata folder>\n");
        if (arguments) LocalFree(arguments);
        return 2;
    }
    const std::wstring program = arguments[1], folder = arguments[2], appData = arguments[3];
    const Input input(count == 5 ? arguments[4] : L"");
    LocalFree(arguments);
    try {
        Run(program, folder, appData, input);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "End-to-end check failed: %s\n", failure.what.c_str());
        return 1;
    }
    std::printf("End-to-end: rename and undo of 3 files through the real window went through (%s).\n",
                input.Real() ? "real input through the X server" : "window messages");
    return 0;
}
