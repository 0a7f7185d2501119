// The built program itself: its PE header (64-bit GUI image, ASLR with high-entropy addresses, NX,
// only system DLLs every Windows 7 has), its resources, real runs with and without paths, and a run
// beside a planted DLL.
#include "WindowFixture.h"

#include "BuiltProgram.h"
#include "DezorurVersion.h"
#include "RemoteWindow.h"
#include "Win32Handles.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <set>

namespace dezorur::test {
namespace {

struct CloseHandleCloser { void operator()(HANDLE handle) const noexcept { CloseHandle(handle); } };
using UniqueKernelHandle = app::UniqueHandle<app::NullInvalidTraits<HANDLE, CloseHandleCloser>>;

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// ---- The PE image, read from the file ----
class PeImage {
public:
    explicit PeImage(const std::string& bytes) : bytes_(bytes) {}

    template <typename T>
    const T* At(std::size_t offset) const {
        return offset + sizeof(T) <= bytes_.size() ? reinterpret_cast<const T*>(bytes_.data() + offset) : nullptr;
    }
    const IMAGE_NT_HEADERS64* Headers() const {
        const auto* dos = At<IMAGE_DOS_HEADER>(0);
        if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
        const auto* nt = At<IMAGE_NT_HEADERS64>(static_cast<std::size_t>(dos->e_lfanew));
        return nt != nullptr && nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
    }
    // File offset of a relative virtual address, through the section table; 0 when outside every section.
    std::size_t Offset(DWORD rva) const {
        const IMAGE_NT_HEADERS64* nt = Headers();
        const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
            reinterpret_cast<const char*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
        for (WORD index = 0; index < nt->FileHeader.NumberOfSections; ++index, ++section) {
            const DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size) {
                return rva - section->VirtualAddress + section->PointerToRawData;
            }
        }
        return 0;
    }
    std::vector<std::wstring> ImportedDlls() const {
        std::vector<std::wstring> names;
        const IMAGE_DATA_DIRECTORY& directory = Headers()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        std::size_t offset = Offset(directory.VirtualAddress);
        for (;; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto* descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(offset);
            if (descriptor == nullptr || descriptor->Name == 0) break;
            const std::size_t nameOffset = Offset(descriptor->Name);
            names.push_back(Widen(std::string(bytes_.c_str() + nameOffset)));
        }
        return names;
    }

private:
    const std::string& bytes_;
};

TEST(Executable, IsAHardened64BitGuiImageThatImportsOnlySystemDlls) {
    const std::optional<std::string> bytes = ReadBytes(ExePath());
    ASSERT_TRUE(bytes.has_value()) << Narrow(ExePath());
    const PeImage image(*bytes);
    const IMAGE_NT_HEADERS64* nt = image.Headers();
    ASSERT_NE(nt, nullptr);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    const WORD flags = nt->OptionalHeader.DllCharacteristics;
    EXPECT_NE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, 0) << "ASLR";
    EXPECT_NE(flags & IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA, 0) << "high-entropy addresses";
    EXPECT_NE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT, 0) << "NX";
    EXPECT_EQ(nt->FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED, 0) << "ASLR needs relocations";

    // Every Windows 7 has these; the C and C++ runtimes are linked in, so no MinGW or UCRT DLL is needed.
    // The imports are loaded before wWinMain can limit the DLL search, so each must be one Windows never
    // takes from the program's folder: a KnownDLL (always from System32), or comctl32, which the manifest
    // takes from WinSxS.
    const std::set<std::wstring> allowed = {L"kernel32.dll", L"user32.dll", L"gdi32.dll",   L"comctl32.dll",
                                            L"comdlg32.dll", L"shell32.dll", L"ole32.dll",  L"advapi32.dll",
                                            L"msvcrt.dll",   L"shlwapi.dll", L"oleaut32.dll"};
    const std::vector<std::wstring> imports = image.ImportedDlls();
    EXPECT_FALSE(imports.empty());
    for (const std::wstring& name : imports) EXPECT_TRUE(allowed.count(Lower(name)) == 1) << Narrow(name);
    const IMAGE_DATA_DIRECTORY& delayed = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    EXPECT_EQ(delayed.Size, 0u) << "no delay-loaded DLLs";
}

// ---- Resources ----
class ExecutableResources : public testing::Test {
protected:
    void SetUp() override {
        module_.Reset(LoadLibraryExW(ExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        ASSERT_TRUE(module_) << "cannot load " << Narrow(ExePath()) << " as data, error " << GetLastError();
    }
    // The resource's bytes, or nothing when there is no such resource in US English.
    std::optional<std::string> Resource(LPCWSTR type, LPCWSTR name) const {
        HRSRC found = FindResourceExW(module_.Get(), type, name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        if (found == nullptr) return std::nullopt;
        HGLOBAL loaded = LoadResource(module_.Get(), found);
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (data == nullptr) return std::nullopt;
        return std::string(static_cast<const char*>(data), SizeofResource(module_.Get(), found));
    }
    UniqueModule module_;
};

// Collapses every run of white space to one blank, so the manifest can be searched by phrase.
std::string Squeezed(const std::string& text) {
    std::string result;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (blank && (result.empty() || result.back() == ' ')) continue;
        result += blank ? ' ' : c;
    }
    return result;
}

TEST_F(ExecutableResources, ManifestAsksForCommonControls6AsInvokerAndIsDpiAndLongPathAware) {
    const std::optional<std::string> manifest = Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    ASSERT_TRUE(manifest.has_value()) << "no manifest (type 24, id 1, language 1033)";
    const std::string text = Squeezed(*manifest);
    const char* phrases[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"",
        "<assemblyIdentity version=\"1.0.0.0\" processorArchitecture=\"*\" name=\"TamberlyVizaVaduziz\" type=\"win32\"/>",
        "<description>Tamberly File Dezorur</description>",
        ("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"*\" "
         "publicKeyToken=\"6595b64144ccf1df\" language=\"*\""),  // one phrase over two lines
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
        "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // Windows 7
        "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",  // Windows 8
        "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",  // Windows 8.1
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // Windows 10 and 11
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
        "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>",
    };
    for (const char* phrase : phrases) EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
}

TEST_F(ExecutableResources, VersionBlockCarriesTheProductTexts) {
    const std::optional<std::string> block = Resource(RT_VERSION, MAKEINTRESOURCEW(1));
    ASSERT_TRUE(block.has_value()) << "no version block (type 16, id 1, language 1033)";
    std::string copy = *block;  // VerQueryValueW wants writable memory
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    // The project's version in CMake, the one place it is kept.
    const DWORD versionMs = (DWORD{DEZORUR_VERSION_MAJOR} << 16) | DEZORUR_VERSION_MINOR;
    const DWORD versionLs = DWORD{DEZORUR_VERSION_PATCH} << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, versionMs);
    EXPECT_EQ(fixed->dwFileVersionLS, versionLs);
    EXPECT_EQ(fixed->dwProductVersionMS, versionMs);
    EXPECT_EQ(fixed->dwProductVersionLS, versionLs);
    struct Row {
        std::wstring key, value;
    };
    const Row rows[] = {
        {L"FileVersion", Widen(DEZORUR_VERSION_TEXT)},
        {L"ProductVersion", Widen(DEZORUR_VERSION_TEXT)},
        {L"FileDescription", L"Tamberly File Dezorur - freeware batch renaming tool"},
        {L"InternalName", L"Tamberly File Dezorur"},
        {L"ProductName", L"Tamberly File Dezorur"},
        {L"OriginalFilename", L"Tamberly File Dezorur.exe"},
    };
    for (const Row& row : rows) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring key = L"\\StringFileInfo\\040904B0\\" + row.key;
        ASSERT_TRUE(VerQueryValueW(copy.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) << Narrow(row.key);
        EXPECT_EQ(std::wstring(value), row.value) << Narrow(row.key);
    }
    for (const wchar_t* key : {L"CompanyName", L"LegalCopyright"}) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        ASSERT_TRUE(VerQueryValueW(copy.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) << Narrow(key);
        EXPECT_GT(std::wcslen(value), 0u) << Narrow(key);
    }
}

BOOL CALLBACK CollectType(HMODULE, LPWSTR type, LONG_PTR types) {
    if (IS_INTRESOURCE(type)) reinterpret_cast<std::set<ULONG_PTR>*>(types)->insert(reinterpret_cast<ULONG_PTR>(type));
    else reinterpret_cast<std::set<ULONG_PTR>*>(types)->insert(0);  // a named type: not ours
    return TRUE;
}

TEST_F(ExecutableResources, CarriesNoOtherResources) {
    std::set<ULONG_PTR> types;
    EnumResourceTypesW(module_.Get(), CollectType, reinterpret_cast<LONG_PTR>(&types));
    EXPECT_EQ(types, (std::set<ULONG_PTR>{24, 16, 14, 3})) << "only the manifest, the version block and the icon";
}

// ---- Real runs ----

class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::wstring>& arguments, const std::wstring& exe = ExePath()) {
        std::wstring commandLine = L"\"" + exe + L"\"";
        for (const std::wstring& argument : arguments) commandLine += L" \"" + argument + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info)) {
            return;
        }
        process_.Reset(info.hProcess);
        thread_.Reset(info.hThread);
        processId_ = info.dwProcessId;
    }
    ~RunningProgram() {
        if (process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.Get(), 1);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return static_cast<bool>(process_); }
    HANDLE Process() const { return process_.Get(); }
    DWORD Id() const { return processId_; }

    // The program's main window once its status bar says `part1` (the command line is handled after
    // the window is shown), or null after the timeout.
    HWND WaitForWindow(DWORD timeoutMs) {
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        while (GetTickCount64() < end) {
            HWND window = nullptr;
            while ((window = FindWindowExW(nullptr, window, app::kWindowClassName, app::kAppTitle)) != nullptr) {
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner == processId_) return window;
            }
            Sleep(50);
        }
        return nullptr;
    }

private:
    UniqueKernelHandle process_;
    UniqueKernelHandle thread_;
    DWORD processId_ = 0;
};

struct RunResult {
    std::wstring status0, status1;
    std::vector<std::wstring> names;
    DWORD exitCode = 0xFFFFFFFF;
};

RunResult RunProgram(const std::vector<std::wstring>& arguments, const std::wstring& expectedPart1) {
    RunResult result;
    RunningProgram program(arguments);
    EXPECT_TRUE(program.Started()) << "error " << GetLastError();
    if (!program.Started()) return result;
    HWND window = program.WaitForWindow(20000);
    EXPECT_NE(window, nullptr) << "the program's window did not appear";
    if (window == nullptr) return result;
    // The window is found while it may still be making its controls, and the paths are added right after
    // it appears: wait for the status bar and its report.
    HWND statusBar = nullptr;
    const ULONGLONG end = GetTickCount64() + 20000;
    while (GetTickCount64() < end) {
        statusBar = GetDlgItem(window, app::kIdStatusBar);
        if (statusBar != nullptr && RemoteStatusText(program.Process(), statusBar, 1) == expectedPart1) break;
        Sleep(50);
    }
    HWND list = GetDlgItem(window, app::kIdList);
    result.status0 = RemoteStatusText(program.Process(), statusBar, 0);
    result.status1 = RemoteStatusText(program.Process(), statusBar, 1);
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) result.names.push_back(RemoteCellText(program.Process(), list, row, 1));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(program.Process(), 20000), WAIT_OBJECT_0) << "the program did not end on WM_CLOSE";
    GetExitCodeProcess(program.Process(), &result.exitCode);
    return result;
}

TEST(ExecutableRun, WithNoPathsShowsAnEmptyListAndEndsWithZeroOnClose) {
    const RunResult run = RunProgram({}, L"Drag files or folders here");
    EXPECT_EQ(run.status0, L"0 files - 0 to rename - 0 problems");
    EXPECT_EQ(run.status1, L"Drag files or folders here");
    EXPECT_TRUE(run.names.empty());
    EXPECT_EQ(run.exitCode, 0u);
}

TEST(ExecutableRun, WithTwoFilePathsListsBothAndReportsThem) {
    TempFolder folder;
    folder.Write(L"first photo.jpg", "1");
    folder.Write(L"second.jpg", "2");
    const RunResult run = RunProgram({folder / L"first photo.jpg", folder / L"second.jpg"}, L"Added 2 files");
    EXPECT_EQ(run.status1, L"Added 2 files");
    EXPECT_EQ(run.status0, L"2 files - 2 to rename - 0 problems");
    EXPECT_EQ(run.names, (std::vector<std::wstring>{L"first photo.jpg", L"second.jpg"}));
    EXPECT_EQ(run.exitCode, 0u);
}

// ---- A DLL planted beside the program ----

// A snapshot's "none" is INVALID_HANDLE_VALUE.
struct SnapshotTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) noexcept { CloseHandle(handle); }
};

// The full path of every module loaded in a process, in lower case.
std::vector<std::wstring> LoadedModules(DWORD processId) {
    std::vector<std::wstring> paths;
    const app::UniqueHandle<SnapshotTraits> snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
    if (!snapshot) return paths;
    MODULEENTRY32W module{};
    module.dwSize = sizeof(module);
    for (BOOL more = Module32FirstW(snapshot.Get(), &module); more; more = Module32NextW(snapshot.Get(), &module)) {
        paths.push_back(Lower(module.szExePath));
    }
    return paths;
}

// Makes the process load `name` by name, as a DLL the program or one of its dialogs loads lazily would:
// a thread of its own runs LoadLibraryW (system DLLs lie at the same address in every process).
bool LoadLibraryInside(HANDLE process, const std::wstring& name) {
    const SIZE_T bytes = (name.size() + 1) * sizeof(wchar_t);
    void* remoteName = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remoteName == nullptr) return false;
    bool ran = false;
    if (WriteProcessMemory(process, remoteName, name.c_str(), bytes, nullptr)) {
        const auto loadLibrary = reinterpret_cast<LPTHREAD_START_ROUTINE>(
            reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
        const UniqueKernelHandle thread(CreateRemoteThread(process, nullptr, 0, loadLibrary, remoteName, 0, nullptr));
        ran = thread && WaitForSingleObject(thread.Get(), 20000) == WAIT_OBJECT_0;
    }
    VirtualFreeEx(process, remoteName, 0, MEM_RELEASE);
    return ran;
}

// A program saved to Downloads runs beside whatever else was downloaded there. A DLL named like a system
// one in its folder must not be loaded once the program runs: it takes that DLL from System32.
// The planted file is a copy of the system's own DLL, so the test shows where a load went without running
// code of its own. Wine cannot show the common dialogs' lazy loads here: its own DLLs resolve their
// delay-loaded DLLs (uxtheme.dll, msimg32.dll) on the process's first search path, whatever the program
// set, so those come from the program's folder under Wine with or without the limit. dbghelp.dll is loaded
// by none of them; a LoadLibraryW inside the process honours the limit there as it does on Windows.
TEST(ExecutableRun, TakesADllNamedLikeASystemOneFromSystem32NotFromItsOwnFolder) {
    const std::wstring planted = L"dbghelp.dll";
    wchar_t systemFolder[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(systemFolder, MAX_PATH), 0u);
    const TempFolder folder;
    const std::wstring exe = folder / L"Tamberly File Dezorur.exe";
    ASSERT_TRUE(CopyFileW(ExePath().c_str(), exe.c_str(), TRUE)) << "error " << GetLastError();
    const std::wstring system = std::wstring(systemFolder) + L"\\" + planted;
    ASSERT_TRUE(CopyFileW(system.c_str(), (folder / planted).c_str(), TRUE)) << "error " << GetLastError();

    RunningProgram program({}, exe);
    ASSERT_TRUE(program.Started()) << "error " << GetLastError();
    const HWND window = program.WaitForWindow(20000);
    ASSERT_NE(window, nullptr) << "the program's window did not appear";
    ASSERT_TRUE(LoadLibraryInside(program.Process(), planted));

    const std::vector<std::wstring> modules = LoadedModules(program.Id());
    EXPECT_NE(std::find(modules.begin(), modules.end(), Lower(system)), modules.end()) << Narrow(planted) << " not loaded";
    const std::wstring ownFolder = Lower(folder.Path() + L"\\");
    std::vector<std::wstring> fromOwnFolder;
    for (const std::wstring& module : modules) {
        if (module != Lower(exe) && module.rfind(ownFolder, 0) == 0) fromOwnFolder.push_back(module);
    }
    EXPECT_EQ(fromOwnFolder, std::vector<std::wstring>{}) << "DLLs taken from the program's folder";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(program.Process(), 20000), WAIT_OBJECT_0) << "the program did not end on WM_CLOSE";
}

}  // namespace
}  // namespace dezorur::test
