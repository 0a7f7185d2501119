// Program entry: everything else lives in the window library.
#include "DezorurApp.h"

namespace {

// Windows looks for a DLL loaded by name in the program's own folder first, and a downloaded program
// often sits in Downloads beside whatever else was downloaded: a "uxtheme.dll" or "msimg32.dll" there
// would run inside this program as soon as a window or a dialog loads it. From here on, DLLs come from
// System32 only. Windows 7 without KB2533623 lacks SetDefaultDllDirectories; there an empty DLL
// directory at least takes the current folder out of the search.
void LimitDllSearchToSystem32() {
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    SetDefaultDllDirectoriesFunction setDefaultDllDirectories = nullptr;
    if (HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll")) {
        setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
    }
    if (setDefaultDllDirectories == nullptr || !setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        SetDllDirectoryW(L"");
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    LimitDllSearchToSystem32();
    return app::RunApplication(instance, showCommand);
}
