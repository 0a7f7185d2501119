// How long adding a big folder and sorting a big list take.
//
// argv[1] is the fixture folder made by FileListBench.fixture.sh; photos\ in it holds 100,000 files.
// Adding the folder is timed beside a raw FindFirstFileW/FindNextFileW loop over the same folder,
// alternating in the same run, so that the ratio does not depend on how fast this machine (or Wine)
// is; both wall-clock and thread CPU times are given. Sorting is timed on its own.
#include "BenchSupport.h"
#include "Dezorur.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using dezorur::Entry;
using dezorur::bench::Median;
using dezorur::bench::NowMs;
using dezorur::bench::Report;
using dezorur::bench::ReportRatio;

constexpr int kRuns = 9;

// Milliseconds this thread has run, in user and kernel mode. Other programs on a shared machine
// stretch wall-clock times unevenly; this figure stays put, so its ratio is printed as well.
double ThreadCpuMs() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// The least any listing of the folder costs: every item found, nothing kept.
std::size_t RawFileCount(const std::wstring& folder) {
    std::size_t files = 0;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ++files;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: FileListBench <fixture folder>\n");
        return 2;
    }
    const std::wstring root = dezorur::bench::WideArgument(argv[1]);
    const std::wstring folder = dezorur::JoinPath(root, L"photos");

    const std::size_t expected = RawFileCount(folder);  // also warms the caches for both contenders
    std::printf("fixture: %zu files in one folder\n", expected);
    if (expected == 0) return 1;

    std::vector<double> rawRuns, addRuns, rawCpu, addCpu;
    std::vector<Entry> list;
    for (int run = 0; run < kRuns; ++run) {
        double start = NowMs();
        double startCpu = ThreadCpuMs();
        const std::size_t found = RawFileCount(folder);
        rawRuns.push_back(NowMs() - start);
        rawCpu.push_back(ThreadCpuMs() - startCpu);

        list.clear();
        list.shrink_to_fit();
        start = NowMs();
        startCpu = ThreadCpuMs();
        const dezorur::AddResult result = dezorur::AddPaths(list, {folder});
        addRuns.push_back(NowMs() - start);
        addCpu.push_back(ThreadCpuMs() - startCpu);
        if (found != expected || static_cast<std::size_t>(result.added) != expected) {
            std::printf("run %d: raw loop found %zu, AddPaths added %d of %zu\n", run, found, result.added, expected);
            return 1;
        }
    }
    Report("raw FindFirstFileW/FindNextFileW, 100,000 files", rawRuns);
    Report("AddPaths of one folder, 100,000 files", addRuns);
    ReportRatio("AddPaths / raw listing (goal <= 1.5)", Median(addRuns), Median(rawRuns));
    Report("raw listing, thread CPU time", rawCpu);
    Report("AddPaths, thread CPU time", addCpu);
    ReportRatio("AddPaths / raw listing, thread CPU time", Median(addCpu), Median(rawCpu));

    std::vector<Entry> shuffled = list;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(1212));
    std::vector<Entry> sorted;
    Report("SortEntries by name, ascending, 100,000 entries",
           dezorur::bench::Measure(kRuns, [&] { sorted = shuffled; },
                                   [&] { dezorur::SortEntries(sorted, dezorur::SortKey::Name, true); }));
    Report("SortEntries by name, descending, 100,000 entries",
           dezorur::bench::Measure(kRuns, [&] { sorted = shuffled; },
                                   [&] { dezorur::SortEntries(sorted, dezorur::SortKey::Name, false); }));
    return 0;
}
