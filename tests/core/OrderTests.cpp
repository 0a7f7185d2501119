// Natural order of names, sorting the list, and moving a selection up and down.
#include "DezorurInternal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstdint>
#include <random>
#include <set>

namespace dezorur {
namespace {

std::string Show(const std::wstring& text) {
    std::string shown = "\"";
    shown += test::Narrow(text);
    shown += '"';
    return shown;
}

TEST(NaturalCompare, OrdersNamesAsPeopleCountThem) {
    struct Case { std::wstring a, b; int expected; };
    const std::wstring twentyNines(20, L'9');  // beyond what any 64-bit integer holds
    const Case cases[] = {
        {L"file2", L"file10", -1},
        {L"file10", L"file010", -1},  // same value: fewer skipped zeros first
        {L"a7", L"a007", -1},
        {L"a0", L"a00", -1},
        {L"a00", L"a1", -1},          // a run of zeros is the number 0
        {L"a0010", L"a9", 1},
        {L"a01b2", L"a1b02", -1},     // as many zeros on both sides: the code units decide
        {L"x9", L"x09y", -1},         // equal numbers, then x9 is used up first
        {L"a", L"a1", -1},
        {L"File1", L"file1", -1},     // only case differs: upper case first
        {L"ABC", L"abc", -1},
        {L"b", L"A", 1},              // otherwise case does not count
        {L"Ab", L"aa", 1},
        {L"a_", L"aB", -1},           // letters compare lowered: '_' sorts before 'b', not after 'B'
        {L"a1", L"a_", -1},           // a digit against a non-digit compares as a character
        {L"a1", L"a-", 1},
        {L"", L"a", -1},
        {L"", L"0", -1},
        {L"", L"", 0},
        {L"file10.txt", L"file10.txt", 0},
        {L"n" + twentyNines, L"n1" + std::wstring(20, L'0'), -1},
        {L"n123456789012345678901234", L"n123456789012345678901235", -1},
        {L"n0000000000000000000000001", L"n2", -1},
        {L"x\uFF12", L"x\uFF11\uFF10", 1},  // full-width digits are plain characters: 2 after 10
        {L"x\u0662", L"x\u0661\u0660", 1},  // so are Arabic-Indic digits
        {L"x9", L"x\uFF11", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, NaturalCompare(c.a, c.b)) << Show(c.a) << " vs " << Show(c.b);
        EXPECT_EQ(-c.expected, NaturalCompare(c.b, c.a)) << Show(c.b) << " vs " << Show(c.a);
    }
}

std::vector<std::wstring> GeneratedNames() {
    const std::wstring fragments[] = {
        L"a",  L"A",   L"b",   L"B",  L"x",   L"_",  L"-",  L".",  L" ",  L"0",
        L"00", L"000", L"1",   L"01", L"001", L"9",  L"09", L"10", L"010", L"99",
        L"100", L"12345678901234567890123", L"\u00E9", L"\u00C9", L"\uFF11", L"\u0661",
    };
    std::mt19937 random(20261212);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> count(1, 4);
    std::set<std::wstring> names = {L""};
    while (names.size() < 400) {
        std::wstring name;
        for (int k = count(random); k > 0; --k) name += fragments[pick(random)];
        names.insert(name);
    }
    return {names.begin(), names.end()};
}

// A sort may rely on the comparison only if it is a strict weak ordering. Because it returns 0 for
// identical names alone, that means a strict total order: antisymmetric, and transitive, which holds
// exactly when ranking every name by how many others it beats orders every pair consistently.
TEST(NaturalCompare, IsAStrictTotalOrderOnGeneratedNames) {
    const std::vector<std::wstring> names = GeneratedNames();
    const std::size_t n = names.size();
    std::vector<std::size_t> wins(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const int forward = NaturalCompare(names[i], names[j]);
            const int backward = NaturalCompare(names[j], names[i]);
            ASSERT_TRUE(forward == -1 || forward == 0 || forward == 1) << Show(names[i]) << " vs " << Show(names[j]);
            ASSERT_EQ(-forward, backward) << Show(names[i]) << " vs " << Show(names[j]);
            ASSERT_EQ(i == j, forward == 0) << Show(names[i]) << " vs " << Show(names[j]);
            if (forward > 0) ++wins[i];
        }
    }
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&wins](std::size_t x, std::size_t y) { return wins[x] < wins[y]; });
    for (std::size_t rank = 0; rank < n; ++rank) {
        ASSERT_EQ(rank, wins[order[rank]]) << "two names beat as many others: the order is not transitive near "
                                           << Show(names[order[rank]]);
    }
    for (std::size_t x = 0; x < n; ++x) {
        for (std::size_t y = x + 1; y < n; ++y) {
            ASSERT_EQ(-1, NaturalCompare(names[order[x]], names[order[y]]))
                << Show(names[order[x]]) << " vs " << Show(names[order[y]]);
        }
    }
}

std::wstring Label(const Entry& entry) { return entry.directory + L"|" + entry.name; }

std::vector<std::wstring> Labels(const std::vector<Entry>& list) {
    std::vector<std::wstring> labels;
    for (const Entry& entry : list) labels.push_back(Label(entry));
    return labels;
}

std::string Show(const std::vector<std::wstring>& labels) {
    std::string text;
    for (const std::wstring& label : labels) {
        text += ' ';
        text += test::Narrow(label);
    }
    return text;
}

TEST(SortEntries, IsStableAndMirrorsTheComparisonNotTheList) {
    constexpr std::uint64_t kHuge = 0xFFFFFFFFFFFFFFFFull;  // above any signed 64-bit value
    const std::vector<Entry> original = {
        {L"D2", L"b", 5, 300}, {L"D1", L"a10", 5, 100}, {L"D1", L"b", kHuge, 100},
        {L"D3", L"a9", 1, kHuge}, {L"D1", L"a9", 5, 100}, {L"D10", L"b", 2, 200},
    };
    struct Case { SortKey key; bool ascending; std::vector<std::wstring> expected; };
    const Case cases[] = {
        // The three entries named b keep their order (D2, D1, D10) both ways; so do the two a9s.
        {SortKey::Name, true, {L"D3|a9", L"D1|a9", L"D1|a10", L"D2|b", L"D1|b", L"D10|b"}},
        {SortKey::Name, false, {L"D2|b", L"D1|b", L"D10|b", L"D1|a10", L"D3|a9", L"D1|a9"}},
        // Equal times and sizes are ordered by name, in the same direction.
        {SortKey::DateModified, true, {L"D1|a9", L"D1|a10", L"D1|b", L"D10|b", L"D2|b", L"D3|a9"}},
        {SortKey::DateModified, false, {L"D3|a9", L"D2|b", L"D10|b", L"D1|b", L"D1|a10", L"D1|a9"}},
        {SortKey::Size, true, {L"D3|a9", L"D10|b", L"D1|a9", L"D1|a10", L"D2|b", L"D1|b"}},
        {SortKey::Size, false, {L"D1|b", L"D2|b", L"D1|a10", L"D1|a9", L"D10|b", L"D3|a9"}},
        {SortKey::Folder, true, {L"D1|a9", L"D1|a10", L"D1|b", L"D2|b", L"D3|a9", L"D10|b"}},
        {SortKey::Folder, false, {L"D10|b", L"D3|a9", L"D2|b", L"D1|b", L"D1|a10", L"D1|a9"}},
        // An unknown key leaves the list as it was.
        {static_cast<SortKey>(4), true, Labels(original)},
        {static_cast<SortKey>(-1), false, Labels(original)},
    };
    for (const Case& c : cases) {
        std::vector<Entry> list = original;
        SortEntries(list, c.key, c.ascending);
        EXPECT_EQ(c.expected, Labels(list)) << "key " << static_cast<int>(c.key) << (c.ascending ? " up" : " down")
                                            << ": got" << Show(Labels(list));
    }
}

TEST(SortEntries, KeepsEveryEntryOfALargeList) {
    std::vector<Entry> list;
    for (int i = 0; i < 5000; ++i) {
        list.push_back(Entry{L"D" + std::to_wstring(i % 7), L"f" + std::to_wstring((i * 7919) % 1000),
                             static_cast<std::uint64_t>(i % 13), static_cast<std::uint64_t>(i % 3)});
    }
    std::vector<Entry> sorted = list;
    SortEntries(sorted, SortKey::Size, false);
    ASSERT_EQ(list.size(), sorted.size());
    for (std::size_t k = 1; k < sorted.size(); ++k) {
        const Entry& x = sorted[k - 1];
        const Entry& y = sorted[k];
        ASSERT_TRUE(x.size > y.size || (x.size == y.size && NaturalCompare(x.name, y.name) >= 0))
            << "out of order at " << k;
    }
    std::multiset<std::wstring> before, after;
    for (const Entry& entry : list) before.insert(Label(entry));
    for (const Entry& entry : sorted) after.insert(Label(entry));
    EXPECT_TRUE(before == after) << "sorting lost or duplicated entries";
}

TEST(MoveEntries, MovesTheSelectionAsABlock) {
    struct Case {
        std::vector<std::uint64_t> selection;
        std::int32_t delta;
        std::vector<std::wstring> expectedOrder;
        std::vector<std::uint64_t> expectedPositions;
        bool expectedMoved;
    };
    const std::vector<std::wstring> unchanged = {L"e0", L"e1", L"e2", L"e3", L"e4"};
    const Case cases[] = {
        {{0, 2}, -1, {L"e0", L"e2", L"e1", L"e3", L"e4"}, {0, 1}, true},
        {{2, 0}, -1, {L"e0", L"e2", L"e1", L"e3", L"e4"}, {0, 1}, true},  // any order of selection
        {{0, 1}, -1, unchanged, {0, 1}, false},
        {{3, 4}, 1, unchanged, {3, 4}, false},
        {{1, 1, 9}, 1, {L"e0", L"e2", L"e1", L"e3", L"e4"}, {2}, true},
        {{1, 3}, 1, {L"e0", L"e2", L"e1", L"e4", L"e3"}, {2, 4}, true},
        {{0, 2, 4}, 1, {L"e1", L"e0", L"e3", L"e2", L"e4"}, {1, 3, 4}, true},
        {{0, 2, 3}, -1, {L"e0", L"e2", L"e3", L"e1", L"e4"}, {0, 1, 2}, true},
        {{4, 0}, 2, {L"e1", L"e2", L"e0", L"e3", L"e4"}, {2, 4}, true},  // e4 stays at the bottom, e0 goes on
        {{2, 4}, -100, {L"e2", L"e4", L"e0", L"e1", L"e3"}, {0, 1}, true},
        {{3, 1}, 100, {L"e0", L"e2", L"e4", L"e1", L"e3"}, {3, 4}, true},
        {{2}, INT32_MIN, {L"e2", L"e0", L"e1", L"e3", L"e4"}, {0}, true},
        {{2}, INT32_MAX, {L"e0", L"e1", L"e3", L"e4", L"e2"}, {4}, true},
        {{4, 3, 2, 1, 0}, -1, unchanged, {0, 1, 2, 3, 4}, false},  // everything selected: nothing can move
        {{0, 1, 2, 3, 4, 4}, 1, unchanged, {0, 1, 2, 3, 4}, false},
        {{2}, 0, unchanged, {}, false},
        {{}, -1, unchanged, {}, false},
        {{5, 9}, 1, unchanged, {}, false},
        {{UINT64_MAX}, -1, unchanged, {}, false},
    };
    for (const Case& c : cases) {
        std::vector<Entry> list;
        for (const std::wstring& name : unchanged) list.push_back(Entry{L"C:\\d", name, 0, 0});
        std::vector<std::uint64_t> positions = {42};  // stale content must be cleared
        const bool moved = MoveEntries(list, c.selection, c.delta, &positions);

        std::string context = "selection";
        for (const std::uint64_t p : c.selection) {
            context += ' ';
            context += std::to_string(p);
        }
        context += ", delta ";
        context += std::to_string(c.delta);
        EXPECT_EQ(c.expectedMoved, moved) << context;
        std::vector<std::wstring> order;
        for (const Entry& entry : list) order.push_back(entry.name);
        EXPECT_EQ(c.expectedOrder, order) << context << ": got" << Show(order);
        EXPECT_EQ(c.expectedPositions, positions) << context;

        std::vector<Entry> again;
        for (const std::wstring& name : unchanged) again.push_back(Entry{L"C:\\d", name, 0, 0});
        EXPECT_EQ(c.expectedMoved, MoveEntries(again, c.selection, c.delta, nullptr)) << context << " (no out-parameter)";
    }
}

TEST(MoveEntries, LeavesAnEmptyListAlone) {
    std::vector<Entry> list;
    std::vector<std::uint64_t> positions = {1};
    EXPECT_FALSE(MoveEntries(list, {0}, -1, &positions));
    EXPECT_TRUE(positions.empty());
}

}  // namespace
}  // namespace dezorur
