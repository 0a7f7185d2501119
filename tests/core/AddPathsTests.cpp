// Adding files and folders to the list, on real folders.
#include "DezorurInternal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <ostream>

namespace dezorur {
namespace {

// Mirrors the four counters of AddResult in the same order, so a brace list such as {4, 1, 0, 0}
// reads as added, folders, duplicates, unreadable. The defaulted == lets one EXPECT_EQ check all
// four at once.
struct Counts {
    std::int32_t added, folders, duplicates, unreadable;
    bool operator==(const Counts&) const = default;
};

Counts CountsOf(const AddResult& result) { return {result.added, result.folders, result.duplicates, result.unreadable}; }

// Google Test finds this PrintTo by argument-dependent lookup in the same namespace. A failed
// comparison of two Counts then prints all four named fields instead of raw bytes.
void PrintTo(const Counts& counts, std::ostream* out) {
    *out << "{added " << counts.added << ", folders " << counts.folders << ", duplicates " << counts.duplicates
         << ", unreadable " << counts.unreadable << "}";
}

// Gives the full path of each entry in list order, so the tests check both which files were added
// and in what sequence.
std::vector<std::wstring> Paths(const std::vector<Entry>& list) {
    std::vector<std::wstring> paths;
    for (const Entry& entry : list) paths.push_back(EntryPath(entry));
    return paths;
}

// Puts each path on its own indented line, narrowed for the test log. It is appended to failure
// messages so a wrong list can be read whole.
std::string Show(const std::vector<std::wstring>& texts) {
    std::string shown;
    for (const std::wstring& text : texts) {
        shown += "\n  ";
        shown += test::Narrow(text);
    }
    return shown;
}

// Upper-cases each UTF-16 unit as the C runtime's towupper maps it. It only makes a second
// spelling of a path that must still name the same file.
std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::wstring ForwardSlashes(std::wstring text) {
    std::replace(text.begin(), text.end(), L'\\', L'/');
    return text;
}

// The result of GetFileAttributesExW is not checked. If the call fails, the zero-initialised data
// comes back all zero.
WIN32_FILE_ATTRIBUTE_DATA AttributesOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(test::LongPath(path).c_str(), GetFileExInfoStandard, &data);
    return data;
}

// Joins the high and low halves of the last-write FILETIME into one 64-bit value, the same form
// AddPaths stores in Entry::modified.
std::uint64_t ModifiedOf(const std::wstring& path) {
    const WIN32_FILE_ATTRIBUTE_DATA data = AttributesOf(path);
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// Only files directly inside the folder are added. "sub" counts towards folders but is not listed
// itself, and its inner.txt is not added. The expected order puts B1 before b9 before b10: letters
// match regardless of case, and digit runs compare by value, so 9 sorts before 10.
TEST(AddPaths, AppendsAFoldersFilesInNaturalOrderAfterTheListedEntries) {
    test::TempFolder folder;
    folder.Write(L"b10.jpg", "1234567890");
    folder.Write(L"b9.jpg", "123456789");
    folder.Write(L"B1.jpg", "1");
    folder.Write(L".hidden", "");
    // The hidden and system attributes show that AddPaths does not skip such files; ".hidden" is
    // among the four added.
    SetFileAttributesW(test::LongPath(folder / L".hidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    folder.MakeFolder(L"sub");
    folder.Write(L"sub\\inner.txt", "not directly inside");

    // A listed entry whose path does not exist, with size 7 and modified 8. Those values stay as
    // they are, which shows AddPaths only appends and never re-reads what is already listed.
    const Entry listed{L"C:\\elsewhere", L"zzz.txt", 7, 8};
    std::vector<Entry> list = {listed};
    const AddResult result = AddPaths(list, {folder.Path()});

    EXPECT_EQ((Counts{4, 1, 0, 0}), CountsOf(result));
    const std::vector<std::wstring> expected = {EntryPath(listed), folder / L".hidden", folder / L"B1.jpg",
                                                folder / L"b9.jpg", folder / L"b10.jpg"};
    ASSERT_EQ(expected, Paths(list)) << Show(Paths(list));
    EXPECT_EQ(7u, list[0].size) << "listed entries stay untouched";
    // Starts at 1 to skip the pre-listed entry, whose folder and time are made up.
    for (std::size_t k = 1; k < list.size(); ++k) {
        EXPECT_EQ(folder.Path(), list[k].directory) << test::Narrow(list[k].name);
        EXPECT_EQ(ModifiedOf(EntryPath(list[k])), list[k].modified) << test::Narrow(list[k].name);
    }
    // list[2] is B1.jpg, written with one byte. list[4] is b10.jpg, written with ten.
    EXPECT_EQ(1u, list[2].size);
    EXPECT_EQ(10u, list[4].size);
}

TEST(AddPaths, AddsEachFileOnceWhateverTheSpelling) {
    test::TempFolder folder;
    const std::wstring photos = folder.MakeFolder(L"Photos");
    folder.Write(L"Photos\\A.JPG", "a");
    folder.Write(L"Photos\\b.jpg", "bb");
    const std::wstring file = photos + L"\\A.JPG";
    // The same file as "file", but with the folder upper-cased, forward slashes and a lower-case
    // name. Only a key that ignores case and slash style can match the two.
    const std::wstring otherSpelling = ForwardSlashes(Upper(photos)) + L"/a.jpg";

    // Each Step is one AddPaths call on the same list, checked against its own counts. Later steps
    // therefore find duplicates among entries that earlier calls added.
    struct Step { std::vector<std::wstring> paths; Counts expected; };
    struct Case { const char* what; std::vector<Step> steps; std::vector<std::wstring> expectedList; };
    const Case cases[] = {
        {"one file three ways in one call",
         {{{file, otherSpelling, file}, {1, 0, 2, 0}}},
         {file}},
        {"a file already listed",
         {{{file}, {1, 0, 0, 0}}, {{otherSpelling}, {0, 0, 1, 0}}},
         {file}},
        {"a folder and then one of its files",
         {{{photos, otherSpelling}, {2, 1, 1, 0}}},
         {file, photos + L"\\b.jpg"}},
        {"a file and then its folder, spelt with a trailing slash",
         {{{otherSpelling, ForwardSlashes(photos) + L"/"}, {2, 1, 1, 0}}},
         {photos + L"\\a.jpg", photos + L"\\b.jpg"}},
        {"the same folder twice",
         {{{photos, photos + L"\\"}, {2, 2, 2, 0}}},
         {file, photos + L"\\b.jpg"}},
    };
    // A fresh list for each case keeps one case's entries from becoming another case's duplicates.
    for (const Case& c : cases) {
        std::vector<Entry> list;
        for (const Step& step : c.steps) {
            EXPECT_EQ(step.expected, CountsOf(AddPaths(list, step.paths))) << c.what;
        }
        std::vector<std::wstring> keys, expectedKeys;
        // Both sides go through FoldPathKey, so the check covers which files are listed and in
        // what order, not which spelling was kept. In the fourth case the entry added as "a.jpg"
        // matches "A.JPG" this way.
        for (const std::wstring& path : Paths(list)) keys.push_back(FoldPathKey(path));
        for (const std::wstring& path : c.expectedList) expectedKeys.push_back(FoldPathKey(path));
        EXPECT_EQ(expectedKeys, keys) << c.what << Show(Paths(list));
    }
}

// Tests that files found by listing a folder get the same keys as the same files given one by one,
// across scripts, a surrogate pair and a folder whose name is not ASCII.
TEST(AddPaths, RecognisesFilesOfAFolderByTheirWholePathWhateverTheScript) {
    test::TempFolder folder;
    const std::wstring names[] = {
        L"\u00e4pfel.txt",                         // äpfel
        L"\u03c3\u03bf\u03c6\u03af\u03b1\u03c2.txt",  // Greek, with a final sigma
        L"\u0131\u0130 stra\u00dfe.txt",            // dotless i, dotted I, sharp s
        L"\u0444\u0430\u0439\u043b.txt",             // Cyrillic
        L"\U00010428 deseret.txt",                 // beyond the first 65,536 letters: a surrogate pair
        L"plain.TXT",
    };
    for (const std::wstring& name : names) folder.Write(name, "x");
    // The folder is named with upper-case É, while the file inside it uses lower-case é.
    const std::wstring sub = folder.MakeFolder(L"\u00c9T\u00c9");  // ÉTÉ
    folder.Write(L"\u00c9T\u00c9\\\u00e9t\u00e9.txt", "x");

    // Each file a second time by its own path: the folder's files must be known by the same keys
    // as files given one by one, whatever their letters.
    std::vector<std::wstring> paths = {folder.Path(), sub};
    for (const std::wstring& name : names) paths.push_back(folder / name);
    paths.push_back(sub + L"\\\u00e9t\u00e9.txt");

    std::vector<Entry> list;
    // The 7 added are the six names plus the file in ÉTÉ. The 2 folders are the two given. The 7
    // duplicates are each of those files given again by its own path.
    EXPECT_EQ((Counts{7, 2, 7, 0}), CountsOf(AddPaths(list, paths))) << Show(Paths(list));
}

// "only-folders" has subfolders but no files of its own, so it counts as a folder and adds
// nothing; deep.txt, two levels down, is not reached. The empty path and the two missing paths
// make the 3 unreadable, and the calls carry on to "last.txt".
TEST(AddPaths, CountsEmptyFoldersMissingAndEmptyPathsAndGoesOn) {
    test::TempFolder folder;
    folder.MakeFolder(L"only-folders\\one");
    folder.MakeFolder(L"only-folders\\two");
    folder.Write(L"only-folders\\one\\deep.txt", "x");
    folder.MakeFolder(L"empty");
    folder.Write(L"last.txt", "x");

    std::vector<Entry> list;
    const AddResult result = AddPaths(list, {folder / L"only-folders", L"", folder / L"missing.txt",
                                             folder / L"missing\\x.txt", folder / L"empty", folder / L"last.txt"});

    EXPECT_EQ((Counts{1, 2, 0, 3}), CountsOf(result));
    EXPECT_EQ(std::vector<std::wstring>{folder / L"last.txt"}, Paths(list));
}

// Changes the process's current folder until the object dies.
class ScopedCurrentDirectory {
public:
    // Remembers the current folder before changing it. changed_ records whether the switch worked,
    // so a test can stop before relying on it.
    explicit ScopedCurrentDirectory(const std::wstring& path) {
        wchar_t buffer[MAX_PATH + 1] = {};
        previous_.assign(buffer, GetCurrentDirectoryW(MAX_PATH + 1, buffer));
        changed_ = SetCurrentDirectoryW(path.c_str()) != FALSE;
    }
    ~ScopedCurrentDirectory() { SetCurrentDirectoryW(previous_.c_str()); }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;
    bool Changed() const { return changed_; }

private:
    std::wstring previous_;
    bool changed_ = false;
};

TEST(AddPaths, MakesRelativePathsAbsoluteAgainstTheCurrentFolder) {
    test::TempFolder folder;
    folder.Write(L"a.txt", "a");
    folder.MakeFolder(L"sub");
    folder.Write(L"sub\\c.txt", "c");
    folder.Write(L"sub\\d.txt", "d");

    std::vector<Entry> list;
    AddResult result;
    {
        ScopedCurrentDirectory current(folder.Path());
        ASSERT_TRUE(current.Changed());
        result = AddPaths(list, {L"a.txt", L"sub\\", L".\\sub\\..\\a.txt"});
    }

    EXPECT_EQ((Counts{3, 1, 1, 0}), CountsOf(result));
    const std::vector<std::wstring> expected = {folder / L"a.txt", folder / L"sub\\c.txt", folder / L"sub\\d.txt"};
    EXPECT_EQ(expected, Paths(list)) << Show(Paths(list));
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(folder.Path(), list[0].directory);
    // Entries from a folder given as "sub\\" get the folder without its trailing backslash.
    EXPECT_EQ(folder / L"sub", list[1].directory);
}

// "22" and "10" are both two bytes long, so every entry's size must be 2. file10 is listed first
// because it was given first. Natural order applies only to the files a folder adds, so file2
// comes after it, and file10 is then a duplicate.
TEST(AddPaths, ReadsPathsLongerThan260Characters) {
    test::TempFolder folder;
    // Each name stays below the 255 bytes that Linux allows beneath Wine.
    const std::wstring relative = std::wstring(100, L'd') + L"\\" + std::wstring(100, L'e') + L"\\" + std::wstring(100, L'f');
    const std::wstring deep = folder.MakeFolder(relative);
    ASSERT_GT(deep.size(), 300u);
    folder.Write(relative + L"\\file2.txt", "22");
    folder.Write(relative + L"\\file10.txt", "10");
    ASSERT_TRUE(test::PathExists(deep + L"\\file10.txt"));

    std::vector<Entry> list;
    const AddResult result =
        AddPaths(list, {deep + L"\\file10.txt", ForwardSlashes(deep) + L"/", deep + L"\\missing.txt"});

    // file10 given by path and file2 from the folder make 2 added. The folder is 1, file10 seen
    // again in it is 1 duplicate, and the missing file is 1 unreadable.
    EXPECT_EQ((Counts{2, 1, 1, 1}), CountsOf(result));
    const std::vector<std::wstring> expected = {deep + L"\\file10.txt", deep + L"\\file2.txt"};
    EXPECT_EQ(expected, Paths(list)) << Show(Paths(list));
    for (const Entry& entry : list) EXPECT_EQ(2u, entry.size) << test::Narrow(entry.name);
}

// Maps a free drive letter onto a folder until the object dies. Windows resolves a DefineDosDeviceW
// mapping in file paths; Wine 8 records it but does not, so there the letter is made through Wine's
// mount manager instead, the way its own configuration tool makes drives.
class ScopedDriveLetter {
public:
    // Scans P to Y, skipping each letter whose bit is set in GetLogicalDrives, where bit 0 stands
    // for A. It first tries DefineDosDeviceW. If the mapping exists but does not resolve, it is
    // removed with an exact match so only this mapping goes, and Wine's mount manager is tried
    // instead.
    explicit ScopedDriveLetter(const std::wstring& target) : target_(target) {
        const DWORD used = GetLogicalDrives();
        for (wchar_t letter = L'P'; letter <= L'Y'; ++letter) {
            if (used & (1u << (letter - L'A'))) continue;
            const std::wstring device = std::wstring(1, letter) + L":";
            if (DefineDosDeviceW(0, device.c_str(), target_.c_str())) {
                if (Resolves(device)) {
                    device_ = device;
                    return;
                }
                DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, device.c_str(), target_.c_str());
            }
            if (DefineWineDrive(letter, true)) {
                if (Resolves(device)) {
                    device_ = device;
                    viaWine_ = true;
                    return;
                }
                DefineWineDrive(letter, false);
            }
            // Only the first free letter is tried. If neither way works, device_ stays empty and
            // Device() reports that no letter could be mapped.
            return;
        }
    }
    // Removes the letter the same way it was made, using viaWine_ to tell which.
    ~ScopedDriveLetter() {
        if (device_.empty()) return;
        if (viaWine_) {
            DefineWineDrive(device_[0], false);
        } else {
            DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, device_.c_str(), target_.c_str());
        }
    }
    ScopedDriveLetter(const ScopedDriveLetter&) = delete;
    ScopedDriveLetter& operator=(const ScopedDriveLetter&) = delete;
    // "P:" and the like, or empty when no letter could be mapped.
    const std::wstring& Device() const { return device_; }

private:
    // A letter counts as mapped only if its root, with a backslash, has readable attributes.
    static bool Resolves(const std::wstring& device) {
        return GetFileAttributesW((device + L"\\").c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // Wine's mount manager request that creates (or, without a mount point, removes) a drive letter.
    struct WineUnixDrive {
        ULONG size;
        ULONG type;
        ULONG fsType;
        DWORD serial;
        ULONGLONG unixDevice;
        WCHAR letter;
        USHORT mountPointOffset;
        USHORT deviceOffset;
        USHORT labelOffset;
    };

    // Without wine_get_unix_file_name in kernel32 this returns false at once. To create a drive,
    // it converts target_ to a Unix path and frees that buffer from the process heap. The request
    // is this header followed by the path; to remove a drive, the header alone is sent with
    // DRIVE_NO_ROOT_DIR and no mount point.
    bool DefineWineDrive(wchar_t letter, bool create) const {
        using UnixNameFunction = char*(CDECL*)(LPCWSTR);
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        const FARPROC found = kernel ? GetProcAddress(kernel, "wine_get_unix_file_name") : nullptr;
        if (found == nullptr) return false;  // not running under Wine
        std::string unixPath;
        if (create) {
            char* name = reinterpret_cast<UnixNameFunction>(reinterpret_cast<void*>(found))(target_.c_str());
            if (name == nullptr) return false;
            unixPath = name;
            HeapFree(GetProcessHeap(), 0, name);
        }
        // The zero-filled buffer supplies the path's terminating NUL. For a six-character path the
        // request is the header's size plus 7.
        std::vector<char> request(sizeof(WineUnixDrive) + (create ? unixPath.size() + 1 : 0), '\0');
        WineUnixDrive drive{};
        drive.size = static_cast<ULONG>(request.size());
        drive.type = create ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
        // The letter is lower-cased before it goes into the request.
        drive.letter = static_cast<WCHAR>(std::towlower(letter));
        if (create) {
            drive.mountPointOffset = sizeof(WineUnixDrive);
            std::copy(unixPath.begin(), unixPath.end(), request.begin() + sizeof(WineUnixDrive));
        }
        // The header is copied in last. It occupies only the first sizeof(WineUnixDrive) bytes, so
        // it cannot overwrite the path already copied after it.
        std::memcpy(request.data(), &drive, sizeof drive);

        const HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (manager == INVALID_HANDLE_VALUE) return false;
        constexpr DWORD kDefineUnixDrive = CTL_CODE(0x6D, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
        DWORD returned = 0;
        // The request is input only, so no output buffer is passed.
        const BOOL ok = DeviceIoControl(manager, kDefineUnixDrive, request.data(), static_cast<DWORD>(request.size()),
                                        nullptr, 0, &returned, nullptr);
        // The handle is closed whether or not the request succeeded.
        CloseHandle(manager);
        return ok != FALSE;
    }

    std::wstring target_;
    std::wstring device_;
    bool viaWine_ = false;
};

// Skips rather than fails when either letter cannot be mapped, or when a file cannot be seen
// through the mapped letter. "root" is declared outside the block so the final check can run after
// both letters are removed.
TEST(AddPaths, ListsADriveRootAsAFolder) {
    test::TempFolder folder;
    folder.Write(L"x10.txt", "x");
    folder.Write(L"x9.txt", "x");
    folder.MakeFolder(L"sub");
    test::TempFolder emptyFolder;

    std::wstring root, emptyRoot;
    {
        ScopedDriveLetter drive(folder.Path());
        ScopedDriveLetter emptyDrive(emptyFolder.Path());
        if (drive.Device().empty() || emptyDrive.Device().empty() ||
            GetFileAttributesW((drive.Device() + L"\\x9.txt").c_str()) == INVALID_FILE_ATTRIBUTES) {
            GTEST_SKIP() << "no drive letter could be mapped to a temporary folder here";
        }
        root = drive.Device() + L"\\";
        emptyRoot = emptyDrive.Device() + L"\\";

        std::vector<Entry> list;
        const AddResult result =
            AddPaths(list, {root, drive.Device(), ForwardSlashes(root) + L"x9.txt", emptyRoot});

        // The root adds x9 and x10, and "sub" is not added. "P:" without a backslash lists the
        // same files again as 2 duplicates, and "P:/x9.txt" is a third. The empty root counts as a
        // folder rather than as unreadable, which makes 3 folders.
        EXPECT_EQ((Counts{2, 3, 3, 0}), CountsOf(result));
        const std::vector<std::wstring> expected = {root + L"x9.txt", root + L"x10.txt"};
        EXPECT_EQ(expected, Paths(list)) << Show(Paths(list));
        for (const Entry& entry : list) EXPECT_EQ(root, entry.directory) << test::Narrow(entry.name);

        std::vector<Entry> single;
        EXPECT_EQ((Counts{1, 0, 0, 0}), CountsOf(AddPaths(single, {root + L"x10.txt"})));
        ASSERT_EQ(1u, single.size());
        // The directory of a file at a drive root is "P:\" with its backslash, not the bare "P:".
        EXPECT_EQ(root, single[0].directory) << "a file in a root keeps the root's backslash";
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(root.c_str())) << "the drive letter was not removed";
}

// ---- Conditions that real folders cannot produce on demand, through the OS seam ----

DWORD g_findError = 0;
// Listings opened minus listings closed. The test resets it, since the value would otherwise carry
// over from other tests.
int g_openFinds = 0;

// Simulates a listing that cannot start, failing with whatever error g_findError holds.
HANDLE WINAPI FailingFindFirstFile(LPCWSTR, LPWIN32_FIND_DATAW) {
    SetLastError(g_findError);
    return INVALID_HANDLE_VALUE;
}

// Counts only a successful open, because an invalid handle is never passed to FindClose.
HANDLE WINAPI CountingFindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    const HANDLE find = Win32OsTable().findFirstFile(pattern, data);
    if (find != INVALID_HANDLE_VALUE) ++g_openFinds;
    return find;
}

BOOL WINAPI CountingFindClose(HANDLE find) {
    --g_openFinds;
    return Win32OsTable().findClose(find);
}

// Only the first-find error is faked; the folder is still seen as a folder through the real
// attributes call. Access denied and path not found count the folder as unreadable. File not found
// and no more files count it as a folder with nothing in it.
TEST(AddPaths, CountsAFolderThatCannotBeListedAsUnreadable) {
    test::TempFolder folder;
    folder.Write(L"a.txt", "a");
    OsTable table = Win32OsTable();
    table.findFirstFile = FailingFindFirstFile;
    const ScopedOsTable scope(table);

    struct Case { DWORD error; Counts expected; };
    const Case cases[] = {
        {ERROR_ACCESS_DENIED, {0, 0, 0, 1}},
        {ERROR_PATH_NOT_FOUND, {0, 0, 0, 1}},
        {ERROR_FILE_NOT_FOUND, {0, 1, 0, 0}},  // a drive root with nothing on it
        {ERROR_NO_MORE_FILES, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        g_findError = c.error;
        std::vector<Entry> list;
        EXPECT_EQ(c.expected, CountsOf(AddPaths(list, {folder.Path()}))) << "error " << c.error;
        EXPECT_TRUE(list.empty()) << "error " << c.error;
    }
}

int g_nextCallsBeforeFailure = 0;

// With g_nextCallsBeforeFailure set to 2, the counter goes 2→1 and 1→0 through two real calls. The
// third call sees 0, fails with ERROR_NETNAME_DELETED instead of ERROR_NO_MORE_FILES, and leaves
// the counter at -1.
BOOL WINAPI BreakingFindNextFile(HANDLE find, LPWIN32_FIND_DATAW data) {
    if (g_nextCallsBeforeFailure-- > 0) return Win32OsTable().findNextFile(find, data);
    SetLastError(ERROR_NETNAME_DELETED);
    return FALSE;
}

// The folder counts as unreadable, not as a folder, and none of its partly read files is kept.
// That is why single.txt, given next, is added rather than counted as a duplicate.
TEST(AddPaths, AddsNothingFromAFolderWhoseListingBreaksOff) {
    test::TempFolder folder;
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt", L"d.txt"}) folder.Write(name, "x");
    folder.Write(L"single.txt", "x");
    OsTable table = Win32OsTable();
    table.findNextFile = BreakingFindNextFile;
    const ScopedOsTable scope(table);

    g_nextCallsBeforeFailure = 2;
    std::vector<Entry> list;
    EXPECT_EQ((Counts{1, 0, 0, 1}), CountsOf(AddPaths(list, {folder.Path(), folder / L"single.txt"})))
        << "a partly read folder must not pass for a read one";
    EXPECT_EQ(std::vector<std::wstring>{folder / L"single.txt"}, Paths(list));
}

// Lists the empty folder and lists "one" twice, the second time giving the duplicate. The count
// must come back to zero, so every successful open, including the empty and the repeated folder,
// was matched by a close.
TEST(AddPaths, ClosesEveryFolderListing) {
    test::TempFolder folder;
    folder.MakeFolder(L"one");
    folder.Write(L"one\\a.txt", "a");
    folder.MakeFolder(L"two");
    OsTable table = Win32OsTable();
    table.findFirstFile = CountingFindFirstFile;
    table.findClose = CountingFindClose;
    const ScopedOsTable scope(table);

    g_openFinds = 0;
    std::vector<Entry> list;
    EXPECT_EQ((Counts{1, 3, 1, 0}), CountsOf(AddPaths(list, {folder / L"one", folder / L"two", folder / L"one"})));
    EXPECT_EQ(0, g_openFinds) << "search handles left open";
}

// Files of several gigabytes and far-off dates, without writing them: the seam reports them so.
constexpr DWORD kHighSize = 3;
// FILETIME holds the low half first. Joined, these halves give 0x0123456789ABCDEF, which is
// checked below, so nothing above bit 31 may be dropped.
constexpr FILETIME kLateTime = {0x89ABCDEFu, 0x01234567u};

// Only files are changed. Their size becomes 3 << 32 plus the real low part, and directories stay
// as they are.
void Enlarge(WIN32_FIND_DATAW* data) {
    if ((data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) data->nFileSizeHigh = kHighSize;
}

// Changes both size and time for files looked up by path. The find hooks change only the size, so
// the time is checked only for the file given by its path.
BOOL WINAPI EnlargingGetFileAttributesEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data) {
    const BOOL ok = Win32OsTable().getFileAttributesEx(path, level, data);
    auto* attributes = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(data);
    if (ok && (attributes->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        attributes->nFileSizeHigh = kHighSize;
        attributes->ftLastWriteTime = kLateTime;
    }
    return ok;
}

HANDLE WINAPI EnlargingFindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    const HANDLE find = Win32OsTable().findFirstFile(pattern, data);
    if (find != INVALID_HANDLE_VALUE) Enlarge(data);
    return find;
}

BOOL WINAPI EnlargingFindNextFile(HANDLE find, LPWIN32_FIND_DATAW data) {
    const BOOL ok = Win32OsTable().findNextFile(find, data);
    if (ok) Enlarge(data);
    return ok;
}

// single.bin has 7 bytes, so 3 × 4294967296 + 7 = 12884901895. five.bin has 5 bytes, giving
// 12884901893. Keeping these values shows that the high 32 bits of the size survive both routes.
TEST(AddPaths, KeepsAllSixtyFourBitsOfSizesAndTimes) {
    test::TempFolder folder;
    folder.Write(L"single.bin", "1234567");
    folder.MakeFolder(L"inside");
    folder.Write(L"inside\\five.bin", "12345");
    OsTable table = Win32OsTable();
    table.getFileAttributesEx = EnlargingGetFileAttributesEx;
    table.findFirstFile = EnlargingFindFirstFile;
    table.findNextFile = EnlargingFindNextFile;
    const ScopedOsTable scope(table);

    std::vector<Entry> list;
    EXPECT_EQ((Counts{2, 1, 0, 0}), CountsOf(AddPaths(list, {folder / L"single.bin", folder / L"inside"})));
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ((std::uint64_t{kHighSize} << 32) + 7, list[0].size) << "a file given by its path";
    EXPECT_EQ(0x0123456789ABCDEFull, list[0].modified) << "a file given by its path";
    EXPECT_EQ((std::uint64_t{kHighSize} << 32) + 5, list[1].size) << "a file found in a folder";
}

// Returns 0, the failure value of GetFullPathNameW, so a relative path cannot be made absolute.
DWORD WINAPI UnresolvingGetFullPathName(LPCWSTR, DWORD, LPWSTR, LPWSTR*) { return 0; }

// a.txt exists in the current folder, yet AddPaths counts it as unreadable instead of listing an
// entry with no known directory.
TEST(AddPaths, NeverListsAFileWithoutItsFolder) {
    test::TempFolder folder;
    folder.Write(L"a.txt", "a");
    ScopedCurrentDirectory current(folder.Path());
    ASSERT_TRUE(current.Changed());
    OsTable table = Win32OsTable();
    table.getFullPathName = UnresolvingGetFullPathName;  // the relative path stays relative
    const ScopedOsTable scope(table);

    std::vector<Entry> list;
    EXPECT_EQ((Counts{0, 0, 0, 1}), CountsOf(AddPaths(list, {L"a.txt"})));
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace dezorur
