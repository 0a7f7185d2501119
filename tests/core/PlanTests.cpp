// The rename plan on real folders: new names, statuses with their messages, and when the disk is asked.
#include "DezorurInternal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>

namespace dezorur {
namespace {

const std::wstring kNoProblem;
const std::wstring kUnchanged = L"The name is already what the pattern asks for.";
const std::wstring kDuplicate = L"Another item in this folder would get the same name.";
const std::wstring kExists = L"A file or folder with that name is already there.";
const std::wstring kEmptyName = L"The name is empty.";
const std::wstring kForbidden = L"The name contains a character Windows does not allow: < > : \" / \\ | ? *";

struct Expected {
    std::wstring newName;
    PlanStatus status;
    std::wstring problem;
};

Options Pattern(const std::wstring& pattern, std::int64_t start = 1, std::int64_t step = 1, std::int32_t digits = 3) {
    return Options{pattern, start, step, digits};
}

// An entry for `relative` (may name a subfolder) inside `root`; the file itself is made when `create`.
Entry ListedFile(const test::TempFolder& root, const std::wstring& relative, bool create = true) {
    if (create) root.Write(relative, "x");
    std::wstring directory, name;
    SplitPathIntoDirectoryAndName(root / relative, directory, name);
    return Entry{directory, name, 1, 0};
}

void ExpectPlan(const std::vector<Expected>& expected, const Plan& plan, const std::string& context) {
    ASSERT_EQ(expected.size(), plan.items.size()) << context;
    std::int32_t ready = 0, unchanged = 0, problems = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PlanItem& item = plan.items[i];
        const std::string where = context + ", item " + std::to_string(i);
        EXPECT_EQ(i, item.index) << where;
        EXPECT_EQ(expected[i].newName, item.newName) << where;
        EXPECT_EQ(static_cast<int>(expected[i].status), static_cast<int>(item.status)) << where << " " << test::Narrow(item.problem);
        EXPECT_EQ(expected[i].problem, item.problem) << where;
        if (expected[i].status == PlanStatus::Ready) ++ready;
        else if (expected[i].status == PlanStatus::Unchanged) ++unchanged;
        else ++problems;
    }
    EXPECT_EQ(ready, plan.renameCount) << context;
    EXPECT_EQ(unchanged, plan.unchangedCount) << context;
    EXPECT_EQ(problems, plan.problemCount) << context;
}

TEST(BuildPlan, EmptyListGivesEmptyPlan) {
    const Plan plan = BuildPlan({}, Options{});
    EXPECT_TRUE(plan.items.empty());
    EXPECT_EQ(0, plan.renameCount);
    EXPECT_EQ(0, plan.unchangedCount);
    EXPECT_EQ(0, plan.problemCount);
}

TEST(BuildPlan, NewNamesFollowTheTemplateAndListPosition) {
    constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        std::vector<std::wstring> names;
        Options options;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"default template keeps the extension",
         {L"IMG_0042.JPG", L"b.png"},
         Options{},
         {{L"IMG_0042_001.JPG", PlanStatus::Ready, kNoProblem}, {L"b_002.png", PlanStatus::Ready, kNoProblem}}},
        {"position 9 gets number 10",
         {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"},
         Pattern(L"n<n>"),
         {{L"n001", PlanStatus::Ready, kNoProblem}, {L"n002", PlanStatus::Ready, kNoProblem},
          {L"n003", PlanStatus::Ready, kNoProblem}, {L"n004", PlanStatus::Ready, kNoProblem},
          {L"n005", PlanStatus::Ready, kNoProblem}, {L"n006", PlanStatus::Ready, kNoProblem},
          {L"n007", PlanStatus::Ready, kNoProblem}, {L"n008", PlanStatus::Ready, kNoProblem},
          {L"n009", PlanStatus::Ready, kNoProblem}, {L"n010", PlanStatus::Ready, kNoProblem}}},
        {"negative start, step 1",
         {L"a.txt", L"b.txt", L"c.txt"},
         Pattern(L"<n>", -1, 1, 3),
         {{L"-001.txt", PlanStatus::Ready, kNoProblem}, {L"000.txt", PlanStatus::Ready, kNoProblem},
          {L"001.txt", PlanStatus::Ready, kNoProblem}}},
        {"negative step and a large step",
         {L"a", L"b", L"c"},
         Pattern(L"<n>", 10, -7, 1),
         {{L"10", PlanStatus::Ready, kNoProblem}, {L"3", PlanStatus::Ready, kNoProblem},
          {L"-4", PlanStatus::Ready, kNoProblem}}},
        {"the number wraps around",
         {L"a", L"b", L"c"},
         Pattern(L"<n>", kMax64, 1, 1),
         {{L"9223372036854775807", PlanStatus::Ready, kNoProblem},
          {L"-9223372036854775808", PlanStatus::Ready, kNoProblem},
          {L"-9223372036854775807", PlanStatus::Ready, kNoProblem}}},
        {"a leading dot is no extension",
         {L".profile", L"notes."},
         Options{},
         {{L".profile_001", PlanStatus::Ready, kNoProblem}, {L"notes_002.", PlanStatus::InvalidName, L"The name ends with a dot."}}},
        {"the template places the extension itself",
         {L"report.txt", L"archive.tar.gz"},
         Pattern(L"<ext>_<name>"),
         {{L".txt_report", PlanStatus::Ready, kNoProblem}, {L".gz_archive.tar", PlanStatus::Ready, kNoProblem}}},
        {"an empty template keeps only the extension",
         {L"report.txt", L"README"},
         Pattern(L""),
         {{L".txt", PlanStatus::Ready, kNoProblem}, {L"", PlanStatus::InvalidName, kEmptyName}}},
    };
    for (const Case& c : cases) {
        test::TempFolder folder;
        std::vector<Entry> list;
        for (const std::wstring& name : c.names) list.push_back(ListedFile(folder, name));
        ExpectPlan(c.expected, BuildPlan(list, c.options), c.what);
    }
}

// One row per situation: the files listed (in order), what else is on disk, the template, and the outcome.
struct Scenario {
    const char* what;
    std::vector<std::wstring> listed;       // made on disk and listed; may name a subfolder
    std::vector<std::wstring> otherFiles;   // on disk, not listed
    std::vector<std::wstring> subfolders;   // on disk, not listed
    Options options;
    std::vector<Expected> expected;
};

void RunScenario(const Scenario& s) {
    test::TempFolder folder;
    for (const std::wstring& sub : s.subfolders) folder.MakeFolder(sub);
    for (const std::wstring& name : s.otherFiles) folder.Write(name, "other");
    std::vector<Entry> list;
    for (const std::wstring& name : s.listed) list.push_back(ListedFile(folder, name));
    const auto before = folder.Files();
    ExpectPlan(s.expected, BuildPlan(list, s.options), s.what);
    EXPECT_EQ(before, folder.Files()) << s.what << ": planning must not touch the disk";
}

TEST(BuildPlan, EveryStatusWithItsMessage) {
    const Scenario scenarios[] = {
        {"ready", {L"a.txt"}, {}, {}, Options{}, {{L"a_001.txt", PlanStatus::Ready, kNoProblem}}},
        {"unchanged", {L"a.txt", L"b"}, {}, {}, Pattern(L"<name><ext>"),
         {{L"a.txt", PlanStatus::Unchanged, kUnchanged}, {L"b", PlanStatus::Unchanged, kUnchanged}}},
        {"unchanged without <ext> in the template", {L"a.txt"}, {}, {}, Pattern(L"<name>"),
         {{L"a.txt", PlanStatus::Unchanged, kUnchanged}}},
        {"invalid name carries the rule's reason", {L"a.txt", L"b.txt"}, {}, {}, Pattern(L"<name>?"),
         {{L"a?.txt", PlanStatus::InvalidName, kForbidden}, {L"b?.txt", PlanStatus::InvalidName, kForbidden}}},
        {"reserved device name", {L"a.txt"}, {}, {}, Pattern(L"Com<n>", 1, 1, 1),
         {{L"Com1.txt", PlanStatus::InvalidName, L"\"Com1\" is a reserved device name."}}},
        {"duplicate", {L"a.txt", L"b.txt", L"c.log"}, {}, {}, Pattern(L"x"),
         {{L"x.txt", PlanStatus::DuplicateName, kDuplicate}, {L"x.txt", PlanStatus::DuplicateName, kDuplicate},
          {L"x.log", PlanStatus::Ready, kNoProblem}}},
        {"already exists as a file", {L"a.txt", L"b.txt"}, {L"a_001.txt"}, {}, Options{},
         {{L"a_001.txt", PlanStatus::AlreadyExists, kExists}, {L"b_002.txt", PlanStatus::Ready, kNoProblem}}},
        {"already exists as a file in other letter case", {L"a.txt"}, {L"A_001.TXT"}, {}, Options{},
         {{L"a_001.txt", PlanStatus::AlreadyExists, kExists}}},
        {"already exists as a subfolder", {L"a.txt", L"b.txt"}, {}, {L"b_002.txt"}, Options{},
         {{L"a_001.txt", PlanStatus::Ready, kNoProblem}, {L"b_002.txt", PlanStatus::AlreadyExists, kExists}}},
    };
    for (const Scenario& s : scenarios) RunScenario(s);
}

TEST(BuildPlan, NamesMovingWithinOneFolder) {
    const Scenario scenarios[] = {
        // 1.txt and 2.txt trade names: each target is the other's current path.
        {"swap", {L"1.txt", L"2.txt"}, {}, {}, Pattern(L"<n>", 2, -1, 1),
         {{L"2.txt", PlanStatus::Ready, kNoProblem}, {L"1.txt", PlanStatus::Ready, kNoProblem}}},
        {"shift along a chain", {L"1.txt", L"2.txt", L"3.txt"}, {}, {}, Pattern(L"<n>", 2, 1, 1),
         {{L"2.txt", PlanStatus::Ready, kNoProblem}, {L"3.txt", PlanStatus::Ready, kNoProblem},
          {L"4.txt", PlanStatus::Ready, kNoProblem}}},
        {"shift onto a name that is taken", {L"1.txt", L"2.txt"}, {L"3.txt"}, {}, Pattern(L"<n>", 2, 1, 1),
         {{L"2.txt", PlanStatus::Ready, kNoProblem}, {L"3.txt", PlanStatus::AlreadyExists, kExists}}},
        {"case-only rename", {L"photo.jpg"}, {}, {}, Pattern(L"Photo"),
         {{L"Photo.jpg", PlanStatus::Ready, kNoProblem}}},
        {"new names that differ only in letter case", {L"x.txt", L"y.txt"}, {}, {}, Pattern(L"A<n>", 1, 0, 1),
         {{L"A1.txt", PlanStatus::DuplicateName, kDuplicate}, {L"A1.txt", PlanStatus::DuplicateName, kDuplicate}}},
        // b.txt would land on a_001.txt, which stays: both are flagged, the unchanged one too.
        {"unchanged entry that another collides with", {L"a_001.txt", L"b.txt"}, {}, {}, Pattern(L"a_<n>", 1, 0, 3),
         {{L"a_001.txt", PlanStatus::DuplicateName, kDuplicate}, {L"a_001.txt", PlanStatus::DuplicateName, kDuplicate}}},
        {"a case-only rename that another entry collides with", {L"b.txt", L"c.txt"}, {}, {}, Pattern(L"B"),
         {{L"B.txt", PlanStatus::DuplicateName, kDuplicate}, {L"B.txt", PlanStatus::DuplicateName, kDuplicate}}},
        {"step 0: a folder's entries collide, a lone entry elsewhere does not",
         {L"one\\a.txt", L"one\\b.txt", L"two\\c.txt"}, {}, {L"one", L"two"}, Pattern(L"p<n>", 5, 0, 1),
         {{L"p5.txt", PlanStatus::DuplicateName, kDuplicate}, {L"p5.txt", PlanStatus::DuplicateName, kDuplicate},
          {L"p5.txt", PlanStatus::Ready, kNoProblem}}},
        {"the same new name in different folders", {L"one\\a.txt", L"two\\a.txt"}, {}, {L"one", L"two"}, Pattern(L"same"),
         {{L"same.txt", PlanStatus::Ready, kNoProblem}, {L"same.txt", PlanStatus::Ready, kNoProblem}}},
        {"folders are compared without regard to case", {L"one\\a.txt", L"ONE\\b.txt"}, {}, {L"one"}, Pattern(L"same"),
         {{L"same.txt", PlanStatus::DuplicateName, kDuplicate}, {L"same.txt", PlanStatus::DuplicateName, kDuplicate}}},
    };
    for (const Scenario& s : scenarios) RunScenario(s);
}

// A name that is invalid takes no part in the duplicate search: NUL.txt stays unchanged although the
// other entry's (invalid) new name equals it. NUL.txt cannot exist on disk, so its entry is only listed.
TEST(BuildPlan, InvalidNameIsKeptOutOfTheDuplicateSearch) {
    test::TempFolder folder;
    const std::vector<Entry> list = {ListedFile(folder, L"a.txt"), ListedFile(folder, L"NUL.txt", false)};
    ExpectPlan({{L"NUL.txt", PlanStatus::InvalidName, L"\"NUL\" is a reserved device name."},
                {L"NUL.txt", PlanStatus::Unchanged, kUnchanged}},
               BuildPlan(list, Pattern(L"NUL")), "invalid beside unchanged");
}

// ---- Folder listings and single-name probes, seen through the OS seam ----



struct DiskCalls {
    int findFirst = 0;
    int findNext = 0;
    int getAttributes = 0;
    int findNextSucceedsBeforeFailing = -1;  // -1: never fail
    bool findFirstFails = false;
    std::vector<std::wstring> paths;  // every path handed to the OS, in order
};
DiskCalls g_calls;

HANDLE WINAPI CountingFindFirst(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    ++g_calls.findFirst;
    g_calls.paths.push_back(pattern);
    if (g_calls.findFirstFails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return Win32OsTable().findFirstFile(pattern, data);
}

BOOL WINAPI CountingFindNext(HANDLE find, LPWIN32_FIND_DATAW data) {
    if (g_calls.findNextSucceedsBeforeFailing >= 0 && g_calls.findNext++ >= g_calls.findNextSucceedsBeforeFailing) {
        SetLastError(ERROR_NETNAME_DELETED);  // the listing breaks off part way
        return FALSE;
    }
    return Win32OsTable().findNextFile(find, data);
}

DWORD WINAPI CountingGetAttributes(LPCWSTR path) {
    ++g_calls.getAttributes;
    g_calls.paths.push_back(path);
    return Win32OsTable().getFileAttributes(path);
}

class CountedDisk {
public:
    explicit CountedDisk(const DiskCalls& settings = {}) : scoped_(MakeTable()) { g_calls = settings; }
    ~CountedDisk() { g_calls = DiskCalls{}; }
    CountedDisk(const CountedDisk&) = delete;
    CountedDisk& operator=(const CountedDisk&) = delete;

private:
    static OsTable MakeTable() {
        OsTable table = Win32OsTable();
        table.findFirstFile = &CountingFindFirst;
        table.findNextFile = &CountingFindNext;
        table.getFileAttributes = &CountingGetAttributes;
        return table;
    }
    ScopedOsTable scoped_;
};

// `count` listed files f000.txt ... in `directory` (relative to the root, made beforehand), renamed
// to g<n>.txt from 0, with g005.txt taken by a file, G007.TXT by a subfolder, entry 10's target
// vacated by entry 11 (which is called g010.txt) and entry 30 already called g030.txt.
struct BigFolder {
    std::vector<Entry> list;
    std::vector<Expected> expected;
    int probesWithoutListing = 0;  // Ready items whose target is not a listed path
};

BigFolder MakeBigFolder(const test::TempFolder& root, const std::wstring& directory, int count) {
    BigFolder big;
    const std::wstring prefix = directory.empty() ? L"" : directory + L"\\";
    root.Write(prefix + L"g005.txt", "taken");
    root.MakeFolder(prefix + L"G007.TXT");
    for (int i = 0; i < count; ++i) {
        std::wstring number = FormatPadded(static_cast<std::uint64_t>(i), 3);
        std::wstring name = L"f" + number + L".txt";
        if (i == 11) name = L"g010.txt";
        if (i == 30) name = L"g030.txt";
        big.list.push_back(ListedFile(root, prefix + name));
        const std::wstring newName = L"g" + number + L".txt";
        if (i == 5 || i == 7) {
            big.expected.push_back({newName, PlanStatus::AlreadyExists, kExists});
        } else if (i == 30) {
            big.expected.push_back({newName, PlanStatus::Unchanged, kUnchanged});
        } else {
            big.expected.push_back({newName, PlanStatus::Ready, kNoProblem});
        }
        if (i != 10 && i != 30) ++big.probesWithoutListing;
    }
    return big;
}

TEST(BuildPlan, SmallFoldersAreProbedBigFoldersListedOnceSameOutcome) {
    test::TempFolder root;
    // A deep folder needs the long-path form for both the listing and the probes.
    const std::wstring deep = std::wstring(120, L'd') + L"\\" + std::wstring(120, L'e');
    root.MakeFolder(L"s63");
    root.MakeFolder(L"s64");
    root.MakeFolder(L"l63\\" + deep);
    root.MakeFolder(L"l64\\" + deep);
    struct Case { std::wstring directory; int count; bool listed; };
    const Case cases[] = {{L"s63", 63, false}, {L"s64", 64, true}, {L"l63\\" + deep, 63, false}, {L"l64\\" + deep, 64, true}};
    for (const Case& c : cases) {
        const BigFolder big = MakeBigFolder(root, c.directory, c.count);
        const std::string context = test::Narrow(c.directory.substr(0, 3)) + " with " + std::to_string(c.count) + " entries";
        CountedDisk counted;
        ExpectPlan(big.expected, BuildPlan(big.list, Pattern(L"g<n>", 0, 1, 3)), context);
        EXPECT_EQ(c.listed ? 1 : 0, g_calls.findFirst) << context;
        EXPECT_EQ(c.listed ? 0 : big.probesWithoutListing, g_calls.getAttributes) << context;
        const bool longPath = big.list[0].directory.size() >= 248;
        for (const std::wstring& path : g_calls.paths) {
            EXPECT_EQ(longPath, path.rfind(L"\\\\?\\", 0) == 0) << context << ": " << test::Narrow(path);
        }
        if (c.listed) {
            ASSERT_EQ(1u, g_calls.paths.size()) << context;
            EXPECT_EQ(NormalizeWin32Path(big.list[0].directory + L"\\*"), g_calls.paths[0]) << context;
        }
    }
}

// The threshold counts entries of the list in the folder, whatever their status, but only Ready
// items look at the disk: a big folder in which nothing is Ready is neither listed nor probed.
TEST(BuildPlan, OnlyReadyItemsTouchTheDisk) {
    test::TempFolder root;
    std::vector<Entry> list;
    for (int i = 0; i < 70; ++i) list.push_back(ListedFile(root, L"f" + std::to_wstring(i) + L".txt"));
    struct Case { const char* what; Options options; int listings; int probes; };
    const Case cases[] = {
        {"all unchanged", Pattern(L"<name><ext>"), 0, 0},
        {"all duplicates", Pattern(L"same", 1, 0), 0, 0},
        {"all invalid", Pattern(L"<name>|"), 0, 0},
        {"all ready", Pattern(L"r<n>"), 1, 0},
    };
    for (const Case& c : cases) {
        CountedDisk counted;
        const Plan plan = BuildPlan(list, c.options);
        EXPECT_EQ(c.listings, g_calls.findFirst) << c.what;
        EXPECT_EQ(c.probes, g_calls.getAttributes) << c.what;
        EXPECT_EQ(70, plan.renameCount + plan.unchangedCount + plan.problemCount) << c.what;
    }

    // 63 of them in one folder and 1 entry elsewhere: still 63 in the folder, so it is probed.
    std::vector<Entry> split(list.begin(), list.begin() + 63);
    test::TempFolder other;
    split.push_back(ListedFile(other, L"f0.txt"));
    CountedDisk counted;
    (void)BuildPlan(split, Pattern(L"r<n>"));  // only the OS calls it makes are counted here
    EXPECT_EQ(0, g_calls.findFirst);
    EXPECT_EQ(64, g_calls.getAttributes);
}

// A listing that cannot be read, or that breaks off part way, must not make taken names look
// free: the folder is then probed name by name and the outcome stays the same.
TEST(BuildPlan, UnreadableListingFallsBackToProbing) {
    test::TempFolder root;
    const BigFolder big = MakeBigFolder(root, L"", 64);
    struct Case { const char* what; DiskCalls settings; };
    DiskCalls firstFails;
    firstFails.findFirstFails = true;
    DiskCalls breaksOffAtOnce;
    breaksOffAtOnce.findNextSucceedsBeforeFailing = 0;
    DiskCalls breaksOffLater;
    breaksOffLater.findNextSucceedsBeforeFailing = 3;
    const Case cases[] = {{"FindFirstFileW fails", firstFails},
                          {"FindNextFileW fails at once", breaksOffAtOnce},
                          {"FindNextFileW fails after three names", breaksOffLater}};
    for (const Case& c : cases) {
        CountedDisk counted(c.settings);
        ExpectPlan(big.expected, BuildPlan(big.list, Pattern(L"g<n>", 0, 1, 3)), c.what);
        EXPECT_EQ(1, g_calls.findFirst) << c.what;
        EXPECT_EQ(big.probesWithoutListing, g_calls.getAttributes) << c.what;
    }
}

// Upper-casing that turns one character into two, as some platforms' full case mapping does.
int WINAPI LengtheningUpperCase(LCID, DWORD, LPCWSTR source, int length, LPWSTR destination, int capacity) {
    std::wstring out;
    for (int i = 0; i < length; ++i) {
        const wchar_t c = source[i];
        if (c == L'\u00df') out += L"SS";
        else out += (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    }
    if (capacity == 0) return static_cast<int>(out.size());
    if (capacity < static_cast<int>(out.size())) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(out.begin(), out.end(), destination);
    return static_cast<int>(out.size());
}

int WINAPI FailingUpperCase(LCID, DWORD, LPCWSTR, int, LPWSTR, int) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// Paths are the same when their keys are: whatever the case mapping of the platform, the plan must
// agree with FoldPathKey of the whole path, also when thousands of names are folded in batches and
// when one folder is written with a trailing separator and once without.
TEST(BuildPlan, DuplicatesAgreeWithFoldPathKeyOfTheWholePath) {
    test::TempFolder root;
    const std::wstring one = root.MakeFolder(L"one");
    const std::wstring two = root.MakeFolder(L"two");
    const std::pair<std::wstring, std::wstring> caseTwins[] = {
        {L"A", L"a"},           {L"\u00c4", L"\u00e4"},     {L"\u03a3", L"\u03c3"},     {L"\u03c3", L"\u03c2"},
        {L"\u00df", L"SS"},      {L"\u01c5", L"\u01c6"},     {L"\u0130", L"i"},          {L"\u0131", L"I"},
        {L"\U00010400", L"\U00010428"}, {L"\u0416", L"\u0436"}, {L"\uff21", L"\uff41"},     {L"\u1e9e", L"\u00df"},
        {L"stra\u00dfe", L"STRASSE"},
    };
    std::vector<Entry> list;
    const std::wstring padding(90, L'p');  // long names: the list's keys take many batches
    for (int k = 0; k < 3000; ++k) {
        const std::wstring& folder = k % 2 ? one : two;
        list.push_back(Entry{folder, padding + std::to_wstring(k) + L".txt", 0, 0});
    }
    for (std::size_t t = 0; t < std::size(caseTwins); ++t) {  // twins far apart in the list
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(t * 200), Entry{one, caseTwins[t].first + L"x.txt", 0, 0});
        list.push_back(Entry{one, caseTwins[t].second + L"X.TXT", 0, 0});
    }
    list.push_back(Entry{one + L"\\", L"p1.txt", 0, 0});  // the same folder, with a trailing separator
    list.push_back(Entry{one, L"P1.txt", 0, 0});
    list.push_back(Entry{root.Path(), L"one\\p2.txt", 0, 0});  // not made by the program, but the same path
    list.push_back(Entry{one, L"P2.TXT", 0, 0});

    struct Case { const char* what; int(WINAPI* mapping)(LCID, DWORD, LPCWSTR, int, LPWSTR, int); };
    const Case cases[] = {{"LCMapStringW", nullptr},
                          {"a mapping that changes lengths", &LengtheningUpperCase},
                          {"towlower when the mapping fails", &FailingUpperCase}};
    for (const Case& c : cases) {
        OsTable table = Win32OsTable();
        if (c.mapping) table.lcMapString = c.mapping;
        ScopedOsTable scoped(table);
        std::map<std::wstring, int> keyCounts;
        for (const Entry& entry : list) ++keyCounts[FoldPathKey(EntryPath(entry))];
        const Plan plan = BuildPlan(list, Pattern(L"<name><ext>"));  // every name stays: only duplicates can show
        ASSERT_EQ(list.size(), plan.items.size()) << c.what;
        int duplicates = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const bool expectDuplicate = keyCounts[FoldPathKey(EntryPath(list[i]))] > 1;
            if (expectDuplicate) ++duplicates;
            const PlanStatus expected = expectDuplicate ? PlanStatus::DuplicateName : PlanStatus::Unchanged;
            EXPECT_EQ(static_cast<int>(expected), static_cast<int>(plan.items[i].status))
                << c.what << ", item " << i << ": " << test::Narrow(EntryPath(list[i]));
        }
        EXPECT_GE(duplicates, 2 * 3) << c.what << ": twins in plain letter case and both spellings of the folder";
    }
}

// ---- Names with unpaired surrogates at their edges, on a disk made up through the OS seam ----

// One folder whose names the seam serves: listed through FindFirstFileW/FindNextFileW and probed
// through GetFileAttributesW, both case-insensitively by FoldPathKey of the whole path.
struct MadeUpFolder {
    std::wstring directory;
    std::vector<std::wstring> names;
    std::vector<std::wstring> keys;  // FoldPathKey of each name's path, as the probe sees it
    std::size_t nextName = 0;
    int listings = 0;
    int probes = 0;
};
MadeUpFolder* g_madeUp = nullptr;
const HANDLE kMadeUpFind = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5eed));

BOOL WINAPI MadeUpFindNext(HANDLE, LPWIN32_FIND_DATAW data) {
    if (g_madeUp->nextName == g_madeUp->names.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = WIN32_FIND_DATAW{};
    const std::wstring& name = g_madeUp->names[g_madeUp->nextName++];
    std::copy(name.begin(), name.end(), data->cFileName);
    return TRUE;
}

HANDLE WINAPI MadeUpFindFirst(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    ++g_madeUp->listings;
    if (pattern != NormalizeWin32Path(JoinPath(g_madeUp->directory, L"*")) || g_madeUp->names.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    g_madeUp->nextName = 0;
    MadeUpFindNext(kMadeUpFind, data);
    return kMadeUpFind;
}

BOOL WINAPI MadeUpFindClose(HANDLE) { return TRUE; }

DWORD WINAPI MadeUpAttributes(LPCWSTR path) {
    ++g_madeUp->probes;
    const std::wstring key = FoldPathKey(path);
    if (std::find(g_madeUp->keys.begin(), g_madeUp->keys.end(), key) != g_madeUp->keys.end()) return FILE_ATTRIBUTE_NORMAL;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
}

class MadeUpDisk {
public:
    explicit MadeUpDisk(MadeUpFolder& folder) : scoped_(MakeTable()) {
        for (const std::wstring& name : folder.names) folder.keys.push_back(FoldPathKey(NormalizeWin32Path(JoinPath(folder.directory, name))));
        g_madeUp = &folder;
    }
    ~MadeUpDisk() { g_madeUp = nullptr; }
    MadeUpDisk(const MadeUpDisk&) = delete;
    MadeUpDisk& operator=(const MadeUpDisk&) = delete;

private:
    static OsTable MakeTable() {
        OsTable table = Win32OsTable();
        table.findFirstFile = &MadeUpFindFirst;
        table.findNextFile = &MadeUpFindNext;
        table.findClose = &MadeUpFindClose;
        table.getFileAttributes = &MadeUpAttributes;
        return table;
    }
    ScopedOsTable scoped_;
};

// What every item's status must be, worked out from FoldPathKey of whole paths alone.
std::vector<PlanStatus> StatusesByWholePathKeys(const std::vector<Entry>& list, const std::vector<std::wstring>& newNames,
                                                const MadeUpFolder& disk) {
    auto key = [](const std::wstring& directory, const std::wstring& name) { return FoldPathKey(JoinPath(directory, name)); };
    std::vector<PlanStatus> statuses(list.size(), PlanStatus::Ready);
    std::map<std::wstring, int> targets;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (newNames[i] == list[i].name) statuses[i] = PlanStatus::Unchanged;
        else if (!IsValidFileName(newNames[i], nullptr)) statuses[i] = PlanStatus::InvalidName;
        if (statuses[i] != PlanStatus::InvalidName) ++targets[key(list[i].directory, newNames[i])];
    }
    std::map<std::wstring, int> current;
    for (const Entry& entry : list) ++current[key(entry.directory, entry.name)];
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (statuses[i] == PlanStatus::InvalidName) continue;
        const std::wstring target = key(list[i].directory, newNames[i]);
        if (targets[target] > 1) {
            statuses[i] = PlanStatus::DuplicateName;
        } else if (statuses[i] == PlanStatus::Ready && current.count(target) == 0 &&
                   std::find(disk.keys.begin(), disk.keys.end(), FoldPathKey(NormalizeWin32Path(JoinPath(list[i].directory, newNames[i])))) != disk.keys.end()) {
            statuses[i] = PlanStatus::AlreadyExists;
        }
    }
    return statuses;
}

// U+10428 is the lower case of U+10400: written as D801 DC28 it upper-cases to D801 DC00. A name that
// ends in D801 beside one that starts with DC28 must not fold as that one character.
TEST(BuildPlan, NamesEndingAndStartingInHalfASurrogatePairKeepTheirOwnKeys) {
    const std::wstring folder = L"C:\\made-up";
    MadeUpFolder noDisk;
    noDisk.directory = folder;
    MadeUpDisk disk(noDisk);
    const std::vector<Entry> list = {Entry{folder, L"q\xD801", 0, 0}, Entry{folder, L"\xDC28q", 0, 0}, Entry{folder, L"\xDC00q", 0, 0}};
    const Plan plan = BuildPlan(list, Pattern(L"<name><ext>"));
    ASSERT_EQ(3u, plan.items.size());
    for (const PlanItem& item : plan.items) {
        EXPECT_EQ(static_cast<int>(PlanStatus::Unchanged), static_cast<int>(item.status)) << "item " << item.index;
    }
}

// Random names made of q, Q and halves of surrogate pairs, in folders probed name by name and in folders
// listed once, under templates that put halves of pairs at the edges of the new names: every status
// must be the one the keys of the whole paths give.
TEST(BuildPlan, HalvesOfSurrogatePairsAtTheEdgesOfNeighbouringNames) {
    const wchar_t alphabet[] = {L'q', L'Q', L'\xD801', L'\xDC28', L'\xDC00'};
    std::uint32_t seed = 20240305;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    auto randomName = [&]() {
        std::wstring name;
        const std::uint32_t length = 1 + next(3);
        for (std::uint32_t k = 0; k < length; ++k) name += alphabet[next(std::size(alphabet))];
        return name;
    };
    struct Case { const char* what; std::wstring directory; int entries; bool listed; };
    const Case cases[] = {{"probed folder", L"C:\\made-up", 12, false},
                          {"listed folder", L"C:\\made-up", 80, true},
                          {"listed folder past MAX_PATH", L"C:\\" + std::wstring(250, L'd'), 80, true},
                          {"probed folder past MAX_PATH", L"C:\\" + std::wstring(250, L'd'), 12, false}};
    struct Template { std::wstring pattern, before, after; };
    const Template templates[] = {{L"<name><ext>", L"", L""},
                                  {L"\xDC28<name><ext>", L"\xDC28", L""},
                                  {L"<name>\xD801<ext>", L"", L"\xD801"},
                                  {L"\xDC00<name>\xD801<ext>", L"\xDC00", L"\xD801"}};
    for (const Case& c : cases) {
        int mismatches = 0;  // reported up to a few per case
        for (int round = 0; round < 60 && mismatches < 5; ++round) {
            MadeUpFolder folder;
            folder.directory = c.directory;
            std::vector<Entry> list;
            for (int i = 0; i < c.entries; ++i) {
                list.push_back(Entry{c.directory, randomName(), 0, 0});
                folder.names.push_back(list.back().name);
            }
            for (int i = 0; i < 20; ++i) folder.names.push_back(randomName());  // on disk, not on the list
            MadeUpDisk disk(folder);
            for (const Template& t : templates) {
                std::vector<std::wstring> newNames;
                for (const Entry& entry : list) newNames.push_back(t.before + entry.name + t.after);
                const std::vector<PlanStatus> expected = StatusesByWholePathKeys(list, newNames, folder);
                folder.listings = 0;
                const Plan plan = BuildPlan(list, Pattern(t.pattern));
                ASSERT_EQ(list.size(), plan.items.size());
                bool anyReady = false;
                for (std::size_t i = 0; i < list.size(); ++i) {
                    ASSERT_EQ(newNames[i], plan.items[i].newName);
                    anyReady = anyReady || expected[i] == PlanStatus::Ready || expected[i] == PlanStatus::AlreadyExists;
                    if (expected[i] == plan.items[i].status) continue;
                    if (++mismatches > 5) break;
                    ADD_FAILURE() << c.what << ", round " << round << ", template " << test::Narrow(t.pattern) << ", item " << i
                                  << ": expected status " << static_cast<int>(expected[i]) << ", got "
                                  << static_cast<int>(plan.items[i].status);
                }
                if (anyReady) {
                    EXPECT_EQ(c.listed ? 1 : 0, folder.listings) << c.what;
                }
            }
        }
    }
}

// A target that is another listed entry's current path is no obstacle, however the folder is written.
TEST(BuildPlan, SwapAcrossSpellingsOfOneFolder) {
    test::TempFolder root;
    const std::wstring folder = root.MakeFolder(L"one");
    root.Write(L"one\\1.txt", "1");
    root.Write(L"one\\2.txt", "2");
    const std::vector<Entry> list = {Entry{folder + L"\\", L"1.txt", 0, 0}, Entry{folder, L"2.TXT", 0, 0}};
    CountedDisk counted;
    ExpectPlan({{L"2.txt", PlanStatus::Ready, kNoProblem}, {L"1.TXT", PlanStatus::Ready, kNoProblem}},
               BuildPlan(list, Pattern(L"<n>", 2, -1, 1)), "swap");
    EXPECT_EQ(0, g_calls.getAttributes);
}

}  // namespace
}  // namespace dezorur
