// The window-test fixture: every test gets the real main window, created in the test process from
// freshly reset window state, and destroyed again afterwards. Helpers read back what it shows.
#pragma once

#include "DezorurApp.h"
#include "TestSupport.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dezorur::test {

// Puts every g_ global of the window back to its value at process start.
void ResetWindowGlobals();

class WindowFixture : public ::testing::Test {
public:
    // Handles this thread's messages for `ms` milliseconds (WM_QUIT is swallowed).
    static void PumpMessages(DWORD ms);
    // Handles messages until `done` returns true or `timeoutMs` passes; returns done's last answer.
    static bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

protected:
    void SetUp() override;
    void TearDown() override;
    // SetUp for a window started as the program is started with paths (command line, Send To).
    void SetUpStartedWith(const std::vector<std::wstring>& paths);

    HWND Window() const { return window_; }

    // Resizes the main window so that its client area is exactly width by height (when the screen allows).
    void SetClientSize(int width, int height) const;

private:
    HWND window_ = nullptr;
};

// ---- Reading back what the window shows ----
int ListRowCount();
std::wstring ListCellText(int row, int column);
std::wstring StatusPartText(int part);
std::wstring WindowText(HWND window);
// The child's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child);
// Column widths of the list view, in column order.
std::vector<int> ColumnWidths();
bool IsMenuItemGrayed(HWND window, UINT id);

// ---- Making input ----
// Sets the text of an edit field the way typing does: the field sends EN_CHANGE to the window.
void TypeInto(HWND edit, const std::wstring& text);
// A drop handle (DROPFILES in movable global memory) holding `paths`, as Explorer makes for WM_DROPFILES.
// The receiver frees it with DragFinish.
HDROP MakeDrop(const std::vector<std::wstring>& paths);
// An entry for g_entries without touching the disk.
dezorur::Entry MakeEntry(const std::wstring& directory, const std::wstring& name, std::uint64_t size = 0,
                         std::uint64_t modified = 0);

}  // namespace dezorur::test
