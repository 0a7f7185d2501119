// The undo folder: where it is, listing logs newest first, and pruning old logs.
#include "DezorurInternal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace dezorur {
namespace {

const std::wstring kBelowAppData = L"\\Tamberly\\VizaVaduziz\\undo";

std::vector<std::wstring> NamesOf(const std::vector<std::wstring>& paths, const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (const std::wstring& path : paths) {
        EXPECT_EQ(0u, path.rfind(folder + L"\\", 0)) << test::Narrow(path);
        names.push_back(path.substr(folder.size() + 1));
    }
    return names;
}

TEST(DefaultUndoDirectory, LiesBelowAppDataOrIsEmpty) {
    struct Case {
        std::optional<std::wstring> appData;
        std::wstring expected;
    };
    const Case cases[] = {
        {std::nullopt, L""},
        {L"", L""},
        {L"C:\\Users\\Ann\\AppData\\Roaming", L"C:\\Users\\Ann\\AppData\\Roaming" + kBelowAppData},
        {L"C:\\Users\\Ann\\AppData\\Roaming\\", L"C:\\Users\\Ann\\AppData\\Roaming" + kBelowAppData},
        {L"C:\\Users\\Ann\\AppData\\Roaming\\/\\", L"C:\\Users\\Ann\\AppData\\Roaming" + kBelowAppData},
        {L"C:\\", L"C:" + kBelowAppData},
        {L"\\\\server\\profiles\\ann", L"\\\\server\\profiles\\ann" + kBelowAppData},
    };
    for (const Case& c : cases) {
        test::ScopedEnvironmentVariable appData(L"APPDATA", c.appData);
        EXPECT_EQ(c.expected, DefaultUndoDirectory()) << test::Narrow(c.appData.value_or(L"<unset>"));
    }
}

TEST(DefaultUndoDirectory, DoesNotCreateTheFolder) {
    test::TempFolder root;
    test::ScopedEnvironmentVariable appData(L"APPDATA", root.Path());
    EXPECT_EQ(root.Path() + kBelowAppData, DefaultUndoDirectory());
    EXPECT_TRUE(root.Names().empty());
}

// The variable grows between asking for its size and reading it: no half value is used.
int g_environmentCalls = 0;
DWORD WINAPI GrowingEnvironmentVariable(LPCWSTR, LPWSTR buffer, DWORD size) {
    ++g_environmentCalls;
    if (buffer == nullptr || size == 0) return 5;  // "C:\x" and its NUL
    return 40;                                     // now longer than the buffer
}

TEST(DefaultUndoDirectory, AVariableThatChangesMeanwhileGivesNoFolder) {
    OsTable table = Win32OsTable();
    table.getEnvironmentVariable = GrowingEnvironmentVariable;
    ScopedOsTable growing(table);
    g_environmentCalls = 0;
    EXPECT_EQ(L"", DefaultUndoDirectory());
    EXPECT_EQ(2, g_environmentCalls);
}

class UndoFolderTest : public ::testing::Test {
protected:
    test::TempFolder folder;
};

TEST_F(UndoFolderTest, ListsLogsNewestFirstAndOnlyLogs) {
    for (const wchar_t* name : {L"undo_20240305_140709.txt", L"undo_20240305_140709_2.txt",
                                L"undo_20240305_140709_9.txt", L"undo_20240305_140709_10.txt",
                                L"undo_20240306_090000.txt", L"Undo_20240305_150000.txt", L"UNDO_20240101_000000.TXT",
                                L"undo_.txt", L"notes.txt", L"undo.txt", L"undo_20240307_000000.log",
                                L"redo_20240308_000000.txt"}) {
        ASSERT_TRUE(test::WriteBytes(folder / name, "x"));
    }
    folder.MakeFolder(L"undo_20991231_235959.txt");  // a folder named like a log

    EXPECT_EQ((std::vector<std::wstring>{
                  L"undo_20240306_090000.txt",
                  L"Undo_20240305_150000.txt",
                  L"undo_20240305_140709_9.txt",  // the digit 9 sorts after the 1 of _10
                  L"undo_20240305_140709_2.txt",
                  L"undo_20240305_140709_10.txt",
                  L"undo_20240305_140709.txt",  // a suffixed log of the same second is newer
                  L"UNDO_20240101_000000.TXT",
                  L"undo_.txt",
              }),
              NamesOf(ListUndoLogs(folder.Path()), folder.Path()));
}

TEST_F(UndoFolderTest, ListingWorksWithAFolderEndingInASeparatorAndWithLongPaths) {
    ASSERT_TRUE(test::WriteBytes(folder / L"undo_20240305_140709.txt", "x"));
    EXPECT_EQ((std::vector<std::wstring>{folder.Path() + L"\\undo_20240305_140709.txt"}),
              ListUndoLogs(folder.Path() + L"\\"));

    std::wstring deep = folder.Path();
    while (deep.size() < 300) deep += L"\\" + std::wstring(50, L'd');
    ASSERT_TRUE(test::MakeFolders(deep));
    ASSERT_TRUE(test::WriteBytes(deep + L"\\undo_20240305_140709.txt", "x"));
    ASSERT_TRUE(test::WriteBytes(deep + L"\\undo_20240306_140709.txt", "x"));
    EXPECT_EQ((std::vector<std::wstring>{L"undo_20240306_140709.txt", L"undo_20240305_140709.txt"}),
              NamesOf(ListUndoLogs(deep), deep));
    PruneUndoLogs(deep, 1);
    EXPECT_EQ((std::vector<std::wstring>{L"undo_20240306_140709.txt"}), NamesOf(ListUndoLogs(deep), deep));
}

TEST_F(UndoFolderTest, MissingOrEmptyFoldersListNothingAndAreNotCreated) {
    EXPECT_TRUE(ListUndoLogs(L"").empty());
    EXPECT_TRUE(ListUndoLogs(folder.Path()).empty());
    EXPECT_TRUE(ListUndoLogs(folder / L"missing\\undo").empty());
    PruneUndoLogs(folder / L"missing\\undo", 0);
    PruneUndoLogs(L"", 0);
    EXPECT_TRUE(folder.Names().empty());
}

std::wstring LogName(int index) {  // one log per minute, in order of age
    return L"undo_20240305_14" + std::wstring(index < 10 ? L"0" : L"") + std::to_wstring(index) + L"00.txt";
}

TEST_F(UndoFolderTest, PruningKeepsTheNewestLogs) {
    struct Case {
        int logs;
        std::size_t keep;
        int kept;
    };
    const Case cases[] = {{25, 20, 20}, {3, 20, 3}, {20, 20, 20}, {5, 0, 0}, {5, 1, 1}};
    for (const Case& c : cases) {
        test::TempFolder undo;
        for (int i = 0; i < c.logs; ++i) ASSERT_TRUE(test::WriteBytes(undo / LogName(i), "x"));
        ASSERT_TRUE(test::WriteBytes(undo / L"notes.txt", "not a log"));

        PruneUndoLogs(undo.Path(), c.keep);

        std::vector<std::wstring> expected = {L"notes.txt"};  // other files are never pruned
        for (int i = c.logs - c.kept; i < c.logs; ++i) expected.push_back(LogName(i));
        EXPECT_EQ(expected, undo.Names()) << c.logs << " logs, keep " << c.keep;
    }
}

// One log cannot be deleted: it stays, and the others are still pruned.
BOOL WINAPI DeleteRefusesLog3(LPCWSTR path) {
    const std::wstring text = path;
    const std::wstring refused = LogName(3);
    if (text.size() >= refused.size() && text.compare(text.size() - refused.size(), refused.size(), refused) == 0) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    return Win32OsTable().deleteFile(path);
}

TEST_F(UndoFolderTest, AFailedDeletionDoesNotStopPruning) {
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(test::WriteBytes(folder / LogName(i), "x"));
    OsTable table = Win32OsTable();
    table.deleteFile = DeleteRefusesLog3;
    {
        ScopedOsTable refusing(table);
        PruneUndoLogs(folder.Path(), 2);
    }
    EXPECT_EQ((std::vector<std::wstring>{LogName(3), LogName(6), LogName(7)}), folder.Names());
}

// A listing that stops with an error after `g_namesBeforeBreak` further names, as a redirected folder
// on a server that goes away would; the names it did not reach may include the newest log.
int g_namesBeforeBreak = 0;
DWORD g_breakError = ERROR_NETNAME_DELETED;
BOOL WINAPI BreakingFindNext(HANDLE find, LPWIN32_FIND_DATAW data) {
    if (g_namesBeforeBreak-- <= 0) {
        SetLastError(g_breakError);
        return FALSE;
    }
    return Win32OsTable().findNextFile(find, data);
}

TEST_F(UndoFolderTest, AListingThatBreaksOffIsNotTrustedAndPrunesNothing) {
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(test::WriteBytes(folder / LogName(i), "x"));
    const std::vector<std::wstring> all = folder.Names();
    struct Case { const char* what; int namesBeforeBreak; DWORD error; };
    const Case cases[] = {{"at once, network name gone", 0, ERROR_NETNAME_DELETED},
                          {"after three names, access denied", 3, ERROR_ACCESS_DENIED},
                          {"before the last name, not enough memory", 6, ERROR_NOT_ENOUGH_MEMORY},
                          {"with ERROR_FILE_NOT_FOUND rather than the end of the list", 2, ERROR_FILE_NOT_FOUND}};
    OsTable table = Win32OsTable();
    table.findNextFile = BreakingFindNext;
    for (const Case& c : cases) {
        {
            ScopedOsTable breaking(table);
            g_namesBeforeBreak = c.namesBeforeBreak;
            g_breakError = c.error;
            EXPECT_TRUE(ListUndoLogs(folder.Path()).empty()) << c.what;
            g_namesBeforeBreak = c.namesBeforeBreak;
            PruneUndoLogs(folder.Path(), 2);
        }
        EXPECT_EQ(all, folder.Names()) << c.what;
    }
    // The same folder read to the end is pruned as usual.
    PruneUndoLogs(folder.Path(), 2);
    EXPECT_EQ((std::vector<std::wstring>{LogName(6), LogName(7)}), folder.Names());
}

TEST_F(UndoFolderTest, SavedLogsAreListedNewestFirstInTheDefaultFolder) {
    test::ScopedEnvironmentVariable appData(L"APPDATA", folder.Path() + L"\\");
    const std::wstring undoFolder = DefaultUndoDirectory();
    ASSERT_EQ(folder.Path() + kBelowAppData, undoFolder);
    std::vector<std::wstring> saved;
    for (int i = 0; i < 3; ++i) {
        std::wstring outPath, error;
        ASSERT_TRUE(SaveUndoLog(undoFolder, {{L"C:\\a", L"x", L"y"}}, outPath, &error)) << test::Narrow(error);
        saved.push_back(outPath);
    }
    const std::vector<std::wstring> listed = ListUndoLogs(undoFolder);
    ASSERT_EQ(3u, listed.size());
    EXPECT_EQ(saved.back(), listed.front());  // the last written log is the one to undo first
    UndoLog log;
    EXPECT_TRUE(LoadUndoLog(listed.front(), log, nullptr));
}

}  // namespace
}  // namespace dezorur
