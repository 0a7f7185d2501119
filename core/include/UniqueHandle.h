// The one move-only owner for an OS handle, used by the engine (closing through its OS seam) and by
// the window (menus, fonts, accelerator tables, shell memory) alike.
//
// A traits type says what the handle is, which value means "none", and how to close one:
//
//     struct MenuTraits {
//         using Handle = HMENU;
//         static Handle Invalid() noexcept { return nullptr; }
//         static void Close(Handle menu) noexcept { DestroyMenu(menu); }
//     };
//     using UniqueMenu = dezorur::UniqueHandle<MenuTraits>;
//
// A traits type may also give `static bool IsValid(Handle)` when more than one value means "none"
// (CreateFile's INVALID_HANDLE_VALUE, and a null handle a replaced OS call might return).
#pragma once

#include <utility>

namespace dezorur {

template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    ~UniqueHandle() { Reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    [[nodiscard]] Handle Get() const noexcept { return handle_; }
    [[nodiscard]] bool Valid() const noexcept { return IsValid(handle_); }
    explicit operator bool() const noexcept { return Valid(); }

    // Gives up ownership without closing, for a handle another owner (a window, a menu bar) takes over.
    Handle Release() noexcept { return std::exchange(handle_, Traits::Invalid()); }

    // Closes the handle held (if any) and takes `handle` in its place.
    void Reset(Handle handle = Traits::Invalid()) noexcept {
        const Handle previous = std::exchange(handle_, handle);
        if (IsValid(previous) && previous != handle) Traits::Close(previous);
    }

private:
    static bool IsValid(Handle handle) noexcept {
        if constexpr (requires { Traits::IsValid(handle); }) {
            return Traits::IsValid(handle);
        } else {
            return handle != Traits::Invalid();
        }
    }

    Handle handle_ = Traits::Invalid();
};

}  // namespace dezorur
