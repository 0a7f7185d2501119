// The live preview: reading the template fields, rebuilding the plan, showing every new name or
// the reason it cannot be used, the summary line, and which buttons and menu items are usable.
#include "DezorurApp.h"

#include "ListColumns.h"
#include "WindowParts.h"

#include <algorithm>
#include <cwchar>

namespace app {
namespace {

constexpr int kNewNameColumn = ColumnOf(ColumnRole::NewName);

constexpr std::int64_t kMinDigits = 1;
constexpr std::int64_t kMaxDigits = 10;

void EnableControl(HWND control, bool enabled) {
    if (control != nullptr) EnableWindow(control, enabled ? TRUE : FALSE);
}

void EnableMenuCommand(HMENU menu, int id, bool enabled) {
    EnableMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

}  // namespace

std::wstring ControlText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length < 1) return {};
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(window, buffer.data(), length + 1);
    buffer.resize(buffer.find(L'\0'));
    return buffer;
}

std::int64_t ControlNumber(HWND window, std::int64_t fallback) {
    const std::wstring text = ControlText(window);
    if (text.empty()) return fallback;
    wchar_t* end = nullptr;
    // wcstoll saturates out-of-range values to the 64-bit limits, which is what the fields want.
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return fallback;
    return value;
}

std::wstring CountText(std::int64_t count, const wchar_t* singular, const wchar_t* plural) {
    return std::to_wstring(count) + L" " + (count == 1 ? singular : plural);
}

std::wstring FirstErrors(const std::vector<std::wstring>& lines, std::uint64_t max) {
    std::wstring text;
    const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(max, lines.size()));
    for (std::size_t index = 0; index < shown; ++index) text += L"\n" + lines[index];
    if (lines.size() > shown) text += L"\n(" + std::to_wstring(lines.size() - shown) + L" more)";
    return text;
}

std::wstring AllLines(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) text += L"\n" + line;
    return text;
}

std::wstring NewNameText(const dezorur::PlanItem& item) {
    switch (item.status) {
    case dezorur::PlanStatus::Ready:
    case dezorur::PlanStatus::Unchanged: return item.newName;
    case dezorur::PlanStatus::InvalidName:
    case dezorur::PlanStatus::DuplicateName:
    case dezorur::PlanStatus::AlreadyExists: break;
    }
    return item.problem.empty() ? L"(cannot rename)" : L"(" + item.problem + L")";
}

void RefreshPreview() {
    g_options.pattern = ControlText(g_templateEdit);
    g_options.start = ControlNumber(g_startEdit, 1);
    g_options.step = ControlNumber(g_stepEdit, 1);
    g_options.digits = static_cast<std::int32_t>(std::clamp(ControlNumber(g_digitsEdit, 3), kMinDigits, kMaxDigits));
    g_plan = dezorur::BuildPlan(g_entries, g_options);
    ShowPlan();
    if (!g_suspendUiUpdates) UpdateUiState();
}

void ShowPlan() {
    {
        const ListSubclassPause pause;
        SendMessageW(g_list, WM_SETREDRAW, FALSE, 0);
        for (const dezorur::PlanItem& item : g_plan.items) {
            if (item.index >= g_entries.size()) continue;
            const std::wstring text = NewNameText(item);
            LVITEMW cell{};
            cell.iSubItem = kNewNameColumn;
            cell.pszText = const_cast<wchar_t*>(text.c_str());
            SendMessageW(g_list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item.index), reinterpret_cast<LPARAM>(&cell));
        }
        SendMessageW(g_list, WM_SETREDRAW, TRUE, 0);
    }
    if (g_list != nullptr) InvalidateRect(g_list, nullptr, FALSE);

    const std::wstring summary = CountText(static_cast<std::int64_t>(g_entries.size()), L"file", L"files") + L" - " +
                                 std::to_wstring(g_plan.renameCount) + L" to rename - " +
                                 CountText(g_plan.problemCount, L"problem", L"problems");
    if (g_statusBar != nullptr) SendMessageW(g_statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(summary.c_str()));
}

void UpdateUiState() {
    if (g_suspendUiUpdates) return;
    const bool anySelected = g_list != nullptr && SendMessageW(g_list, LVM_GETSELECTEDCOUNT, 0, 0) != 0;
    const bool anyEntries = !g_entries.empty();
    const bool canRename = g_plan.problemCount == 0 && g_plan.renameCount > 0;

    EnableControl(g_moveUpButton, anySelected);
    EnableControl(g_moveDownButton, anySelected);
    EnableControl(g_removeButton, anySelected);
    EnableControl(g_clearButton, anyEntries);
    EnableControl(g_renameButton, canRename);

    HMENU menu = g_mainWindow != nullptr ? GetMenu(g_mainWindow) : nullptr;
    if (menu == nullptr) return;
    EnableMenuCommand(menu, kIdMoveUp, anySelected);
    EnableMenuCommand(menu, kIdMoveDown, anySelected);
    EnableMenuCommand(menu, kIdRemoveSelected, anySelected);
    EnableMenuCommand(menu, kIdClearList, anyEntries);
    EnableMenuCommand(menu, kIdSelectAll, anyEntries);
}

void UpdateUndoButtonState() {
    const std::wstring folder = dezorur::DefaultUndoDirectory();
    const bool available = !folder.empty() && !dezorur::ListUndoLogs(folder).empty();
    EnableControl(g_undoButton, available);
}

}  // namespace app
