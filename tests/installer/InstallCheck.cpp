// Checks, from inside the Wine prefix the installer test owns, what the installer and the uninstaller
// left behind, through the same Windows interfaces Explorer and "Apps" use: the shell's folders, the
// shortcuts' targets, the uninstall entry in HKCU, and a start of the program the way Send To starts it.
//
// InstallCheck installed <version>          the program, its guide and uninstaller, both shortcuts, the entry
// InstallCheck sendto <file> <file>         starts the Send To shortcut's target with the files; the list shows them
// InstallCheck place-undo-log               writes an undo log into the user's undo folder
// InstallCheck removed                      nothing of the install is left, the undo log is untouched
// Exit code 0 when everything held; otherwise 1, with each difference (expected and actual) on stderr.
#include "RemoteWindow.h"
#include "Utf8.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

namespace {

using dezorur::test::RemoteCellText;
using dezorur::test::RemoteStatusText;
using dezorur::test::Narrow;

constexpr wchar_t kProduct[] = L"Tamberly File Dezorur";
constexpr wchar_t kProgramFile[] = L"Tamberly File Dezorur.exe";
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TamberlyFileDezorur";
constexpr wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kWindowClass[] = L"TamberlyVizaVaduzizWindow";
constexpr int kListId = 1005;
constexpr int kStatusBarId = 1006;
// A small undo log as the program writes them; the uninstaller must leave it exactly as it is.
constexpr wchar_t kUndoLogName[] = L"undo_20260101_120000.txt";
constexpr char kUndoLogBytes[] = "\xFF\xFEv\0e\0r\0s\0i\0o\0n\0 \0001\0\r\0\n\0";

int g_failures = 0;

void Fail(const std::wstring& what) {
    std::fprintf(stderr, "FAILED: %s\n", Narrow(what).c_str());
    ++g_failures;
}

void ExpectEqual(const std::wstring& what, const std::wstring& expected, const std::wstring& actual) {
    if (expected != actual) Fail(what + L": expected [" + expected + L"], actual [" + actual + L"]");
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Windows paths compare without regard to case.
void ExpectSamePath(const std::wstring& what, const std::wstring& expected, const std::wstring& actual) {
    if (Lower(expected) != Lower(actual)) Fail(what + L": expected [" + expected + L"], actual [" + actual + L"]");
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return path;
}

std::wstring EnvironmentValue(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

std::wstring InstallFolder() { return EnvironmentValue(L"LOCALAPPDATA") + L"\\Programs\\" + kProduct; }
std::wstring StartMenuShortcut() { return KnownFolder(CSIDL_PROGRAMS) + L"\\" + kProduct + L".lnk"; }
std::wstring SendToShortcut() { return KnownFolder(CSIDL_SENDTO) + L"\\" + kProduct + L".lnk"; }
std::wstring UndoFolder() { return EnvironmentValue(L"APPDATA") + L"\\Tamberly\\VizaVaduziz\\undo"; }

// ---- Shortcuts ----
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T** Receive() { return &pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    T* pointer_ = nullptr;
};

struct Shortcut {
    bool loaded = false;
    std::wstring target, arguments;
};

Shortcut ReadShortcut(const std::wstring& path) {
    Shortcut shortcut;
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.Receive())))) {
        return shortcut;
    }
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Receive()))) ||
        FAILED(file->Load(path.c_str(), STGM_READ))) {
        return shortcut;
    }
    wchar_t target[MAX_PATH] = {}, arguments[1024] = {};
    if (FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) return shortcut;
    link->GetArguments(arguments, 1024);
    shortcut.loaded = true;
    shortcut.target = target;
    shortcut.arguments = arguments;
    return shortcut;
}

// ---- The uninstall entry ----
struct RegistryValue {
    bool present = false;
    DWORD type = REG_NONE;
    std::wstring text;
    DWORD number = 0;
};

RegistryValue ReadValue(const wchar_t* key, const wchar_t* name) {
    RegistryValue value;
    alignas(DWORD) BYTE data[4096] = {};  // read back as wide text or as a DWORD
    DWORD size = sizeof(data) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &value.type, data, &size) != ERROR_SUCCESS) return value;
    value.present = true;
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) value.text = reinterpret_cast<const wchar_t*>(data);
    if (value.type == REG_DWORD) value.number = *reinterpret_cast<const DWORD*>(data);
    return value;
}

bool KeyExists(const wchar_t* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// How many uninstall entries under HKCU carry our display name: one after any number of installs.
int EntriesNamedAsOurs() {
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallRoot, 0, KEY_READ, &root) != ERROR_SUCCESS) return 0;
    int count = 0;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        if (RegEnumKeyExW(root, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::wstring key = std::wstring(kUninstallRoot) + L"\\" + name;
        if (ReadValue(key.c_str(), L"DisplayName").text == kProduct) ++count;
    }
    RegCloseKey(root);
    return count;
}

void CheckInstalled(const std::wstring& version) {
    const std::wstring folder = InstallFolder();
    const std::wstring program = folder + L"\\" + kProgramFile;
    const std::wstring uninstaller = folder + L"\\Uninstall.exe";
    for (const std::wstring& file : {program, folder + L"\\User Guide.html", uninstaller}) {
        if (!Exists(file)) Fail(L"missing " + file);
    }
    for (const std::wstring& path : {StartMenuShortcut(), SendToShortcut()}) {
        const Shortcut shortcut = ReadShortcut(path);
        if (!shortcut.loaded) {
            Fail(L"no shortcut " + path);
            continue;
        }
        ExpectSamePath(L"target of " + path, program, shortcut.target);
        ExpectEqual(L"arguments of " + path, L"", shortcut.arguments);
    }
    struct TextRow {
        const wchar_t* name;
        std::wstring expected;
    };
    const TextRow texts[] = {
        {L"DisplayName", kProduct},
        {L"DisplayVersion", version},
        {L"Publisher", L"Tamberly Software"},
        {L"DisplayIcon", program + L",0"},
        {L"InstallLocation", folder},
        {L"UninstallString", L"\"" + uninstaller + L"\""},
        {L"QuietUninstallString", L"\"" + uninstaller + L"\" /S"},
    };
    for (const TextRow& row : texts) {
        const RegistryValue value = ReadValue(kUninstallKey, row.name);
        if (!value.present) {
            Fail(std::wstring(L"uninstall entry has no ") + row.name);
            continue;
        }
        ExpectSamePath(std::wstring(L"uninstall entry ") + row.name, row.expected, value.text);
    }
    // EstimatedSize is in KiB and counts at least the program itself.
    const RegistryValue size = ReadValue(kUninstallKey, L"EstimatedSize");
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    const DWORD programKiB = GetFileAttributesExW(program.c_str(), GetFileExInfoStandard, &attributes)
                                 ? attributes.nFileSizeLow / 1024
                                 : 0;
    if (size.type != REG_DWORD || size.number < programKiB || size.number > programKiB * 4 + 1024) {
        Fail(L"EstimatedSize: expected a DWORD of about " + std::to_wstring(programKiB) +
             L" KiB or a little more, actual " +
             std::to_wstring(size.number) + L" (type " + std::to_wstring(size.type) + L")");
    }
    const int entries = EntriesNamedAsOurs();
    if (entries != 1) Fail(L"uninstall entries named as ours: expected 1, actual " + std::to_wstring(entries));
}

// ---- Send To ----
HWND WindowOf(DWORD processId) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, kWindowClass, kProduct)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId) return window;
    }
    return nullptr;
}

std::wstring FileName(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

// Explorer's Send To starts the shortcut's target with its arguments and then the selected files, each quoted.
void CheckSendTo(const std::vector<std::wstring>& files) {
    const Shortcut shortcut = ReadShortcut(SendToShortcut());
    if (!shortcut.loaded) return Fail(L"no Send To shortcut " + SendToShortcut());
    std::wstring commandLine = L"\"" + shortcut.target + L"\"";
    if (!shortcut.arguments.empty()) commandLine += L" " + shortcut.arguments;
    for (const std::wstring& file : files) commandLine += L" \"" + file + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(shortcut.target.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return Fail(L"cannot start " + shortcut.target + L", error " + std::to_wstring(GetLastError()));
    }
    CloseHandle(info.hThread);
    const std::wstring added = L"Added " + std::to_wstring(files.size()) + L" files";
    HWND window = nullptr, statusBar = nullptr;
    for (ULONGLONG end = GetTickCount64() + 30000; GetTickCount64() < end; Sleep(100)) {
        window = WindowOf(info.dwProcessId);
        statusBar = window != nullptr ? GetDlgItem(window, kStatusBarId) : nullptr;
        if (statusBar != nullptr && RemoteStatusText(info.hProcess, statusBar, 1) == added) break;
    }
    if (window == nullptr || statusBar == nullptr) {
        Fail(L"the installed program's window did not appear");
    } else {
        ExpectEqual(L"status after Send To", added, RemoteStatusText(info.hProcess, statusBar, 1));
        HWND list = GetDlgItem(window, kListId);
        const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        ExpectEqual(L"rows in the list", std::to_wstring(files.size()), std::to_wstring(rows));
        for (int row = 0; row < rows && row < static_cast<int>(files.size()); ++row) {
            ExpectEqual(L"Current Name of row " + std::to_wstring(row), FileName(files[row]),
                        RemoteCellText(info.hProcess, list, row, 1));
        }
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(info.hProcess, 20000) != WAIT_OBJECT_0) {
        Fail(L"the installed program did not end on WM_CLOSE");
        TerminateProcess(info.hProcess, 1);
    }
    CloseHandle(info.hProcess);
}

// ---- The undo log the uninstaller must not touch ----
void PlaceUndoLog() {
    const std::wstring folder = UndoFolder();
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\" + kUndoLogName;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail(L"cannot write " + path);
    DWORD written = 0;
    WriteFile(file, kUndoLogBytes, sizeof(kUndoLogBytes) - 1, &written, nullptr);
    CloseHandle(file);
}

std::string FileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes(4096, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

void CheckRemoved() {
    for (const std::wstring& path : {InstallFolder(), StartMenuShortcut(), SendToShortcut()}) {
        if (Exists(path)) Fail(L"still there after uninstalling: " + path);
    }
    if (KeyExists(kUninstallKey)) Fail(std::wstring(L"uninstall entry still there: HKCU\\") + kUninstallKey);
    const std::wstring log = UndoFolder() + L"\\" + kUndoLogName;
    if (FileBytes(log) != std::string(kUndoLogBytes, sizeof(kUndoLogBytes) - 1)) {
        Fail(L"the undo log " + log + L" was changed or removed");
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"installed" && argc == 3) {
        CheckInstalled(argv[2]);
    } else if (mode == L"sendto" && argc >= 3) {
        CheckSendTo(std::vector<std::wstring>(argv + 2, argv + argc));
    } else if (mode == L"place-undo-log" && argc == 2) {
        PlaceUndoLog();
    } else if (mode == L"removed" && argc == 2) {
        CheckRemoved();
    } else {
        std::fprintf(stderr, "usage: InstallCheck installed <version> | sendto <file>... | place-undo-log | removed\n");
        g_failures = 1;
    }
    CoUninitialize();
    return g_failures == 0 ? 0 : 1;
}
