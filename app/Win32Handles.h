// Owners for the Win32 handles the window makes, so that no early return leaks one. The plain handle
// owners are the engine's one owner template with a traits type each; the device context and the
// selected GDI object need a second value to undo, so they are scope guards of their own.
#pragma once

#include "UniqueHandle.h"

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

namespace app {

using dezorur::UniqueHandle;

// Traits for a handle type whose "none" is null, closed by Close.
template <typename HandleType, typename Closer>
struct NullInvalidTraits {
    using Handle = HandleType;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { Closer{}(handle); }
};

struct DestroyMenuCloser { void operator()(HMENU menu) const noexcept { DestroyMenu(menu); } };
struct DestroyAcceleratorCloser { void operator()(HACCEL table) const noexcept { DestroyAcceleratorTable(table); } };
struct DeleteObjectCloser { void operator()(HGDIOBJ object) const noexcept { DeleteObject(object); } };
struct LocalFreeCloser { void operator()(void* memory) const noexcept { LocalFree(memory); } };
struct CoTaskMemFreeCloser { void operator()(void* memory) const noexcept { CoTaskMemFree(memory); } };
struct DragFinishCloser { void operator()(HDROP drop) const noexcept { DragFinish(drop); } };

using UniqueMenu = UniqueHandle<NullInvalidTraits<HMENU, DestroyMenuCloser>>;
using UniqueAcceleratorTable = UniqueHandle<NullInvalidTraits<HACCEL, DestroyAcceleratorCloser>>;
using UniqueFont = UniqueHandle<NullInvalidTraits<HFONT, DeleteObjectCloser>>;
// CommandLineToArgvW's array.
using UniqueArgv = UniqueHandle<NullInvalidTraits<LPWSTR*, LocalFreeCloser>>;
// SHBrowseForFolderW's item id list.
using UniqueItemIdList = UniqueHandle<NullInvalidTraits<PIDLIST_ABSOLUTE, CoTaskMemFreeCloser>>;
// The drop handle of WM_DROPFILES, finished when the owner goes.
using UniqueDrop = UniqueHandle<NullInvalidTraits<HDROP, DragFinishCloser>>;

// A device context from GetDC, handed back with ReleaseDC.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_ != nullptr) ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    HDC Get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

// Selects a GDI object into a DC for a scope and puts the previous one back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(object != nullptr ? SelectObject(dc, object) : nullptr) {}
    ~SelectedObject() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// OLE on this thread for the lifetime of the object (the folder picker needs it).
class OleScope {
public:
    OleScope() { OleInitialize(nullptr); }  // the result does not matter: the picker copes without OLE
    ~OleScope() { OleUninitialize(); }
    OleScope(const OleScope&) = delete;
    OleScope& operator=(const OleScope&) = delete;
};

}  // namespace app
