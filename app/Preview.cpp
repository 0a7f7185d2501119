// The live preview and the status bar: reading the template fields, rebuilding the plan, showing
// every new name or the reason it cannot be used, the summary and the latest message.
#include "DezorurApp.h"

#include "ListColumns.h"
#include "WindowParts.h"

#include <algorithm>
#include <cwchar>

namespace app {
namespace {

// The list column that ShowPlan fills with each row's new name; every other column is left as it
// is.
constexpr int kNewNameColumn = ColumnOf(ColumnRole::NewName);

// The status bar's parts: the preview's summary, and the latest message.
enum class StatusPart : WPARAM { Summary = 0, Message = 1 };

// Does nothing until the status bar exists, so callers may run before the window's controls are
// made. The enum value is the status bar part index.
void WriteStatusPart(StatusPart part, const std::wstring& text) {
    if (g_statusBar == nullptr) return;
    SendMessageW(g_statusBar, SB_SETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace

// The latest message is kept in g_statusMessage even when there is no status bar to show it in.
void SetStatusMessage(const std::wstring& text) {
    g_statusMessage = text;
    WriteStatusPart(StatusPart::Message, g_statusMessage);
}

// The buffer is cut at the first null, because GetWindowTextW can copy fewer characters than the
// reported length.
std::wstring ControlText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length < 1) return {};
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(window, buffer.data(), length + 1);
    buffer.resize(buffer.find(L'\0'));
    return buffer;
}

// Empty text, or text with no leading number, gives the fallback. Trailing text is ignored, so
// "12abc" gives 12 and "abc" gives the fallback.
std::int64_t ControlNumber(HWND window, std::int64_t fallback) {
    const std::wstring text = ControlText(window);
    if (text.empty()) return fallback;
    wchar_t* end = nullptr;
    // wcstoll saturates out-of-range values to the 64-bit limits, which is what the fields want.
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return fallback;
    return value;
}

// Ready and Unchanged rows show the new name. Every problem status shows its reason in brackets,
// for example "(name taken)", or "(cannot rename)" when no reason is given.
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

// An empty or unreadable digits field counts as 3, and the result is clamped to
// kMinDigits..kMaxDigits. The plan is rebuilt from all of g_entries on each call.
void RefreshPreview() {
    g_options.pattern = ControlText(g_templateEdit);
    g_options.start = ControlNumber(g_startEdit, 1);
    g_options.step = ControlNumber(g_stepEdit, 1);
    g_options.digits = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(ControlNumber(g_digitsEdit, 3), dezorur::kMinDigits, dezorur::kMaxDigits));
    g_plan = dezorur::BuildPlan(g_entries, g_options);
    ShowPlan();
    if (!g_suspendUiUpdates) UpdateUiState();
}

void ShowPlan() {
    {
        // This inner scope ends the pause and turns redraw back on before the list is invalidated.
        const ListSubclassPause pause;
        SendMessageW(g_list, WM_SETREDRAW, FALSE, 0);
        for (const dezorur::PlanItem& item : g_plan.items) {
            // A plan item whose index has no row in g_entries is skipped, so no row outside the
            // list is addressed.
            if (item.index >= g_entries.size()) continue;
            const std::wstring text = NewNameText(item);
            LVITEMW cell{};
            cell.iSubItem = kNewNameColumn;
            cell.pszText = const_cast<wchar_t*>(text.c_str());
            SendMessageW(g_list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item.index), reinterpret_cast<LPARAM>(&cell));
        }
        SendMessageW(g_list, WM_SETREDRAW, TRUE, 0);
    }
    // Repaints the whole list once, now that redraw is back on.
    if (g_list != nullptr) InvalidateRect(g_list, nullptr, FALSE);

    // For example, "1 file - 3 to rename - 2 problems". CountText chooses singular or plural,
    // while renameCount is shown as a bare number.
    const std::wstring summary = CountText(static_cast<std::int64_t>(g_entries.size()), L"file", L"files") + L" - " +
                                 std::to_wstring(g_plan.renameCount) + L" to rename - " +
                                 CountText(g_plan.problemCount, L"problem", L"problems");
    WriteStatusPart(StatusPart::Summary, summary);
}

}  // namespace app
