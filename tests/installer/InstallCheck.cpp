// Checks, from inside the Wine prefix the installer test owns, what the installer and the uninstaller
// left behind, through the same Windows interfaces Explorer and "Apps" use: the shell's folders, the
// shortcuts' targets, the uninstall entry in HKCU, and a start of the program the way Send To starts it.
// It also runs the installer and the uninstaller while the installed program is running, as a user would
// meet them, and answers their questions and pages the way a user does.
//
// InstallCheck installed <version>          the program, its guide and uninstaller, the shortcuts, the entry; the
//                                           program carries no debug information
// InstallCheck debug-file <exe> <debug>     the debug file kept beside the built exe holds its debug information
//                                           and is the one the exe's debug link names
// InstallCheck sendto <file> <file>         starts the Send To shortcut's target with the files; the list shows them
// InstallCheck silent-upgrade <installer>   with the program running, the installer run with /S closes it and
//                                           installs
// InstallCheck interactive-upgrade <installer>
//                                           with the program running, the installer asks to close it: Cancel
//                                           changes nothing, Retry asks again while it runs and goes on once it is
//                                           closed; the Finish page offers to open the program and to read the
//                                           guide, and opens the program
// InstallCheck refused-while-hung <installer>
//                                           with the program running but hung, the installer and the uninstaller,
//                                           silent, stop with exit code 2 and the uninstaller asked interactively
//                                           stops on Cancel, and all of them change nothing
// InstallCheck refused-while-file-held <installer>
//                                           with the installed exe held open by another process and no window,
//                                           the installer run silent stops with exit code 2 and changes nothing
// InstallCheck uninstall-confirm-page       the uninstaller's confirmation page says that the undo logs are kept,
//                                           and where; Cancel there changes nothing
// InstallCheck welcome-page <installer> <done file>
//                                           starts the installer, prints the screen rects (in physical pixels)
//                                           of its wizard and of the Welcome page's picture as
//                                           "wizard|picture <left> <top> <width> <height>", waits for the done
//                                           file (the screenshot taken), then Cancel and Yes; nothing installed
// InstallCheck place-undo-log               writes an undo log into the user's undo folder
// InstallCheck removed                      nothing of the install is left, the undo log is untouched
// Exit code 0 when everything held; otherwise 1, with each difference (expected and actual) on stderr.
#include "RemoteWindow.h"
#include "Utf8.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

namespace {

using dezorur::test::RemoteCellText;
using dezorur::test::RemoteStatusText;
using dezorur::test::Narrow;
using dezorur::test::Widen;

constexpr wchar_t kProduct[] = L"Tamberly File Dezorur";
constexpr wchar_t kProgramFile[] = L"Tamberly File Dezorur.exe";
constexpr wchar_t kGuideFile[] = L"User Guide.html";
constexpr wchar_t kUninstallerFile[] = L"Uninstall.exe";
// Beside the built exe and never shipped; the exe's .gnu_debuglink names it.
constexpr char kDebugFile[] = "Tamberly File Dezorur.debug";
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

void ExpectContains(const std::wstring& what, const std::wstring& part, const std::wstring& actual) {
    if (actual.find(part) == std::wstring::npos) {
        Fail(what + L": expected to contain [" + part + L"], actual [" + actual + L"]");
    }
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
std::wstring GuideShortcut() { return KnownFolder(CSIDL_PROGRAMS) + L"\\" + kProduct + L" User Guide.lnk"; }
std::wstring SendToShortcut() { return KnownFolder(CSIDL_SENDTO) + L"\\" + kProduct + L".lnk"; }
// The program's undo folder under %APPDATA% (core/UndoFolder.cpp).
constexpr wchar_t kUndoFolderInAppData[] = L"\\Tamberly\\VizaVaduziz\\undo";
std::wstring UndoFolder() { return EnvironmentValue(L"APPDATA") + kUndoFolderInAppData; }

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

// ---- The program's debug information ----
std::string FileContents(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    LARGE_INTEGER size{};
    std::string bytes;
    if (GetFileSizeEx(file, &size) && size.QuadPart < (std::int64_t{1} << 30)) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD read = 0;
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
        bytes.resize(read);
    }
    CloseHandle(file);
    return bytes;
}

// What a PE file's headers say about debug information: its section names (a name longer than eight
// characters is "/offset" into the string table after the COFF symbols), how many COFF symbols it has, and
// the content of its .gnu_debuglink section.
struct PeImage {
    bool valid = false;
    DWORD symbols = 0;
    std::vector<std::string> sectionNames;
    std::string debugLink;
};

PeImage ReadPeImage(const std::string& bytes) {
    PeImage image;
    const auto fits = [&](std::size_t offset, std::size_t size) {
        return offset <= bytes.size() && size <= bytes.size() - offset;
    };
    IMAGE_DOS_HEADER dos{};
    if (!fits(0, sizeof(dos))) return image;
    std::memcpy(&dos, bytes.data(), sizeof(dos));
    const std::size_t pe = static_cast<std::size_t>(dos.e_lfanew);
    IMAGE_FILE_HEADER file{};
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 || !fits(pe, 4 + sizeof(file)) ||
        std::memcmp(bytes.data() + pe, "PE\0\0", 4) != 0) {
        return image;
    }
    std::memcpy(&file, bytes.data() + pe + 4, sizeof(file));
    const std::size_t table = pe + 4 + sizeof(file) + file.SizeOfOptionalHeader;
    if (!fits(table, std::size_t{file.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER))) return image;
    const std::size_t strings = std::size_t{file.PointerToSymbolTable} + std::size_t{file.NumberOfSymbols} * 18;
    image.symbols = file.NumberOfSymbols;
    for (WORD index = 0; index < file.NumberOfSections; ++index) {
        IMAGE_SECTION_HEADER section{};
        std::memcpy(&section, bytes.data() + table + index * sizeof(section), sizeof(section));
        const char* raw = reinterpret_cast<const char*>(section.Name);
        std::string name(raw, strnlen(raw, IMAGE_SIZEOF_SHORT_NAME));
        if (name.size() > 1 && name[0] == '/' && file.PointerToSymbolTable != 0) {
            const std::size_t offset = strings + std::strtoul(name.c_str() + 1, nullptr, 10);
            if (fits(offset, 1)) name = bytes.substr(offset, bytes.find('\0', offset) - offset);
        }
        if (name == ".gnu_debuglink") {
            const DWORD size = section.Misc.VirtualSize != 0 ? std::min(section.Misc.VirtualSize, section.SizeOfRawData)
                                                              : section.SizeOfRawData;
            if (fits(section.PointerToRawData, size)) image.debugLink = bytes.substr(section.PointerToRawData, size);
        }
        image.sectionNames.push_back(name);
    }
    image.valid = true;
    return image;
}

// A debug link is the debug file's name, NUL, padding to four bytes, then the file's CRC-32.
struct DebugLink {
    std::string file;
    std::uint32_t crc = 0;
};

DebugLink ParseDebugLink(const std::string& section) {
    DebugLink link;
    const std::size_t end = section.find('\0');
    if (end == std::string::npos) return link;
    link.file = section.substr(0, end);
    const std::size_t crcAt = (end + 1 + 3) / 4 * 4;
    if (crcAt + 4 <= section.size()) std::memcpy(&link.crc, section.data() + crcAt, 4);
    return link;
}

// The CRC-32 of zlib and of the GNU debug link.
std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::wstring Hex(std::uint32_t value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%08X", value);
    return text;
}

std::wstring DebugSectionNames(const PeImage& image) {
    std::wstring names;
    for (const std::string& name : image.sectionNames) {
        if (name.rfind(".debug", 0) == 0 || name.rfind(".zdebug", 0) == 0) {
            names += (names.empty() ? L"" : L" ") + Widen(name);
        }
    }
    return names;
}

// The shipped program: no DWARF sections, no symbol table, only the link to the debug file kept at build time.
void CheckWithoutDebugInformation(const std::wstring& program) {
    const PeImage image = ReadPeImage(FileContents(program));
    if (!image.valid) return Fail(L"not a readable PE file: " + program);
    ExpectEqual(L"debug sections in " + program, L"", DebugSectionNames(image));
    ExpectEqual(L"COFF symbols in " + program, L"0", std::to_wstring(image.symbols));
    ExpectEqual(L"file named by the debug link of " + program, Widen(kDebugFile),
                Widen(ParseDebugLink(image.debugLink).file));
}

// The debug file beside the built exe: the DWARF sections and the symbols, and the very file the exe's debug
// link names (its CRC-32 is in the link).
void CheckDebugFile(const std::wstring& program, const std::wstring& debugFile) {
    const PeImage exe = ReadPeImage(FileContents(program));
    const std::string debugBytes = FileContents(debugFile);
    const PeImage debug = ReadPeImage(debugBytes);
    if (!exe.valid) return Fail(L"not a readable PE file: " + program);
    if (!debug.valid) return Fail(L"not a readable PE file: " + debugFile);
    const DebugLink link = ParseDebugLink(exe.debugLink);
    ExpectEqual(L"file named by the debug link of " + program, Widen(kDebugFile), Widen(link.file));
    ExpectEqual(L"CRC-32 of " + debugFile + L" (in the debug link, of the file)", Hex(link.crc),
                Hex(Crc32(debugBytes)));
    const std::wstring sections = DebugSectionNames(debug);
    for (const wchar_t* needed : {L".debug_info", L".debug_line"}) {
        if ((L" " + sections + L" ").find(std::wstring(L" ") + needed + L" ") == std::wstring::npos) {
            Fail(debugFile + L": expected a section " + needed + L", actual debug sections [" + sections + L"]");
        }
    }
    if (debug.symbols == 0) Fail(L"no COFF symbols in " + debugFile);
}

// ---- What is installed ----
// The names in a folder, in lower case and sorted, separated by " | ".
std::wstring NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(Lower(name));
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    std::sort(names.begin(), names.end());
    std::wstring joined;
    for (const std::wstring& name : names) joined += (joined.empty() ? L"" : L" | ") + name;
    return joined;
}

void CheckInstalled(const std::wstring& version) {
    const std::wstring folder = InstallFolder();
    const std::wstring program = folder + L"\\" + kProgramFile;
    const std::wstring guide = folder + L"\\" + kGuideFile;
    const std::wstring uninstaller = folder + L"\\" + kUninstallerFile;
    // The three files and nothing else: no debug file is shipped.
    std::vector<std::wstring> expectedNames = {Lower(kProgramFile), Lower(kGuideFile), Lower(kUninstallerFile)};
    std::sort(expectedNames.begin(), expectedNames.end());
    ExpectEqual(L"files in " + folder, expectedNames[0] + L" | " + expectedNames[1] + L" | " + expectedNames[2],
                NamesIn(folder));
    struct ShortcutRow {
        std::wstring path, target;
    };
    const ShortcutRow shortcuts[] = {
        {StartMenuShortcut(), program},
        {GuideShortcut(), guide},
        {SendToShortcut(), program},
    };
    for (const ShortcutRow& row : shortcuts) {
        const Shortcut shortcut = ReadShortcut(row.path);
        if (!shortcut.loaded) {
            Fail(L"no shortcut " + row.path);
            continue;
        }
        ExpectSamePath(L"target of " + row.path, row.target, shortcut.target);
        ExpectEqual(L"arguments of " + row.path, L"", shortcut.arguments);
    }
    CheckWithoutDebugInformation(program);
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

// ---- Processes ----
class Process {
public:
    Process() = default;
    Process(HANDLE handle, DWORD id) : handle_(handle), id_(id) {}
    ~Process() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    Process(Process&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), id_(std::exchange(other.id_, 0)) {}
    Process& operator=(Process&& other) noexcept {
        std::swap(handle_, other.handle_);
        std::swap(id_, other.id_);
        return *this;
    }
    HANDLE Handle() const { return handle_; }
    DWORD Id() const { return id_; }
    explicit operator bool() const { return handle_ != nullptr; }
    bool Ended() const { return WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }

private:
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
};

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

Process StartProcess(const std::wstring& commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::wstring mutableLine = commandLine;
    if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        Fail(L"cannot start " + commandLine + L", error " + std::to_wstring(GetLastError()));
        return {};
    }
    CloseHandle(info.hThread);
    return Process(info.hProcess, info.dwProcessId);
}

Process OpenProcessById(DWORD id) {
    HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id);
    return handle != nullptr ? Process(handle, id) : Process();
}

// The exit code, as text, once the process ends within the time; otherwise it is ended, which fails.
std::wstring ExitCodeWithin(const Process& process, DWORD milliseconds, const std::wstring& what) {
    if (!process) return L"(not started)";
    if (WaitForSingleObject(process.Handle(), milliseconds) != WAIT_OBJECT_0) {
        Fail(what + L" did not end within " + std::to_wstring(milliseconds / 1000) + L" s");
        TerminateProcess(process.Handle(), 1);
        WaitForSingleObject(process.Handle(), 5000);
        return L"(did not end)";
    }
    DWORD code = 0;
    GetExitCodeProcess(process.Handle(), &code);
    return std::to_wstring(code);
}

// NSIS's uninstaller copies itself to the temporary folder, starts that copy and ends at once; the copy does
// the work, and its exit code is the uninstall's. It is found as the child of the uninstaller that was started
// (only while it runs, so only an uninstall that waits, for a hung copy or for the user, is followed).
Process UninstallerWorkingCopy(const Process& uninstaller) {
    for (ULONGLONG end = GetTickCount64() + 30000; uninstaller && GetTickCount64() < end; Sleep(20)) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) continue;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        DWORD child = 0;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
            if (entry.th32ParentProcessID == uninstaller.Id() && entry.th32ProcessID != uninstaller.Id()) {
                child = entry.th32ProcessID;
            }
        }
        CloseHandle(snapshot);
        if (child != 0) {
            Process working = OpenProcessById(child);
            if (working) return working;
        }
    }
    Fail(L"the uninstaller's working copy in the temporary folder was not found");
    return {};
}

// ---- A running copy of the installed program ----
struct RunningCopy {
    Process process;
    HWND window = nullptr;
};

// Starts the installed program as its Start menu shortcut does and waits for its window.
RunningCopy StartInstalledProgram() {
    RunningCopy copy;
    const Shortcut shortcut = ReadShortcut(StartMenuShortcut());
    if (!shortcut.loaded) {
        Fail(L"no Start menu shortcut " + StartMenuShortcut());
        return copy;
    }
    copy.process = StartProcess(Quoted(shortcut.target));
    for (ULONGLONG end = GetTickCount64() + 30000; copy.process && GetTickCount64() < end; Sleep(100)) {
        copy.window = WindowOf(copy.process.Id());
        if (copy.window != nullptr && IsWindowVisible(copy.window)) return copy;
    }
    Fail(L"the installed program's window did not appear");
    copy.window = nullptr;
    return copy;
}

// Closes a copy as its close button does (when it still runs) and waits for it to end.
void CloseCopy(const Process& process, HWND window, const std::wstring& what) {
    if (!process) return;
    if (!process.Ended() && window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
    ExpectEqual(L"exit code of " + what + L" (0 when closed as by its close button)", L"0",
                ExitCodeWithin(process, 20000, what));
}

// Every thread of a process, suspended for the life of this object: the process then stands for a copy that
// hangs. The program itself always closes on WM_CLOSE, even with a message box open (DefWindowProc destroys
// the window and the box with it), so a copy that will not close is a hung one: busy, or stopped in a
// debugger. Its window is still there, and what is posted to it waits in its queue.
class HungCopy {
public:
    explicit HungCopy(DWORD processId) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return;
        THREADENTRY32 entry{};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
            if (entry.th32OwnerProcessID != processId) continue;
            HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
            if (thread == nullptr) continue;
            if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
                CloseHandle(thread);
                continue;
            }
            threads_.push_back(thread);
        }
        CloseHandle(snapshot);
        if (threads_.empty()) Fail(L"no thread of the running copy could be suspended");
    }
    ~HungCopy() {
        for (HANDLE thread : threads_) {
            ResumeThread(thread);
            CloseHandle(thread);
        }
    }
    HungCopy(const HungCopy&) = delete;
    HungCopy& operator=(const HungCopy&) = delete;

private:
    std::vector<HANDLE> threads_;
};

// What an installer or uninstaller that stops must leave as it was: every file in the install folder with
// its size and time of last write, the shortcuts' targets and the uninstall entry's version.
std::wstring InstallationState() {
    std::wstring state;
    const std::wstring folder = InstallFolder();
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const ULONGLONG written =
                (ULONGLONG{found.ftLastWriteTime.dwHighDateTime} << 32) | found.ftLastWriteTime.dwLowDateTime;
            state += name + L" " + std::to_wstring(found.nFileSizeLow) + L" bytes, written " +
                     std::to_wstring(written) + L"; ";
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    const std::pair<const wchar_t*, std::wstring> shortcuts[] = {
        {L"Start menu", StartMenuShortcut()}, {L"guide", GuideShortcut()}, {L"Send To", SendToShortcut()}};
    for (const auto& [label, path] : shortcuts) {
        const Shortcut shortcut = ReadShortcut(path);
        state += std::wstring(label) + L" -> " + (shortcut.loaded ? shortcut.target : L"(none)") + L"; ";
    }
    return state + L"version " + ReadValue(kUninstallKey, L"DisplayVersion").text;
}

// ---- The installer's and the uninstaller's windows ----
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// A control's text, also from another process (WM_GETTEXT is carried across).
std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &result);
    return text;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

std::vector<HWND> VisibleDialogs() {
    std::vector<HWND> windows, dialogs;
    EnumWindows(
        [](HWND window, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    for (HWND window : windows) {
        if (IsWindowVisible(window) && ClassOf(window) == L"#32770") dialogs.push_back(window);
    }
    return dialogs;
}

// The installer's or the uninstaller's question about a running copy: a message box with Retry and Cancel.
HWND WaitForRetryCancelBox(DWORD milliseconds) {
    for (ULONGLONG end = GetTickCount64() + milliseconds; GetTickCount64() < end; Sleep(100)) {
        for (HWND dialog : VisibleDialogs()) {
            if (GetDlgItem(dialog, IDRETRY) != nullptr && GetDlgItem(dialog, IDCANCEL) != nullptr) return dialog;
        }
    }
    return nullptr;
}

// The texts of a message box's static controls: its question.
std::wstring BoxText(HWND box) {
    std::wstring text;
    for (HWND child : Children(box)) {
        if (ClassOf(child) == L"Static" && !TextOf(child).empty()) text += (text.empty() ? L"" : L" ") + TextOf(child);
    }
    return text;
}

// Presses a dialog's button as a click does (the button must be enabled).
void Press(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool WaitUntilGone(HWND window, DWORD milliseconds) {
    for (ULONGLONG end = GetTickCount64() + milliseconds; GetTickCount64() < end; Sleep(50)) {
        if (!IsWindow(window)) return true;
    }
    return false;
}

// The wizard of a process: a dialog with a Next button (and no Retry, unlike the question).
HWND WaitForWizard(DWORD processId, DWORD milliseconds) {
    for (ULONGLONG end = GetTickCount64() + milliseconds; GetTickCount64() < end; Sleep(100)) {
        for (HWND dialog : VisibleDialogs()) {
            DWORD owner = 0;
            GetWindowThreadProcessId(dialog, &owner);
            if (owner == processId && GetDlgItem(dialog, IDOK) != nullptr && GetDlgItem(dialog, IDRETRY) == nullptr) {
                return dialog;
            }
        }
    }
    return nullptr;
}

// The page the wizard shows: a dialog inside it, made anew for every page.
HWND PageOf(HWND wizard) { return FindWindowExW(wizard, nullptr, L"#32770", nullptr); }

// Presses Next (Install, Finish) once it is enabled and waits for the next page; false when either never came.
bool GoNext(HWND wizard) {
    HWND next = GetDlgItem(wizard, IDOK);
    const HWND page = PageOf(wizard);
    for (ULONGLONG end = GetTickCount64() + 60000; !IsWindowEnabled(next); Sleep(100)) {
        if (GetTickCount64() > end) return false;
    }
    Press(wizard, IDOK);
    for (ULONGLONG end = GetTickCount64() + 60000; GetTickCount64() < end; Sleep(100)) {
        const HWND now = PageOf(wizard);
        if (now != nullptr && now != page && IsWindowVisible(now)) return true;
    }
    return false;
}

std::vector<HWND> CheckBoxes(HWND page) {
    std::vector<HWND> boxes;
    for (HWND child : Children(page)) {
        const LONG type = GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
        if (ClassOf(child) == L"Button" && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX)) boxes.push_back(child);
    }
    return boxes;
}

// "text [x]" or "text [ ]" for each check box, in the page's order.
std::wstring DescribeCheckBoxes(const std::vector<HWND>& boxes) {
    std::wstring text;
    for (HWND box : boxes) {
        const bool checked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
        text += (text.empty() ? L"" : L"; ") + TextOf(box) + (checked ? L" [x]" : L" [ ]");
    }
    return text;
}

// ---- Installing and uninstalling while a copy runs ----
constexpr wchar_t kInstallerQuestion[] = L"Tamberly File Dezorur is open, and Setup cannot replace it while it runs.";
constexpr wchar_t kUninstallerQuestion[] = L"Tamberly File Dezorur is open, and it cannot be removed while it runs.";

// Silent, the installer closes a running copy (WM_CLOSE, as its close button) and waits for its process to end
// before it replaces anything, as Windows cannot replace a running exe.
void CheckSilentUpgrade(const std::wstring& installer) {
    RunningCopy copy = StartInstalledProgram();
    if (copy.window == nullptr) return;
    const Process setup = StartProcess(Quoted(installer) + L" /S");
    ExpectEqual(L"exit code of the installer run with /S", L"0", ExitCodeWithin(setup, 120000, L"the installer"));
    if (!copy.process.Ended()) Fail(L"the running copy had not ended when the installer ended");
    CloseCopy(copy.process, nullptr, L"the copy the installer closed");
}

// The installer's Retry/Cancel question about the running copy; none within a minute is a failure, and
// the installer is ended.
HWND InstallerQuestion(const Process& setup) {
    const HWND box = WaitForRetryCancelBox(60000);
    if (box == nullptr) {
        Fail(L"the installer asked nothing while the program was running");
        TerminateProcess(setup.Handle(), 1);
    }
    return box;
}

// Interactively the installer asks the user to close a running copy: Cancel stops Setup before it changes
// anything; Retry asks again while the copy runs and goes on to the wizard once it is closed. The wizard's
// Finish page then offers to open the program (checked) and to read the guide (not checked), and opens it.
void CheckInteractiveUpgrade(const std::wstring& installer) {
    RunningCopy copy = StartInstalledProgram();
    if (copy.window == nullptr) return;
    const std::wstring before = InstallationState();
    {
        const Process setup = StartProcess(Quoted(installer));
        const HWND box = InstallerQuestion(setup);
        if (box == nullptr) return CloseCopy(copy.process, copy.window, L"the running copy");
        ExpectContains(L"the installer's question", kInstallerQuestion, BoxText(box));
        Press(box, IDCANCEL);
        ExpectEqual(L"exit code of the installer after Cancel", L"1", ExitCodeWithin(setup, 30000, L"the installer"));
        ExpectEqual(L"the installation after Cancel", before, InstallationState());
        if (copy.process.Ended()) Fail(L"the running copy ended when the user chose Cancel");
    }
    const Process setup = StartProcess(Quoted(installer));
    const HWND box = InstallerQuestion(setup);
    if (box == nullptr) return CloseCopy(copy.process, copy.window, L"the running copy");
    Press(box, IDRETRY);
    WaitUntilGone(box, 10000);
    const HWND again = WaitForRetryCancelBox(30000);
    if (again == nullptr) Fail(L"no question after Retry while the program was still open");
    CloseCopy(copy.process, copy.window, L"the running copy");
    if (again != nullptr) Press(again, IDRETRY);
    const HWND wizard = WaitForWizard(setup.Id(), 30000);
    if (wizard == nullptr) {
        Fail(L"the installer's pages did not appear after the program was closed and Retry chosen");
        TerminateProcess(setup.Handle(), 1);
        return;
    }
    // Welcome, then the folder, then installing, after which the Finish page comes by itself.
    if (!GoNext(wizard) || !GoNext(wizard)) {
        Fail(L"the installer's pages did not go on with Next");
        TerminateProcess(setup.Handle(), 1);
        return;
    }
    std::vector<HWND> choices;
    for (ULONGLONG end = GetTickCount64() + 120000; choices.empty() && GetTickCount64() < end; Sleep(200)) {
        choices = CheckBoxes(PageOf(wizard));
    }
    ExpectEqual(L"choices on the Finish page", L"Open Tamberly File Dezorur [x]; Read the user guide [ ]",
                DescribeCheckBoxes(choices));
    Press(wizard, IDOK);
    ExpectEqual(L"exit code of the installer after Finish", L"0", ExitCodeWithin(setup, 30000, L"the installer"));
    // "Open Tamberly File Dezorur" was left checked: the installed program starts.
    HWND opened = nullptr;
    for (ULONGLONG end = GetTickCount64() + 30000; opened == nullptr && GetTickCount64() < end; Sleep(100)) {
        opened = FindWindowExW(nullptr, nullptr, kWindowClass, kProduct);
    }
    if (opened == nullptr) return Fail(L"the program did not open after Finish");
    DWORD openedId = 0;
    GetWindowThreadProcessId(opened, &openedId);
    CloseCopy(OpenProcessById(openedId), opened, L"the program opened by the Finish page");
}

// A hung copy does not close: the installer and the uninstaller run silent stop with exit code 2, and the
// uninstaller run interactively stops when the user chooses Cancel (exit code 1), each before it changes
// anything. Once the copy runs again, it handles the WM_CLOSE the silent ones posted and ends by itself.
void CheckRefusedWhileHung(const std::wstring& installer) {
    RunningCopy copy = StartInstalledProgram();
    if (copy.window == nullptr) return;
    const std::wstring before = InstallationState();
    {
        const HungCopy hung(copy.process.Id());
        const Process setup = StartProcess(Quoted(installer) + L" /S");
        ExpectEqual(L"exit code of the installer run with /S while a hung copy runs", L"2",
                    ExitCodeWithin(setup, 120000, L"the installer"));
        ExpectEqual(L"the installation after the installer stopped", before, InstallationState());

        const Process quiet = StartProcess(ReadValue(kUninstallKey, L"QuietUninstallString").text);
        ExpectEqual(L"exit code of the quiet uninstall while a hung copy runs", L"2",
                    ExitCodeWithin(UninstallerWorkingCopy(quiet), 120000, L"the uninstaller"));
        ExpectEqual(L"the installation after the quiet uninstall stopped", before, InstallationState());

        const Process uninstall = StartProcess(ReadValue(kUninstallKey, L"UninstallString").text);
        const Process working = UninstallerWorkingCopy(uninstall);
        const HWND box = WaitForRetryCancelBox(60000);
        if (box == nullptr) {
            Fail(L"the uninstaller asked nothing while the program was running");
        } else {
            ExpectContains(L"the uninstaller's question", kUninstallerQuestion, BoxText(box));
            Press(box, IDCANCEL);
        }
        ExpectEqual(L"exit code of the uninstaller after Cancel", L"1",
                    ExitCodeWithin(working, 30000, L"the uninstaller"));
        ExpectEqual(L"the installation after Cancel", before, InstallationState());
        if (copy.process.Ended()) Fail(L"the hung copy ended while it was hung");
    }
    ExpectEqual(L"exit code of the copy once it runs again (it handles the WM_CLOSE it was sent)", L"0",
                ExitCodeWithin(copy.process, 30000, L"the copy that was hung"));
}

// With no window to find, a copy still starting, or one hung before its window, shows only by holding the
// installed exe, which Windows keeps locked while it runs. Wine does not lock a running exe, so the hold is
// made here, by opening the exe without sharing: the silent installer waits for it and stops with exit code 2.
void CheckRefusedWhileFileHeld(const std::wstring& installer) {
    const std::wstring program = InstallFolder() + L"\\" + kProgramFile;
    const std::wstring before = InstallationState();
    HANDLE held = CreateFileW(program.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return Fail(L"cannot open " + program + L" without sharing");
    const Process setup = StartProcess(Quoted(installer) + L" /S");
    ExpectEqual(L"exit code of the installer run with /S while the program file is held", L"2",
                ExitCodeWithin(setup, 120000, L"the installer"));
    CloseHandle(held);
    ExpectEqual(L"the installation after the installer stopped", before, InstallationState());
}

// Before it removes anything, the uninstaller's confirmation page tells the user that the undo logs stay,
// naming their folder as the program uses it; Cancel there leaves the installation as it was.
void CheckUninstallConfirmPage() {
    const std::wstring before = InstallationState();
    const Process uninstall = StartProcess(ReadValue(kUninstallKey, L"UninstallString").text);
    const Process working = UninstallerWorkingCopy(uninstall);
    if (!working) return;
    const HWND wizard = WaitForWizard(working.Id(), 60000);
    if (wizard == nullptr) {
        Fail(L"the uninstaller's confirmation page did not appear");
        TerminateProcess(working.Handle(), 1);
        return;
    }
    std::wstring text;
    for (ULONGLONG end = GetTickCount64() + 30000; text.empty() && GetTickCount64() < end; Sleep(100)) {
        if (const HWND page = PageOf(wizard); page != nullptr && IsWindowVisible(page)) text = BoxText(page);
    }
    ExpectContains(L"the uninstaller's confirmation page",
                   std::wstring(L"Your undo logs are kept, in %APPDATA%") + kUndoFolderInAppData + L".", text);
    Press(wizard, IDCANCEL);
    ExpectEqual(L"exit code of the uninstaller after Cancel on its confirmation page", L"1",
                ExitCodeWithin(working, 30000, L"the uninstaller"));
    ExpectEqual(L"the installation after Cancel on the confirmation page", before, InstallationState());
}

// ---- The Welcome page's picture, for a screenshot ----
void PrintRect(const char* name, HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    std::printf("%s %ld %ld %ld %ld\n", name, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    std::fflush(stdout);
}

// The picture is MUI's bitmap control on the Welcome page (a Static with SS_BITMAP), once it holds the bitmap.
HWND WelcomePicture(HWND wizard) {
    const HWND page = PageOf(wizard);
    if (page == nullptr || !IsWindowVisible(page)) return nullptr;
    for (HWND child : Children(page)) {
        if (ClassOf(child) == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP &&
            IsWindowVisible(child) && SendMessageW(child, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0) {
            return child;
        }
    }
    return nullptr;
}

// The installer shows its Welcome page as at the prefix's DPI; the shell script takes the screenshot while
// it waits, and Cancel (confirmed) then leaves the installation as it was.
void CheckWelcomePage(const std::wstring& installer, const std::wstring& doneFile) {
    // Rects in the screen's pixels, not scaled for a program unaware of the DPI.
    SetProcessDPIAware();
    const std::wstring before = InstallationState();
    const Process setup = StartProcess(Quoted(installer));
    if (!setup) return;
    const HWND wizard = WaitForWizard(setup.Id(), 60000);
    HWND picture = nullptr;
    for (ULONGLONG end = GetTickCount64() + 30000; wizard != nullptr && picture == nullptr && GetTickCount64() < end;
         Sleep(100)) {
        picture = WelcomePicture(wizard);
    }
    if (picture == nullptr) {
        Fail(L"the installer's Welcome page with its picture did not appear");
        TerminateProcess(setup.Handle(), 1);
        return;
    }
    // Let the page finish painting before the screenshot.
    RedrawWindow(wizard, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(500);
    PrintRect("wizard", wizard);
    PrintRect("picture", picture);
    for (ULONGLONG end = GetTickCount64() + 60000; !Exists(doneFile) && GetTickCount64() < end;) Sleep(100);
    if (!Exists(doneFile)) Fail(L"no screenshot was taken within 60 s (no " + doneFile + L")");
    Press(wizard, IDCANCEL);
    HWND question = nullptr;
    for (ULONGLONG end = GetTickCount64() + 30000; question == nullptr && GetTickCount64() < end; Sleep(100)) {
        for (HWND dialog : VisibleDialogs()) {
            if (GetDlgItem(dialog, IDYES) != nullptr && GetDlgItem(dialog, IDNO) != nullptr) question = dialog;
        }
    }
    if (question == nullptr) {
        Fail(L"Cancel on the Welcome page asked nothing");
    } else {
        Press(question, IDYES);
    }
    ExpectEqual(L"exit code of the installer after Cancel on its Welcome page", L"1",
                ExitCodeWithin(setup, 30000, L"the installer"));
    ExpectEqual(L"the installation after Cancel on the Welcome page", before, InstallationState());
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
    for (const std::wstring& path : {InstallFolder(), StartMenuShortcut(), GuideShortcut(), SendToShortcut()}) {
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
    } else if (mode == L"debug-file" && argc == 4) {
        CheckDebugFile(argv[2], argv[3]);
    } else if (mode == L"silent-upgrade" && argc == 3) {
        CheckSilentUpgrade(argv[2]);
    } else if (mode == L"interactive-upgrade" && argc == 3) {
        CheckInteractiveUpgrade(argv[2]);
    } else if (mode == L"refused-while-hung" && argc == 3) {
        CheckRefusedWhileHung(argv[2]);
    } else if (mode == L"refused-while-file-held" && argc == 3) {
        CheckRefusedWhileFileHeld(argv[2]);
    } else if (mode == L"uninstall-confirm-page" && argc == 2) {
        CheckUninstallConfirmPage();
    } else if (mode == L"welcome-page" && argc == 4) {
        CheckWelcomePage(argv[2], argv[3]);
    } else if (mode == L"place-undo-log" && argc == 2) {
        PlaceUndoLog();
    } else if (mode == L"removed" && argc == 2) {
        CheckRemoved();
    } else {
        std::fprintf(stderr,
                     "usage: InstallCheck installed <version> | debug-file <exe> <debug file> | sendto <file>... |\n"
                     "       silent-upgrade <installer> | interactive-upgrade <installer> |\n"
                     "       refused-while-hung <installer> | refused-while-file-held <installer> |\n"
                     "       uninstall-confirm-page | welcome-page <installer> <done file> |\n"
                     "       place-undo-log | removed\n");
        g_failures = 1;
    }
    CoUninitialize();
    return g_failures == 0 ? 0 : 1;
}
