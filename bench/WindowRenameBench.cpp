// Renaming 10,000 files (10 folders of 1,000) through the window's Rename command, beside the
// engine's Execute alone on the same files in the same run.
//
// Window: timed from the click on the Rename button until the command returns, that is through the
// confirmation box (answered by a helper thread as soon as it shows), Execute with its undo log, the
// pruning of old logs, the refill of the 10,000 rows with the rebuilt preview, and the Undo Last
// button update. The list is filled and the preview built before the clock starts.
// Execute alone: dezorur::Execute on a freshly built list and plan of the same files, with the same
// undo folder. Each run gives every file a new name; window and engine runs take turns.
//
// WindowRenameBench <folder holding folder0 ... folder9>
#include "BenchSupport.h"
#include "DezorurApp.h"

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace dezorur::bench;

constexpr int kRuns = 3;
constexpr int kFolders = 10;

// Presses OK on every message box the window shows while it lives.
class ConfirmationAnswerer {
public:
    explicit ConfirmationAnswerer(HWND owner) : owner_(owner), thread_([this] { Run(); }) {}
    ~ConfirmationAnswerer() {
        stop_ = true;
        thread_.join();
    }
    ConfirmationAnswerer(const ConfirmationAnswerer&) = delete;
    ConfirmationAnswerer& operator=(const ConfirmationAnswerer&) = delete;
    int Answered() const { return answered_; }

private:
    void Run() {
        HWND last = nullptr;
        while (!stop_) {
            const HWND box = FindWindowExW(nullptr, nullptr, L"#32770", nullptr);
            if (box && box != last && IsWindowVisible(box) && GetWindow(box, GW_OWNER) == owner_) {
                last = box;
                ++answered_;
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    HWND owner_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

std::vector<std::wstring> FixtureFolders(const std::wstring& root) {
    std::vector<std::wstring> folders;
    for (int i = 0; i < kFolders; ++i) folders.push_back(root + L"\\folder" + std::to_wstring(i));
    return folders;
}

std::wstring PatternOfRun(int run) { return L"r" + std::to_wstring(run) + L"_<n>"; }

}  // namespace

int main() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 2) {
        std::fprintf(stderr, "usage: WindowRenameBench <fixture folder>\n");
        return 2;
    }
    const std::vector<std::wstring> folders = FixtureFolders(arguments[1]);
    LocalFree(arguments);

    const BenchFolder appData(L"dezorur-window-rename-bench");
    SetEnvironmentVariableW(L"APPDATA", appData.Path().c_str());
    const std::wstring undoFolder = dezorur::DefaultUndoDirectory();

    const HWND window = app::CreateMainWindow(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    if (!window) {
        std::fprintf(stderr, "The main window could not be created.\n");
        return 1;
    }
    const ConfirmationAnswerer answerer(window);

    std::vector<double> windowRuns, executeRuns;
    int run = 0;
    std::size_t listed = 0;
    int renamedByWindow = 0, renamedByExecute = 0;
    for (int round = 0; round < kRuns; ++round) {
        // Through the window.
        app::ClearList();
        app::AddPathsToList(folders);
        SetWindowTextW(app::g_templateEdit, PatternOfRun(++run).c_str());
        KillTimer(window, app::kPreviewTimerId);
        app::g_previewPending = false;
        app::RefreshPreview();
        listed = app::g_entries.size();
        const double start = NowMs();
        SendMessageW(app::g_renameButton, BM_CLICK, 0, 0);
        windowRuns.push_back(NowMs() - start);
        renamedByWindow = app::g_statusMessage == L"Renamed " + std::to_wstring(listed) + L" files." ? static_cast<int>(listed) : -1;

        // The engine alone, on the same files under their present names.
        std::vector<dezorur::Entry> entries;
        (void)dezorur::AddPaths(entries, folders);  // the fixture was listed just above
        dezorur::Options options;
        options.pattern = PatternOfRun(++run);
        const dezorur::Plan plan = dezorur::BuildPlan(entries, options);
        const double engineStart = NowMs();
        const dezorur::ExecResult result = dezorur::Execute(entries, plan, undoFolder);
        executeRuns.push_back(NowMs() - engineStart);
        renamedByExecute = result.renamed;
        dezorur::PruneUndoLogs(undoFolder, 20);
    }
    DestroyWindow(window);

    std::printf("%zu files listed; last run renamed %d through the window (%d boxes answered), %d by Execute\n",
                listed, renamedByWindow, answerer.Answered(), renamedByExecute);
    Report("Rename command, button to refreshed list (10 x 1,000 files)", windowRuns);
    Report("dezorur::Execute alone (10 x 1,000 files)", executeRuns);
    ReportRatio("Rename command / Execute", Median(windowRuns), Median(executeRuns));
    return 0;
}
