// File name rules: the first broken rule decides, with its exact message.
#include "DezorurInternal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace dezorur {
namespace {

const std::wstring kValid;
const std::wstring kEmpty = L"The name is empty.";
const std::wstring kTooLong = L"The name is longer than 255 characters.";
const std::wstring kDots = L"\".\" and \"..\" are reserved names.";
const std::wstring kControl = L"The name contains a control character.";
const std::wstring kForbidden = L"The name contains a character Windows does not allow: < > : \" / \\ | ? *";
const std::wstring kEndsWithSpace = L"The name ends with a space.";
const std::wstring kEndsWithDot = L"The name ends with a dot.";
// Builds the expected message for a device name, quoting the part in the case it was written, e.g.
// Nul.txt gives "Nul".
std::wstring Reserved(const std::wstring& part) { return L"\"" + part + L"\" is a reserved device name."; }

struct Case { std::wstring name, reason; };

// Runs each case twice: once asking for a reason to check the exact message, and once with nullptr
// to check that the yes/no answer does not change.
void ExpectReasons(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Starts with stale text so the test proves IsValidFileName overwrites the reason on every
        // call, emptying it for accepted names, since the expected reason for those is empty.
        std::wstring reason = L"left over from before";
        const bool valid = IsValidFileName(c.name, &reason);
        // A name counts as accepted exactly when its expected reason is empty, so kValid cases
        // must come back true and every other case false.
        EXPECT_EQ(c.reason.empty(), valid) << "name '" << test::Narrow(c.name) << "'";
        EXPECT_EQ(c.reason, reason) << "name '" << test::Narrow(c.name) << "'";
        // The answer does not depend on whether a reason is asked for.
        EXPECT_EQ(valid, IsValidFileName(c.name, nullptr)) << "name '" << test::Narrow(c.name) << "'";
    }
}

TEST(IsValidFileName, LengthAndDotNames) {
    ExpectReasons({
        {L"", kEmpty},
        {L"a", kValid},
        {std::wstring(255, L'a'), kValid},
        {std::wstring(256, L'a'), kTooLong},
        {std::wstring(255, L'a') + L"?", kTooLong},  // length is checked before characters
        {std::wstring(254, L'a') + L"\u00e9", kValid},  // counted in UTF-16 units
        {L".", kDots},
        {L"..", kDots},
        {L"...", kEndsWithDot},
        {L".hidden", kValid},
        {L"a.b.c", kValid},
    });
}

TEST(IsValidFileName, CharactersFirstOffenderDecides) {
    std::vector<Case> cases = {
        {L"ab?de\tf", kForbidden},  // "?" at 2 comes before the tab at 5
        {L"ab\tde?f", kControl},
        {std::wstring(L"a\0b", 3), kControl},
        {L"a\x1f", kControl},
        {L"\x01", kControl},
        {L"a\x7f", kValid},  // DEL and everything above it are allowed
        {L"\u00e9t\u00e9 \u65e5\u672c.txt", kValid},
        {L"a b", kValid},
        {L"x .", kEndsWithDot},
        {L"x. ", kEndsWithSpace},
        {L" ", kEndsWithSpace},
        {L"a?.", kForbidden},  // characters before the trailing dot
    };
    // Adds one case for each of the nine forbidden characters, placed between two letters so no
    // other rule such as a trailing dot can fire first.
    for (const wchar_t c : std::wstring(L"<>:\"/\\|?*")) cases.push_back({std::wstring(L"a") + c + L"b", kForbidden});
    ExpectReasons(cases);
}

TEST(IsValidFileName, ReservedDeviceNamesQuoteThePartAsWritten) {
    std::vector<Case> cases = {
        {L"nul", Reserved(L"nul")},
        {L"Nul.txt", Reserved(L"Nul")},
        {L"lpt9.log", Reserved(L"lpt9")},
        {L"con.txt", Reserved(L"con")},
        {L"CON.tar.gz", Reserved(L"CON")},
        {L"NUL ", kEndsWithSpace},  // earlier rules win
        {L"con.", kEndsWithDot},
        {L"lpt0.log", kValid},
        {L"COM0", kValid},
        {L"com.txt", kValid},
        {L"CONSOLE.txt", kValid},
        {L"COM10", kValid},
        {L"CON .txt", kValid},  // only the exact part before the first dot counts
        {L"x.CON", kValid},
        {L"COM\u00b9", kValid},
        {L".con", kValid},
    };
    // Lists all 22 device names in upper case; COM0 and LPT0 are left out, and the cases above
    // expect them to be accepted.
    const wchar_t* const devices[] = {L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3", L"COM4",
                                      L"COM5", L"COM6", L"COM7", L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3",
                                      L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9"};
    for (const wchar_t* device : devices) {
        std::wstring mixed = device;
        // Lowers only the second letter, so CON becomes CoN; every listed name has an upper-case
        // letter there, so the subtraction stays in range.
        mixed[1] = static_cast<wchar_t>(mixed[1] - L'A' + L'a');  // e.g. cOn
        cases.push_back({device, Reserved(device)});
        // With an extension added, the message must still quote just the part before the first
        // dot, keeping its mixed case.
        cases.push_back({mixed + L".txt", Reserved(mixed)});
    }
    ExpectReasons(cases);
}

}  // namespace
}  // namespace dezorur
