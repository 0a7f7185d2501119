// Path functions: joining, splitting, long-path form and case-folded keys.
#include "DezorurInternal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace dezorur {
namespace {

TEST(JoinPath, JoinsWithOneSeparator) {
    struct Case { std::wstring folder, name, expected; };
    const Case cases[] = {
        {L"C:\\", L"a.txt", L"C:\\a.txt"},
        {L"C:\\Photos", L"a.txt", L"C:\\Photos\\a.txt"},
        {L"C:/Photos/", L"a.txt", L"C:/Photos/a.txt"},
        {L"", L"a.txt", L"a.txt"},
        {L"C:\\Photos", L"", L"C:\\Photos"},
        {L"C:\\Photos", L"\\x", L"C:\\Photos\\\\x"},  // a leading separator in the name is kept as given
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, JoinPath(c.folder, c.name)) << test::Narrow(c.folder) << " + " << test::Narrow(c.name);
    }
    // EntryPath is expected to join an Entry's directory and name in the same way as JoinPath.
    EXPECT_EQ(L"D:\\x\\y.txt", EntryPath(Entry{L"D:\\x", L"y.txt", 1, 2}));
}

TEST(SplitPathIntoDirectoryAndName, SplitsAtTheLastSeparator) {
    struct Case { std::wstring path, directory, name; };
    // A drive root keeps its separator and comes back as "C:\\" even when written with a slash.
    // Other directories keep the separator style they were written with, for example "C:/dir".
    const Case cases[] = {
        {L"C:\\a.txt", L"C:\\", L"a.txt"},
        {L"C:/a.txt", L"C:\\", L"a.txt"},
        {L"\\\\server\\share\\a.txt", L"\\\\server\\share", L"a.txt"},
        {L"a.txt", L"", L"a.txt"},
        {L"C:/dir/x", L"C:/dir", L"x"},
        {L"C:\\dir\\", L"C:\\dir", L""},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        // Both outputs start as "junk", so each case proves that SplitPathIntoDirectoryAndName
        // overwrites them, including when the expected value is empty.
        std::wstring directory = L"junk", name = L"junk";
        SplitPathIntoDirectoryAndName(c.path, directory, name);
        EXPECT_EQ(c.directory, directory) << test::Narrow(c.path);
        EXPECT_EQ(c.name, name) << test::Narrow(c.path);
    }
}

TEST(SplitName, SplitsAtTheLastDotUnlessItLeads) {
    struct Case { std::wstring name, stem, extension; };
    // Only a dot at index 0 fails to start an extension. "..x" splits at its last dot, index 1,
    // into "." and ".x", and a trailing dot leaves the extension ".".
    const Case cases[] = {
        {L"photo.jpg", L"photo", L".jpg"}, {L"archive.tar.gz", L"archive.tar", L".gz"},
        {L".profile", L".profile", L""},   {L"README", L"README", L""},
        {L"notes.", L"notes", L"."},        {L"", L"", L""},
        {L"..x", L".", L".x"},
    };
    for (const Case& c : cases) {
        // The outputs are preset for the same reason as above: SplitName must assign both on every
        // input.
        std::wstring stem = L"junk", extension = L"junk";
        SplitName(c.name, stem, extension);
        EXPECT_EQ(c.stem, stem) << test::Narrow(c.name);
        EXPECT_EQ(c.extension, extension) << test::Narrow(c.name);
    }
}

TEST(TrimTrailingSeparator, KeepsADriveRoot) {
    struct Case { std::wstring path, expected; };
    const Case cases[] = {
        {L"C:\\", L"C:\\"}, {L"C:\\\\", L"C:\\"}, {L"D:\\x\\", L"D:\\x"}, {L"D:\\x\\/\\", L"D:\\x"},
        {L"\\\\", L"\\\\"}, {L"", L""},           {L"abc/", L"abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, TrimTrailingSeparator(c.path)) << test::Narrow(c.path);
}

TEST(NormalizeWin32Path, PrefixesOnlyLongAbsolutePaths) {
    const std::wstring tail247 = std::wstring(247 - 3, L'a');
    const std::wstring tail248 = std::wstring(248 - 3, L'a');
    struct Case { std::wstring path, expected; };
    const std::wstring unc = L"\\\\srv\\share/" + std::wstring(300, L'b');
    // Relative, already prefixed, device, rooted and drive-relative paths are each longer than 300
    // characters, yet all are expected back untouched.
    const std::wstring relative = std::wstring(300, L'r');
    const std::wstring prefixed = L"\\\\?\\C:\\" + std::wstring(300, L'p');
    const std::wstring device = L"\\\\.\\" + std::wstring(300, L'd');
    const std::wstring rooted = L"\\" + std::wstring(300, L'x');
    const std::wstring driveRelative = L"C:" + std::wstring(300, L'y');
    const Case cases[] = {
        {L"C:\\" + tail247, L"C:\\" + tail247},  // 247 characters: unchanged
        {L"C:/" + tail248.substr(0, 100) + L"/" + tail248.substr(101), L"\\\\?\\C:\\" + tail248.substr(0, 100) + L"\\" + tail248.substr(101)},
        {unc, L"\\\\?\\UNC\\srv\\share\\" + std::wstring(300, L'b')},
        {relative, relative},
        {prefixed, prefixed},
        {device, device},
        {rooted, rooted},
        {driveRelative, driveRelative},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, NormalizeWin32Path(c.path)) << test::Narrow(c.path);
}

TEST(FoldPathKey, FoldsCaseAndKeepsEverythingElse) {
    EXPECT_EQ(FoldPathKey(L"Photo.JPG"), FoldPathKey(L"photo.jpg"));
    EXPECT_EQ(FoldPathKey(L"C:\\Ä\\straße"), FoldPathKey(L"c:\\ä\\STRAßE"));
    EXPECT_NE(FoldPathKey(L"C:\\a\\x.txt"), FoldPathKey(L"C:/a/x.txt"));  // separators are not folded here
    EXPECT_EQ(L"", FoldPathKey(L""));
}

// When the invariant upper-case mapping fails, keys fall back to towlower and still match.
int WINAPI FailingLcMap(LCID, DWORD, LPCWSTR, int, LPWSTR, int) {
    // A zero result with a last error set is the failure signal that pushes FoldPathKey onto its
    // fallback.
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

TEST(FoldPathKey, FallsBackToLowerCaseWhenMappingFails) {
    OsTable table = Win32OsTable();
    table.lcMapString = &FailingLcMap;
    // The replaced mapping is in effect while `scoped` lives.
    ScopedOsTable scoped(table);
    // The whole key comes out lower case, so the fallback lowers the text rather than raising it.
    EXPECT_EQ(L"c:\\photo.jpg", FoldPathKey(L"C:\\Photo.JPG"));
    EXPECT_EQ(FoldPathKey(L"ABC"), FoldPathKey(L"abc"));
}

TEST(CompareIgnoreCase, OrdersByLoweredUnitsThenLength) {
    struct Case { std::wstring a, b; int expected; };
    // Each code unit is compared after lowering, so "_" (0x5F) sorts after "." (0x2E). "undo_2"
    // sorts after "undo_10" because '2' > '1', and numbers get no special ordering. A proper
    // prefix sorts first.
    const Case cases[] = {
        {L"COM1", L"com1", 0}, {L"COM", L"COM1", -1}, {L"COM1", L"COM", 1}, {L"", L"", 0},
        {L"a", L"B", -1},      {L"_", L".", 1},       {L"undo_2", L"undo_10", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, CompareIgnoreCase(c.a, c.b)) << test::Narrow(c.a) << " vs " << test::Narrow(c.b);
    }
}

TEST(DescribeError, GivesOneLineWithTheCode) {
    const std::wstring text = DescribeError(ERROR_ACCESS_DENIED);
    // ERROR_ACCESS_DENIED has the value 5, so its text must carry the suffix " (error 5)".
    EXPECT_NE(std::wstring::npos, text.find(L" (error 5)")) << test::Narrow(text);
    for (std::uint32_t code : {2u, 5u, 32u, 80u, 183u}) {
        const std::wstring described = DescribeError(code);
        // The system's line breaks, trailing period and trailing space must all be gone, leaving
        // one line that ends right before the " (error N)" suffix.
        EXPECT_EQ(std::wstring::npos, described.find_first_of(L"\r\n")) << test::Narrow(described);
        const std::wstring beforeCode = described.substr(0, described.find(L" (error "));
        ASSERT_FALSE(beforeCode.empty());
        EXPECT_NE(L'.', beforeCode.back()) << test::Narrow(described);
        EXPECT_NE(L' ', beforeCode.back()) << test::Narrow(described);
    }
    // A code the system has no text for gives only the fallback wording with the number.
    EXPECT_EQ(L"Windows error 987654", DescribeError(987654));
}

}  // namespace
}  // namespace dezorur
