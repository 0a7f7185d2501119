// Naming template: token expansion, number formatting and the "<ext>" flag.
#include "DezorurInternal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace dezorur {
namespace {

// The two ends of the int64 range test sign and width handling. kMin64 must come out in full as
// "-9223372036854775808".
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// One expansion: the inputs, the text expected and the value the ext flag must end with.
struct ExpandCase {
    std::wstring pattern, stem, ext;
    std::int64_t number;
    int digits;
    std::wstring expected;
    bool expandedExt;
};

// Runs each case through both entry points, the one that reports the ext flag and the one that
// does not, and requires the same text from both.
void ExpectExpansions(const std::vector<ExpandCase>& cases) {
    for (const ExpandCase& c : cases) {
        // When false is expected, for example, the flag starts true.
        bool flag = !c.expandedExt;  // the flag must be reset, not just set
        // Built as wide text, then narrowed, so failure messages show the inputs of the case.
        const std::wstring context = L"pattern '" + c.pattern + L"' stem '" + c.stem + L"' ext '" + c.ext + L"' number " +
                                     std::to_wstring(c.number) + L" digits " + std::to_wstring(c.digits);
        EXPECT_EQ(c.expected, ExpandTemplateInternal(c.pattern, c.stem, c.ext, c.number, c.digits, &flag)) << test::Narrow(context);
        EXPECT_EQ(c.expandedExt, flag) << test::Narrow(context);
        EXPECT_EQ(c.expected, ExpandTemplate(c.pattern, c.stem, c.ext, c.number, c.digits)) << test::Narrow(context);
    }
}

// Per the rows, digits at or below 1 give no padding and digits above 10 act as 10. Numbers longer
// than the width stay whole, and the sign sits outside the width: -1 with 3 digits gives "-001".
TEST(ExpandTemplate, NumbersArePaddedClampedAndNeverCut) {
    ExpectExpansions({
        {L"<name>_<n>", L"IMG_0042", L".JPG", 1, 3, L"IMG_0042_001", false},
        {L"<n>", L"", L"", 10, 3, L"010", false},
        {L"<n>", L"", L"", 7, 0, L"7", false},
        {L"<n>", L"", L"", 7, -5, L"7", false},
        {L"<n>", L"", L"", 7, 1, L"7", false},
        {L"<n>", L"", L"", 7, 10, L"0000000007", false},
        {L"<n>", L"", L"", 7, 11, L"0000000007", false},
        {L"<n>", L"", L"", 7, 25, L"0000000007", false},
        {L"<n>", L"", L"", 12345, 3, L"12345", false},
        {L"<n>", L"", L"", 0, 3, L"000", false},
        {L"<n>", L"", L"", -1, 3, L"-001", false},  // the sign does not count toward the width
        {L"<n>", L"", L"", -5, 0, L"-5", false},
        {L"<n>", L"", L"", -12345, 3, L"-12345", false},
        {L"<n>", L"", L"", kMax64, 3, L"9223372036854775807", false},
        {L"<n>", L"", L"", kMin64, 3, L"-9223372036854775808", false},
        {L"<n>", L"", L"", kMin64, 25, L"-9223372036854775808", false},
    });
}

// Per the rows, token names match in any case, and unknown or malformed tokens stay as written.
// "<<" yields a single "<", and the ext flag is set whenever <ext> is placed, even when ext is
// empty.
TEST(ExpandTemplate, TokensEscapesAndPlainText) {
    ExpectExpansions({
        {L"<N>_<Name><EXT>", L"a", L".txt", 1, 3, L"001_a.txt", true},
        {L"<ext>_<name>", L"report", L".txt", 1, 3, L".txt_report", true},
        {L"<ext><ext>", L"x", L".gz", 1, 3, L".gz.gz", true},
        {L"<name><n><name>", L"ab", L"", 2, 1, L"ab2ab", false},
        {L"<ext>", L"README", L"", 1, 3, L"", true},  // placed, even though it is empty
        {L"", L"report", L".txt", 1, 3, L"", false},
        {L"plain", L"a", L".b", 1, 3, L"plain", false},
        {L"<<n>", L"a", L"", 1, 3, L"<n>", false},  // escape, then plain text
        {L"<<<n>", L"a", L"", 1, 3, L"<001", false},
        {L"a<<", L"a", L"", 1, 3, L"a<", false},
        {L"<<ext>", L"a", L".b", 1, 3, L"<ext>", false},
        {L"<date>", L"a", L"", 1, 3, L"<date>", false},
        {L"<Date>_<n>", L"a", L"", 1, 3, L"<Date>_001", false},  // kept as written, not lowered
        {L"<>", L"a", L"", 1, 3, L"<>", false},
        {L"< n >", L"a", L"", 1, 3, L"< n >", false},
        {L"<names>", L"a", L"", 1, 3, L"<names>", false},
        {L"a<b", L"x", L"", 1, 3, L"a<b", false},
        {L"<", L"x", L"", 1, 3, L"<", false},
        {L"a>b<n>", L"x", L"", 1, 3, L"a>b001", false},
        {L"<n", L"x", L"", 1, 3, L"<n", false},
        {L"<na<n>x", L"x", L"", 1, 3, L"<na<n>x", false},  // the token runs to the first ">"
        {L"<name", L"x", L"", 1, 3, L"<name", false},
        {L"<<name>>", L"x", L"", 1, 3, L"<name>>", false},
        {L"\u00e9<name>\u00e9", L"\u00fc", L"", 1, 3, L"\u00e9\u00fc\u00e9", false},
    });
}

// Unlike ExpandTemplate, the width is not capped: 7 at width 25 gives 24 zeros and a 7. The last
// row is kMin64's magnitude, which fits only unsigned.
TEST(FormatPadded, PadsWithZerosToAtLeastTheWidth) {
    struct Case { std::uint64_t value, width; std::wstring expected; };
    const Case cases[] = {
        {0, 0, L"0"},
        {0, 1, L"0"},
        {5, 3, L"005"},
        {12345, 3, L"12345"},
        {12345, 5, L"12345"},
        {7, 25, std::wstring(24, L'0') + L"7"},
        {std::numeric_limits<std::uint64_t>::max(), 1, L"18446744073709551615"},
        {9223372036854775808ull, 0, L"9223372036854775808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, FormatPadded(c.value, c.width)) << c.value << " width " << c.width;
    }
}

}  // namespace
}  // namespace dezorur
