#include "WindowFixture.h"

#include <shlobj.h>

#include <cstring>

namespace dezorur::test {

void ResetWindowGlobals() {
    using namespace app;
    g_instance = nullptr;
    g_mainWindow = nullptr;
    g_font = nullptr;
    g_dpi = 96;
    g_entries.clear();
    g_options = dezorur::Options{};
    g_plan = dezorur::Plan{};
    g_statusMessage.clear();
    g_previewPending = false;
    g_suspendUiUpdates = false;
    g_columnWidthsAdjusted = false;
    g_sorted = false;
    g_sortKey = dezorur::SortKey::Name;
    g_sortAscending = true;
    g_batchWaiting = false;
    for (HWND* control : {&g_templateLabel, &g_templateEdit, &g_tokensLabel, &g_startLabel, &g_startEdit,
                          &g_stepLabel, &g_stepEdit, &g_digitsLabel, &g_digitsEdit, &g_list, &g_statusBar,
                          &g_moveUpButton, &g_moveDownButton, &g_removeButton, &g_clearButton, &g_undoButton,
                          &g_renameButton}) {
        *control = nullptr;
    }
}

void WindowFixture::SetUp() {
    ResetWindowGlobals();
    window_ = app::CreateMainWindow(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    ASSERT_NE(window_, nullptr) << "the main window could not be created";
    PumpMessages(0);
}

void WindowFixture::SetUpStartedWith(const std::vector<std::wstring>& paths) {
    ResetWindowGlobals();
    window_ = app::StartMainWindow(GetModuleHandleW(nullptr), SW_SHOWNORMAL, paths);
    ASSERT_NE(window_, nullptr) << "the main window could not be created";
    PumpMessages(0);
}

void WindowFixture::TearDown() {
    if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
    window_ = nullptr;
    PumpMessages(0);  // also swallows the WM_QUIT that WM_DESTROY posts
    ResetWindowGlobals();
}

void WindowFixture::PumpMessages(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

bool WindowFixture::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= end) return done();
        PumpMessages(5);
    }
    return true;
}

void WindowFixture::SetClientSize(int width, int height) const {
    // The menu bar may wrap at another width, so measure the frame again after each move.
    for (int attempt = 0; attempt < 3; ++attempt) {
        RECT outer{};
        RECT client{};
        GetWindowRect(window_, &outer);
        GetClientRect(window_, &client);
        if (client.right == width && client.bottom == height) return;
        const int frameWidth = (outer.right - outer.left) - client.right;
        const int frameHeight = (outer.bottom - outer.top) - client.bottom;
        SetWindowPos(window_, nullptr, 0, 0, width + frameWidth, height + frameHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        PumpMessages(0);
    }
}

int ListRowCount() { return static_cast<int>(SendMessageW(app::g_list, LVM_GETITEMCOUNT, 0, 0)); }

std::wstring ListCellText(int row, int column) {
    wchar_t buffer[1024] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 1024;
    SendMessageW(app::g_list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

std::wstring StatusPartText(int part) {
    const LRESULT lengthAndType = SendMessageW(app::g_statusBar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0);
    std::wstring text(static_cast<std::size_t>(LOWORD(lengthAndType)) + 1, L'\0');
    SendMessageW(app::g_statusBar, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.data()));
    text.resize(text.find(L'\0'));
    return text;
}

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(text.find(L'\0'));
    return text;
}

RECT ChildRect(HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::vector<int> ColumnWidths() {
    std::vector<int> widths;
    for (int column = 0; column < 6; ++column) {
        widths.push_back(static_cast<int>(SendMessageW(app::g_list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0)));
    }
    return widths;
}

bool IsMenuItemGrayed(HWND window, UINT id) {
    const UINT state = GetMenuState(GetMenu(window), id, MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && (state & MF_GRAYED) != 0;
}

void TypeInto(HWND edit, const std::wstring& text) { SetWindowTextW(edit, text.c_str()); }

HDROP MakeDrop(const std::vector<std::wstring>& paths) {
    // Each path ends with its NUL and the list with one more; an empty list is two NULs, as Windows
    // writes it (Wine's DragQueryFileW miscounts a list that is a single NUL).
    std::size_t characters = paths.empty() ? 2 : 1;
    for (const std::wstring& path : paths) characters += path.size() + 1;
    const std::size_t bytes = sizeof(DROPFILES) + characters * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (memory == nullptr) return nullptr;
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* cursor = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(header) + sizeof(DROPFILES));
    for (const std::wstring& path : paths) {
        std::memcpy(cursor, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        cursor += path.size() + 1;
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

dezorur::Entry MakeEntry(const std::wstring& directory, const std::wstring& name, std::uint64_t size,
                         std::uint64_t modified) {
    dezorur::Entry entry;
    entry.directory = directory;
    entry.name = name;
    entry.size = size;
    entry.modified = modified;
    return entry;
}

}  // namespace dezorur::test
