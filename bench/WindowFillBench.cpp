// Filling the main window with 10,000 and 100,000 files (folders of 1,000): PopulateList with its
// preview, beside a bare list view filled with the same rows by plain LVM_INSERTITEMW and
// LVM_SETITEMTEXTW in the same run.
//
// Window: g_entries is set before the clock starts (the window's list emptied); timed is PopulateList,
// that is the refill of every row with its number, name, date, size and folder texts, then the preview:
// BuildPlan (which lists each folder on disk), the New Name column, the summary and the button states.
// Bare list: a report-mode list view with the same six columns and styles, in a window of its own,
// emptied before the clock starts; timed is the insertion of every row and the setting of its five
// other cells from texts made before the clock starts, with redraw off as the window does.
//
// WindowFillBench <folder holding folder0 ... folder99>
#include "BenchSupport.h"
#include "DezorurApp.h"

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace dezorur::bench;

constexpr int kRuns = 5;

struct RowTexts {
    std::wstring cells[6];
};

// A plain report-mode list view with the window's six columns, styles and font.
HWND CreateBareList() {
    HWND frame = CreateWindowExW(0, L"STATIC", L"bare list", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900, 560,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 10, 97, 864, 350, frame,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(app::g_font), TRUE);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER);
    const wchar_t* titles[] = {L"#", L"Current Name", L"New Name", L"Date Modified", L"Size", L"Folder"};
    for (int column = 0; column < 6; ++column) {
        LVCOLUMNW info{};
        info.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        info.fmt = column == 4 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        info.cx = 140;
        info.pszText = const_cast<wchar_t*>(titles[column]);
        info.iSubItem = column;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
    }
    return list;
}

void FillBareList(HWND list, const std::vector<RowTexts>& rows) {
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(row);
        item.pszText = const_cast<wchar_t*>(rows[row].cells[0].c_str());
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        for (int column = 1; column < 6; ++column) {
            LVITEMW cell{};
            cell.iSubItem = column;
            cell.pszText = const_cast<wchar_t*>(rows[row].cells[column].c_str());
            SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
        }
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

// The texts the window shows for these entries (read back from the window after one fill).
std::vector<RowTexts> WindowTexts(std::size_t count) {
    std::vector<RowTexts> rows(count);
    wchar_t buffer[512];
    for (std::size_t row = 0; row < count; ++row) {
        for (int column = 0; column < 6; ++column) {
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = buffer;
            item.cchTextMax = 512;
            buffer[0] = L'\0';
            SendMessageW(app::g_list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
            rows[row].cells[column] = buffer;
        }
    }
    return rows;
}

void Pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

int main() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count < 2) {
        std::fprintf(stderr, "usage: WindowFillBench <fixture folder>\n");
        return 2;
    }
    const std::wstring root = arguments[1];
    LocalFree(arguments);

    const BenchFolder appData(L"dezorur-window-fill-bench");
    SetEnvironmentVariableW(L"APPDATA", appData.Path().c_str());
    const HWND window = app::CreateMainWindow(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    if (window == nullptr) {
        std::fprintf(stderr, "The main window could not be created.\n");
        return 1;
    }
    const HWND bare = CreateBareList();
    Pump();

    for (const int folders : {10, 100}) {
        std::vector<std::wstring> paths;
        for (int folder = 0; folder < folders; ++folder) paths.push_back(root + L"\\folder" + std::to_wstring(folder));
        std::vector<dezorur::Entry> entries;
        (void)dezorur::AddPaths(entries, paths);  // the entry count below is the check
        if (entries.size() != static_cast<std::size_t>(folders) * 1000) {
            std::fprintf(stderr, "Expected %d files in the fixture, found %zu.\n", folders * 1000, entries.size());
            return 1;
        }
        app::g_entries = entries;
        app::PopulateList();
        const std::vector<RowTexts> texts = WindowTexts(entries.size());

        std::vector<double> windowRuns, bareRuns;
        for (int run = 0; run < kRuns; ++run) {
            app::g_entries.clear();
            app::PopulateList();
            Pump();
            app::g_entries = entries;
            double start = NowMs();
            app::PopulateList();
            windowRuns.push_back(NowMs() - start);
            Pump();

            SendMessageW(bare, LVM_DELETEALLITEMS, 0, 0);
            Pump();
            start = NowMs();
            FillBareList(bare, texts);
            bareRuns.push_back(NowMs() - start);
            Pump();
        }
        // Where the window's time goes: the cell texts it formats, and the plan it builds.
        std::vector<double> textRuns, planRuns;
        for (int run = 0; run < kRuns; ++run) {
            double start = NowMs();
            std::size_t characters = 0;
            for (const dezorur::Entry& entry : entries) {
                characters += app::DateText(entry.modified).size() + app::SizeText(entry.size).size();
            }
            textRuns.push_back(NowMs() - start);
            start = NowMs();
            const dezorur::Plan plan = dezorur::BuildPlan(entries, app::g_options);
            planRuns.push_back(NowMs() - start);
            if (characters == 0 || plan.items.size() != entries.size()) std::fprintf(stderr, "unexpected texts or plan\n");
        }
        const std::string size = std::to_string(folders * 1000) + " files";
        Report("window PopulateList with preview, " + size, windowRuns);
        Report("bare list view, same rows, " + size, bareRuns);
        ReportRatio("window / bare list, " + size + " (goal <= 1.3)", Median(windowRuns), Median(bareRuns));
        Report("  of which date and size texts, " + size, textRuns);
        Report("  of which BuildPlan, " + size, planRuns);
        wchar_t summary[256] = {};
        SendMessageW(app::g_statusBar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(summary));
        std::printf("  rows shown: %d; status line: %ls\n",
                    static_cast<int>(SendMessageW(app::g_list, LVM_GETITEMCOUNT, 0, 0)), summary);
    }
    DestroyWindow(GetParent(bare));
    DestroyWindow(window);
    return 0;
}
