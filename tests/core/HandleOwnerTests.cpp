// The one handle owner: every handle it takes is closed exactly once, a value that means "none" is
// never closed, and the engine's owners close through the OS seam.
#include "DezorurInternal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dezorur {
namespace {

// Handles are small numbers; 0 means none. Every close is recorded.
std::vector<int> g_closed;

// Supplies the handle type, the value meaning none and the close action that UniqueHandle is built
// on.
struct CountedTraits {
    using Handle = int;
    static Handle Invalid() noexcept { return 0; }
    static void Close(Handle handle) noexcept { g_closed.push_back(handle); }
};
using Owner = UniqueHandle<CountedTraits>;

// Renders closes in order as e.g. "2 1 " or as "none", so a failure shows the whole sequence.
std::string Text(const std::vector<int>& closed) {
    std::string text;
    for (const int handle : closed) text += std::to_string(handle) + " ";
    return text.empty() ? "none" : text;
}

TEST(HandleOwner, ClosesEachHandleItTookExactlyOnce) {
    struct Case {
        const char* what;
        void (*steps)();
        std::vector<int> closed;  // in order, after the steps and every owner has gone
    };
    // Each lambda's owners are destroyed before it returns, so `closed` counts every close the
    // steps caused; a move-assign closes the target's old handle (2) first and the moved handle
    // (1) when the target dies.
    const Case cases[] = {
        {"an owner going out of scope", [] { const Owner owner(1); }, {1}},
        {"an owner of none", [] { const Owner owner; }, {}},
        {"a moved-from owner", [] { Owner from(1); const Owner to(std::move(from)); }, {1}},
        {"a move onto an owner holding a handle",
         [] {
             Owner from(1);
             Owner to(2);
             to = std::move(from);
             EXPECT_EQ(to.Get(), 1);
             EXPECT_FALSE(from.Valid());
         },
         {2, 1}},
        {"a move onto itself",
         [] {
             // A self-move must keep the handle and close it only once, at scope end.
             Owner owner(1);
             Owner& same = owner;
             owner = std::move(same);
             EXPECT_EQ(owner.Get(), 1);
         },
         {1}},
        {"a reset to another handle", [] { Owner owner(1); owner.Reset(2); }, {1, 2}},
        {"a reset to the handle it holds", [] { Owner owner(1); owner.Reset(1); }, {1}},
        {"a reset to none", [] { Owner owner(1); owner.Reset(); EXPECT_FALSE(owner); }, {1}},
        {"a release",
         [] {
             Owner owner(1);
             EXPECT_EQ(owner.Release(), 1);
             EXPECT_FALSE(owner.Valid());
         },
         {}},
    };
    for (const Case& c : cases) {
        // Cleared per case so each case sees only its own closes.
        g_closed.clear();
        c.steps();
        EXPECT_EQ(Text(c.closed), Text(g_closed)) << c.what;
    }
}

int g_closeHandleCalls = 0;
int g_findCloseCalls = 0;
// The replacements count and return TRUE without closing anything, so the made-up handle value
// never reaches the OS.
BOOL WINAPI CountingCloseHandle(HANDLE) {
    ++g_closeHandleCalls;
    return TRUE;
}
BOOL WINAPI CountingFindClose(HANDLE) {
    ++g_findCloseCalls;
    return TRUE;
}

TEST(HandleOwner, EngineOwnersCloseThroughTheSeamAndNeverCloseNone) {
    // Starts from the real table and swaps only the two close entries; the scope installs it for
    // the rest of the test.
    OsTable table = Win32OsTable();
    table.closeHandle = CountingCloseHandle;
    table.findClose = CountingFindClose;
    const ScopedOsTable scope(table);

    HANDLE someHandle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x40));
    struct Case {
        const char* what;
        HANDLE handle;
        int closes;
    };
    const Case cases[] = {
        {"a handle", someHandle, 1},
        {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE, 0},
        {"null (which a replaced createFile may return)", nullptr, 0},
    };
    for (const Case& c : cases) {
        g_closeHandleCalls = 0;
        g_findCloseCalls = 0;
        { const FileHandle file(c.handle); }
        EXPECT_EQ(c.closes, g_closeHandleCalls) << "file handle: " << c.what;
        EXPECT_EQ(0, g_findCloseCalls) << "file handle: " << c.what;
    }
    g_closeHandleCalls = 0;
    g_findCloseCalls = 0;
    { const FindHandle find(someHandle); }
    { const FindHandle none(INVALID_HANDLE_VALUE); }
    EXPECT_EQ(1, g_findCloseCalls) << "search handles";
    EXPECT_EQ(0, g_closeHandleCalls) << "a search handle is never closed with CloseHandle";
}

}  // namespace
}  // namespace dezorur
