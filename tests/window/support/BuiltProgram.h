// The program the build made, for the test programs that read or start it; each of them is compiled
// with DEZORUR_EXE_PATH, the program's path as the build wrote it.
#pragma once

#include "TestSupport.h"
#include "Win32Handles.h"

#include <algorithm>
#include <string>

namespace dezorur::test {

// A Unix path (cross build) is reached through drive Z:.
inline std::wstring ExePath() {
    std::wstring path = Widen(DEZORUR_EXE_PATH);
    if (!path.empty() && path.front() == L'/') path = L"Z:" + path;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

struct FreeLibraryCloser { void operator()(HMODULE module) const noexcept { FreeLibrary(module); } };
// A module loaded with LoadLibraryExW, for instance the program as data to read its resources.
using UniqueModule = app::UniqueHandle<app::NullInvalidTraits<HMODULE, FreeLibraryCloser>>;

}  // namespace dezorur::test
