// Small owners for the Win32 handles the window makes, so that no early return leaks one.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <utility>

namespace app {

// Owns one handle and releases it with Release{} when it goes; movable, not copyable.
template <typename Handle, typename Release>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Gives up ownership, for handles that another owner (a window, a menu bar) takes over.
    Handle release() { return std::exchange(handle_, nullptr); }
    void reset(Handle handle = nullptr) {
        if (handle_ != nullptr) Release{}(handle_);
        handle_ = handle;
    }

private:
    Handle handle_ = nullptr;
};

struct DestroyMenuRelease { void operator()(HMENU menu) const { DestroyMenu(menu); } };
struct DestroyAcceleratorRelease { void operator()(HACCEL table) const { DestroyAcceleratorTable(table); } };
struct DeleteFontRelease { void operator()(HFONT font) const { DeleteObject(font); } };
struct LocalFreeRelease { void operator()(LPWSTR* memory) const { LocalFree(memory); } };

using UniqueMenu = UniqueHandle<HMENU, DestroyMenuRelease>;
using UniqueAcceleratorTable = UniqueHandle<HACCEL, DestroyAcceleratorRelease>;
using UniqueFont = UniqueHandle<HFONT, DeleteFontRelease>;
using UniqueArgv = UniqueHandle<LPWSTR*, LocalFreeRelease>;

// A device context from GetDC, handed back with ReleaseDC.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_ != nullptr) ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    HDC get() const { return dc_; }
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

// A drop handle of WM_DROPFILES, finished when the scope ends.
class DropHandle {
public:
    explicit DropHandle(HDROP drop) : drop_(drop) {}
    ~DropHandle() {
        if (drop_ != nullptr) DragFinish(drop_);
    }
    DropHandle(const DropHandle&) = delete;
    DropHandle& operator=(const DropHandle&) = delete;

    HDROP get() const { return drop_; }

private:
    HDROP drop_;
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
