/*
 * Shared helpers for the benchmark programs, split into timing, reporting and file helpers. The
 * timing helpers take millisecond stamps from the performance counter, time repeated runs and take
 * their median. The reporting helpers print one flushed line per result. The file helpers make a
 * temporary folder that is removed with its contents, list and sort names, turn ANSI arguments
 * into wide strings, and write small files.
 */
#include "BenchSupport.h"

#include "Dezorur.h"

#include <algorithm>
#include <cstdio>

namespace dezorur::bench {

// The frequency is queried once, on the first call. For example, a counter of 25,000,000 at a
// frequency of 10,000,000 gives 2,500 ms.
double NowMs() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Setup runs before the start stamp, so its time is not counted. An empty setup is skipped. When
// runs is zero or less, the result is empty.
std::vector<double> Measure(int runs, const std::function<void()>& setup, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (setup) setup();
        const double start = NowMs();
        work();
        times.push_back(NowMs() - start);
    }
    return times;
}

// Takes its argument by value, so it sorts its own copy. For example, {4,1,3,2} sorts to 1,2,3,4,
// and mid is 2, so the median is (2+3)/2 = 2.5. An empty list gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The flush makes each line appear at once, even when the output is piped.
void Report(const std::string& label, const std::vector<double>& runs) {
    std::printf("%-60s median %10.2f ms   runs:", label.c_str(), Median(runs));
    for (double t : runs) std::printf(" %.2f", t);
    std::printf("\n");
    std::fflush(stdout);
}

void ReportRatio(const std::string& label, double numerator, double denominator) {
    // A denominator of zero or less prints 0 instead of dividing.
    std::printf("%-60s ratio  %10.3f\n", label.c_str(), denominator > 0 ? numerator / denominator : 0.0);
    std::fflush(stdout);
}

BenchFolder::BenchFolder(const std::wstring& name) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring temp(buffer, length);
    while (!temp.empty() && temp.back() == L'\\') temp.pop_back();
    // The process id keeps folders of concurrent runs apart. RemoveTree then clears anything left
    // by an earlier process with the same id.
    path_ = temp + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId());
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

BenchFolder::~BenchFolder() { RemoveTree(path_); }

// Depth first: files are deleted and subfolders recursed into, then the folder itself is removed.
// Failures are not reported.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// The folders flag picks folders only or files only. The names are sorted so callers get a stable
// order. A folder that cannot be listed gives an empty list.
std::vector<std::wstring> NamesIn(const std::wstring& folder, bool folders) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(dezorur::NormalizeWin32Path(dezorur::JoinPath(folder, L"*")).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folders) names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring WideArgument(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // The length counts the terminator, so 1 or less means empty text or failed conversion.
    if (length <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(wide.size() - 1);  // the terminating null
    return wide;
}

bool WriteSmallFile(const std::wstring& path, const std::string& content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // Empty content skips WriteFile and still counts as success. The result is false only when
    // creating the file or WriteFile fails.
    const BOOL ok = content.empty() || WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    return ok != FALSE;
}

}  // namespace dezorur::bench
