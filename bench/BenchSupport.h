// Small helpers for the benchmark programs: a stopwatch, medians, and printing.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace dezorur::bench {

double NowMs();  // monotonic clock in milliseconds
// Runs `work` `runs` times (with `setup` before each run, untimed) and returns each run's milliseconds.
std::vector<double> Measure(int runs, const std::function<void()>& setup, const std::function<void()>& work);
double Median(std::vector<double> values);
// Prints one line: label, median ms, and every run.
void Report(const std::string& label, const std::vector<double>& runs);
void ReportRatio(const std::string& label, double numerator, double denominator);

// A folder under the temp folder that is removed with everything in it when the object dies.
class BenchFolder {
public:
    explicit BenchFolder(const std::wstring& name);
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

void RemoveTree(const std::wstring& path);
// Names directly inside `folder` (files only, or folders only), sorted.
std::vector<std::wstring> NamesIn(const std::wstring& folder, bool folders);
// A command-line argument (in the ANSI code page, as main receives it) as a wide string.
std::wstring WideArgument(const char* text);
bool WriteSmallFile(const std::wstring& path, const std::string& content);

}  // namespace dezorur::bench
