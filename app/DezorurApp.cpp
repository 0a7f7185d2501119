// The main window. (Being built; placeholders so the window library links.)
#include "DezorurApp.h"

namespace app {

HINSTANCE g_instance = nullptr;
HWND g_mainWindow = nullptr;
HFONT g_font = nullptr;
int g_dpi = 96;
std::vector<dezorur::Entry> g_entries;
dezorur::Options g_options;
dezorur::Plan g_plan;
std::wstring g_statusMessage;
bool g_previewPending = false;
bool g_suspendUiUpdates = false;
bool g_columnWidthsAdjusted = false;
bool g_sorted = false;
dezorur::SortKey g_sortKey = dezorur::SortKey::Name;
bool g_sortAscending = true;
HWND g_templateLabel = nullptr, g_templateEdit = nullptr, g_tokensLabel = nullptr, g_startLabel = nullptr,
     g_startEdit = nullptr, g_stepLabel = nullptr, g_stepEdit = nullptr, g_digitsLabel = nullptr,
     g_digitsEdit = nullptr, g_list = nullptr, g_statusBar = nullptr, g_moveUpButton = nullptr,
     g_moveDownButton = nullptr, g_removeButton = nullptr, g_clearButton = nullptr, g_undoButton = nullptr,
     g_renameButton = nullptr;
extern const wchar_t kHomePage[] = L"https://www.tamberly.example/SOFTWARE/Tamberly_File_Dezorur.html";

HWND CreateMainWindow(HINSTANCE, int) { return nullptr; }
int RunApplication(HINSTANCE, int) { return 0; }
LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}
void SetStatusMessage(const std::wstring& text) { g_statusMessage = text; }
int WindowDpi(HWND) { return 96; }
void LayoutControls(HWND) {}
void PopulateList() {}
std::vector<std::size_t> SelectedIndices() { return {}; }
void SelectRows(const std::vector<std::size_t>&) {}
void UpdateHeaderArrows() {}
std::wstring DateText(std::uint64_t) { return {}; }
std::wstring SizeText(std::uint64_t) { return {}; }
void RefreshPreview() {}
std::wstring CountText(std::int64_t, const wchar_t*, const wchar_t*) { return {}; }
std::wstring FirstErrors(const std::vector<std::wstring>&, std::uint64_t) { return {}; }
std::wstring AllLines(const std::vector<std::wstring>&) { return {}; }
void UpdateUiState() {}
void UpdateUndoButtonState() {}
std::wstring ControlText(HWND) { return {}; }
std::int64_t ControlNumber(HWND, std::int64_t fallback) { return fallback; }
void AddPathsToList(const std::vector<std::wstring>&) {}

}  // namespace app
