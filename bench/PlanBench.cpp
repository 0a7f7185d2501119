// How long building a rename plan takes next to the bare OS calls it cannot avoid.
//
// argv[1] is the fixture folder made by PlanBench.fixture.sh:
//   wide\d00000 ...   folders of 1,000 files: the plan lists each folder once
//   narrow\d00000 ... folders of 10 files: the plan asks for every new name on its own
// and a second, optional argument picks parts: a, b, c, d (default all). Part d needs no fixture: it
// times names crafted to collide in a weak hash against plain names.
// Each plan is timed beside a raw loop of the same OS calls over the same folders, in the same
// run, alternating, so that the ratio does not depend on how fast this machine (or Wine) is.
#include "BenchSupport.h"
#include "Dezorur.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using dezorur::Entry;
using dezorur::bench::Median;
using dezorur::bench::NamesIn;
using dezorur::bench::NowMs;
using dezorur::bench::Report;
using dezorur::bench::ReportRatio;

constexpr int kRuns = 7;

struct Workload {
    std::vector<Entry> entries;
    std::vector<std::wstring> folders;  // every folder holding entries, in order
};

// The first `count` files of the layout, folder after folder.
Workload LoadWorkload(const std::wstring& layoutFolder, std::size_t count) {
    Workload work;
    for (const std::wstring& sub : NamesIn(layoutFolder, true)) {
        const std::wstring folder = dezorur::JoinPath(layoutFolder, sub);
        work.folders.push_back(folder);
        for (const std::wstring& name : NamesIn(folder, false)) {
            work.entries.push_back(Entry{folder, name, 0, 0});
            if (work.entries.size() == count) return work;
        }
    }
    return work;
}

// The OS part of a plan over big folders: one listing per folder.
std::size_t RawListing(const std::vector<std::wstring>& patterns) {
    std::size_t seen = 0;
    for (const std::wstring& pattern : patterns) {
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            ++seen;
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return seen;
}

// The OS part of a plan over small folders: one attribute query per new name.
std::size_t RawProbes(const std::vector<std::wstring>& targets) {
    std::size_t found = 0;
    for (const std::wstring& target : targets) {
        if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) ++found;
    }
    return found;
}

// Builds the plan into `kept`; the previous plan is freed before the clock starts.
double TimePlan(dezorur::Plan& kept, const std::vector<Entry>& entries, const dezorur::Options& options) {
    kept = dezorur::Plan{};
    const double start = NowMs();
    kept = dezorur::BuildPlan(entries, options);
    return NowMs() - start;
}

// Runs both alternately (after one untimed warm-up each) and prints medians and the ratio.
void Compare(const std::string& label, const std::string& rawLabel, const std::vector<Entry>& entries,
             const dezorur::Options& options, const std::function<void()>& raw) {
    dezorur::Plan kept;
    TimePlan(kept, entries, options);
    raw();
    std::vector<double> planTimes, rawTimes;
    for (int run = 0; run < kRuns; ++run) {
        const double start = NowMs();
        raw();
        rawTimes.push_back(NowMs() - start);
        planTimes.push_back(TimePlan(kept, entries, options));
    }
    Report(label + ": BuildPlan", planTimes);
    Report(label + ": " + rawLabel, rawTimes);
    ReportRatio(label + ": BuildPlan / raw calls", Median(planTimes), Median(rawTimes));
}

void CheckPlan(const dezorur::Plan& plan, std::size_t entries, bool renames) {
    const auto expected = static_cast<std::int32_t>(entries);
    if ((renames ? plan.renameCount : plan.unchangedCount) != expected || plan.problemCount != 0) {
        std::printf("  unexpected plan: %d ready, %d unchanged, %d problems of %zu entries\n", plan.renameCount,
                    plan.unchangedCount, plan.problemCount, entries);
    }
}

void BenchListed(const std::wstring& root, std::size_t count) {
    const Workload work = LoadWorkload(dezorur::JoinPath(root, L"wide"), count);
    std::vector<std::wstring> patterns;
    for (const std::wstring& folder : work.folders) patterns.push_back(dezorur::NormalizeWin32Path(dezorur::JoinPath(folder, L"*")));
    const dezorur::Options options;  // "<name>_<n>": every entry renamed, no new name on disk
    CheckPlan(dezorur::BuildPlan(work.entries, options), count, true);
    const std::string label = "(a) " + std::to_string(work.entries.size()) + " entries, " +
                              std::to_string(work.folders.size()) + " folders of 1000";
    Compare(label, "FindFirstFileW/FindNextFileW per folder", work.entries, options, [&] { RawListing(patterns); });
}

void BenchProbed(const std::wstring& root, std::size_t count) {
    const Workload work = LoadWorkload(dezorur::JoinPath(root, L"narrow"), count);
    const dezorur::Options options;
    const dezorur::Plan plan = dezorur::BuildPlan(work.entries, options);
    CheckPlan(plan, count, true);
    std::vector<std::wstring> targets;
    for (std::size_t i = 0; i < work.entries.size(); ++i) {
        targets.push_back(dezorur::NormalizeWin32Path(dezorur::JoinPath(work.entries[i].directory, plan.items[i].newName)));
    }
    const std::string label = "(b) " + std::to_string(work.entries.size()) + " entries, " +
                              std::to_string(work.folders.size()) + " folders of 10";
    Compare(label, "GetFileAttributesW per entry", work.entries, options, [&] { RawProbes(targets); });
}

void BenchNoDisk(const std::wstring& root, const std::wstring& layout, std::size_t count) {
    const Workload work = LoadWorkload(dezorur::JoinPath(root, layout), count);
    // "<name><ext>" gives every entry its own name: all Unchanged, nothing to ask the disk.
    dezorur::Options options;
    options.pattern = L"<name><ext>";
    CheckPlan(dezorur::BuildPlan(work.entries, options), count, false);
    dezorur::Plan kept;
    TimePlan(kept, work.entries, options);
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) times.push_back(TimePlan(kept, work.entries, options));
    Report("(c) " + std::to_string(work.entries.size()) + " entries in " + std::to_string(work.folders.size()) +
               " folders, all unchanged (no disk): BuildPlan",
           times);
}

// Names that differ only in the high bits of their units: each of 14 units is '1' (U+0031) or U+8031,
// which have the same low 15 bits. A hash whose low bits depend only on the low bits of the units puts
// all of them into one run of slots. Timed beside as many plain names of the same length.
std::vector<Entry> CraftedNames(std::size_t count) {
    std::vector<Entry> entries;
    for (std::size_t n = 0; n < count; ++n) {
        std::wstring name;
        for (int bit = 0; bit < 14; ++bit) name += ((n >> bit) & 1) != 0 ? L'\x8031' : L'1';
        entries.push_back(Entry{L"C:\\plan-bench", name, 0, 0});
    }
    return entries;
}

std::vector<Entry> PlainNames(std::size_t count) {
    std::vector<Entry> entries;
    for (std::size_t n = 0; n < count; ++n) {
        std::wstring name = std::to_wstring(n);
        name.insert(0, 14 - name.size(), L'0');
        entries.push_back(Entry{L"C:\\plan-bench", name, 0, 0});
    }
    return entries;
}

void BenchCrafted(std::size_t count) {
    const std::vector<Entry> crafted = CraftedNames(count);
    const std::vector<Entry> plain = PlainNames(count);
    dezorur::Options options;
    options.pattern = L"<name><ext>";  // all unchanged: only the plan's own tables are at work
    CheckPlan(dezorur::BuildPlan(crafted, options), count, false);
    CheckPlan(dezorur::BuildPlan(plain, options), count, false);
    dezorur::Plan kept;
    TimePlan(kept, crafted, options);
    TimePlan(kept, plain, options);
    std::vector<double> craftedTimes, plainTimes;
    for (int run = 0; run < kRuns; ++run) {
        plainTimes.push_back(TimePlan(kept, plain, options));
        craftedTimes.push_back(TimePlan(kept, crafted, options));
    }
    const std::string label = "(d) " + std::to_string(count) + " names in one folder, all unchanged";
    Report(label + ": crafted names", craftedTimes);
    Report(label + ": plain names", plainTimes);
    ReportRatio(label + ": crafted / plain", Median(craftedTimes), Median(plainTimes));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: PlanBench <fixture folder made by PlanBench.fixture.sh>\n");
        return 1;
    }
    const std::wstring root = dezorur::bench::WideArgument(argv[1]);
    const std::string parts = argc > 2 ? argv[2] : "abcd";  // e.g. "c" runs only the plan without disk access
    std::printf("BuildPlan against the raw OS calls it needs; %d runs each, medians in ms (goal: ratio <= 1.5)\n", kRuns);
    if (parts.find('c') != std::string::npos) {
        BenchNoDisk(root, L"wide", 100000);
        BenchNoDisk(root, L"narrow", 100000);
        std::printf("%-60s goal   %10.2f ms\n", "(c) all unchanged", 50.0);
    }
    if (parts.find('d') != std::string::npos) BenchCrafted(16384);
    for (const std::size_t count : {std::size_t{10000}, std::size_t{100000}}) {
        if (parts.find('a') != std::string::npos) BenchListed(root, count);
    }
    for (const std::size_t count : {std::size_t{10000}, std::size_t{100000}}) {
        if (parts.find('b') != std::string::npos) BenchProbed(root, count);
    }
    return 0;
}
