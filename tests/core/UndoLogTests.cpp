// Undo log files: exact bytes, file names, write failures, the reader's tolerances and refusals,
// the size limit, and a seeded mutation run of the reader.
#include "DezorurInternal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

namespace dezorur {
namespace {

const std::wstring kNotALog = L"This file is not a Tamberly File Dezorur undo log.";
const std::wstring kTooLarge = L"The file is too large to be an undo log.";

// ---- Helpers ----

// UTF-16LE bytes of `text` (no byte order mark is added).
std::string Utf16Bytes(const std::wstring& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (wchar_t unit : text) {
        bytes += static_cast<char>(static_cast<unsigned>(unit) & 0xFF);
        bytes += static_cast<char>((static_cast<unsigned>(unit) >> 8) & 0xFF);
    }
    return bytes;
}

// A log file's bytes: the byte order mark, then `text` as UTF-16LE.
std::string LogBytes(const std::wstring& text) { return "\xFF\xFE" + Utf16Bytes(text); }

const std::wstring kHeader = std::wstring(kUndoHeader) + L"\t2024-03-05 14:07:09";

// Records shown one per line, so that a failed comparison prints readable values.
std::vector<std::wstring> Show(const std::vector<UndoRecord>& records) {
    std::vector<std::wstring> lines;
    for (const UndoRecord& r : records) lines.push_back(r.directory + L" | " + r.oldName + L" | " + r.newName);
    return lines;
}

// The clock reads 5 March 2024 14:07:09.456 while one of these tables is installed.
void WINAPI FixedLocalTime(LPSYSTEMTIME time) {
    *time = SYSTEMTIME{};
    time->wYear = 2024;
    time->wMonth = 3;
    time->wDay = 5;
    time->wDayOfWeek = 2;
    time->wHour = 14;
    time->wMinute = 7;
    time->wSecond = 9;
    time->wMilliseconds = 456;
}

OsTable FixedClockTable() {
    OsTable table = Win32OsTable();
    table.getLocalTime = FixedLocalTime;
    return table;
}

struct LoadOutcome {
    bool ok = false;
    UndoLog log;
    std::wstring error;
};

LoadOutcome Load(const std::wstring& path) {
    LoadOutcome outcome;
    outcome.log.path = L"stale";
    outcome.log.createdAt = L"stale";
    outcome.log.records.push_back({L"stale", L"stale", L"stale"});
    outcome.error = L"stale";
    outcome.ok = LoadUndoLog(path, outcome.log, &outcome.error);
    return outcome;
}

// A failed read leaves the log empty and gives exactly one message.
void ExpectRefused(const LoadOutcome& outcome, const std::wstring& message, const std::string& what) {
    EXPECT_FALSE(outcome.ok) << what;
    EXPECT_EQ(message, outcome.error) << what;
    EXPECT_EQ(L"", outcome.log.path) << what;
    EXPECT_EQ(L"", outcome.log.createdAt) << what;
    EXPECT_TRUE(outcome.log.records.empty()) << what;
}

std::wstring Damaged(int line) { return L"Line " + std::to_wstring(line) + L" of the undo log is damaged."; }

class UndoLogTest : public ::testing::Test {
protected:
    test::TempFolder folder;
};

// ---- Writer ----

TEST_F(UndoLogTest, WritesExactlyTheHeaderAndOneLinePerRecord) {
    ScopedOsTable clock(FixedClockTable());
    const std::vector<UndoRecord> records = {{L"C:\\Photos", L"IMG_0001.jpg", L"holiday_1.jpg"},
                                             {L"D:\\\u00c4rger", L"a b.txt", L"\u6587\u4ef6.txt"}};
    std::wstring outPath, error = L"stale";
    ASSERT_TRUE(SaveUndoLog(folder.Path(), records, outPath, &error)) << test::Narrow(error);
    EXPECT_EQ(L"", error);
    EXPECT_EQ(folder / L"undo_20240305_140709.txt", outPath);

    const std::wstring expected = std::wstring(kUndoHeader) + L"\t2024-03-05 14:07:09\r\n" +
                                  L"C:\\Photos\tIMG_0001.jpg\tholiday_1.jpg\r\n" +
                                  L"D:\\\u00c4rger\ta b.txt\t\u6587\u4ef6.txt\r\n";
    EXPECT_EQ(LogBytes(expected), test::ReadBytes(outPath).value_or("<missing>"));
}

TEST_F(UndoLogTest, EmptyRecordsWriteAHeaderOnlyLogThatReadsBack) {
    ScopedOsTable clock(FixedClockTable());
    std::wstring outPath;
    ASSERT_TRUE(SaveUndoLog(folder.Path(), {}, outPath, nullptr));
    EXPECT_EQ(LogBytes(kHeader + L"\r\n"), test::ReadBytes(outPath).value_or("<missing>"));

    const LoadOutcome loaded = Load(outPath);
    ASSERT_TRUE(loaded.ok) << test::Narrow(loaded.error);
    EXPECT_EQ(L"", loaded.error);
    EXPECT_EQ(outPath, loaded.log.path);
    EXPECT_EQ(L"2024-03-05 14:07:09", loaded.log.createdAt);
    EXPECT_TRUE(loaded.log.records.empty());
}

TEST_F(UndoLogTest, RoundTripKeepsEveryRecordAndTheStamp) {
    // The real clock this time: the header stamp must match the name the file got.
    const std::wstring undoFolder = folder / L"Tamberly\\VizaVaduziz\\undo";  // created on the way
    std::vector<UndoRecord> records;
    for (int i = 0; i < 300; ++i) {
        records.push_back({L"C:\\Folder " + std::to_wstring(i % 7), L"old name " + std::to_wstring(i) + L".jpg",
                           L"new_" + std::to_wstring(i) + L".jpg"});
    }
    records.push_back({L"\\\\server\\share\\x", L".profile", L"\u00e9t\u00e9 \U0001F600.txt"});
    std::wstring outPath, error;
    ASSERT_TRUE(SaveUndoLog(undoFolder, records, outPath, &error)) << test::Narrow(error);

    const LoadOutcome loaded = Load(outPath);
    ASSERT_TRUE(loaded.ok) << test::Narrow(loaded.error);
    EXPECT_EQ(Show(records), Show(loaded.log.records));
    EXPECT_EQ(outPath, loaded.log.path);

    // undo_YYYYMMDD_HHMMSS.txt and YYYY-MM-DD HH:MM:SS carry the same reading of the clock.
    const std::wstring& stamp = loaded.log.createdAt;
    ASSERT_EQ(19u, stamp.size()) << test::Narrow(stamp);
    const std::wstring expectedName = L"undo_" + stamp.substr(0, 4) + stamp.substr(5, 2) + stamp.substr(8, 2) + L"_" +
                                      stamp.substr(11, 2) + stamp.substr(14, 2) + stamp.substr(17, 2) + L".txt";
    EXPECT_EQ(JoinPath(undoFolder, expectedName), outPath);
}

TEST_F(UndoLogTest, LogsOfTheSameSecondGetNumberedNamesUpTo999) {
    ScopedOsTable clock(FixedClockTable());
    const std::vector<UndoRecord> records = {{L"C:\\a", L"x", L"y"}};
    std::wstring first, second, third;
    ASSERT_TRUE(SaveUndoLog(folder.Path(), records, first, nullptr));
    ASSERT_TRUE(SaveUndoLog(folder.Path(), records, second, nullptr));
    ASSERT_TRUE(SaveUndoLog(folder.Path(), records, third, nullptr));
    EXPECT_EQ(folder / L"undo_20240305_140709.txt", first);
    EXPECT_EQ(folder / L"undo_20240305_140709_2.txt", second);
    EXPECT_EQ(folder / L"undo_20240305_140709_3.txt", third);

    // Fill every name up to _998: the last free suffix, _999, is still used.
    for (int n = 4; n <= 998; ++n) {
        ASSERT_TRUE(test::WriteBytes(folder / (L"undo_20240305_140709_" + std::to_wstring(n) + L".txt"), "keep"));
    }
    std::wstring last;
    ASSERT_TRUE(SaveUndoLog(folder.Path(), records, last, nullptr));
    EXPECT_EQ(folder / L"undo_20240305_140709_999.txt", last);

    // All 999 names taken: refused, nothing created and nothing overwritten.
    std::wstring refusedPath = L"stale", error;
    EXPECT_FALSE(SaveUndoLog(folder.Path(), records, refusedPath, &error));
    EXPECT_EQ(L"Too many undo logs carry this timestamp.", error);
    EXPECT_EQ(L"", refusedPath);
    const auto files = folder.Files();
    EXPECT_EQ(999u, files.size());
    EXPECT_EQ(0u, files.count(L"undo_20240305_140709_1000.txt"));
    EXPECT_EQ("keep", files.at(L"undo_20240305_140709_500.txt"));
}

// Some file systems report a taken name as ERROR_ALREADY_EXISTS rather than ERROR_FILE_EXISTS.
HANDLE WINAPI PlainNameAlreadyExists(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                     DWORD disposition, DWORD attributes, HANDLE templateFile) {
    const std::wstring text = path;
    if (text.size() >= 24 && text.compare(text.size() - 24, 24, L"undo_20240305_140709.txt") == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    return Win32OsTable().createFile(path, access, share, security, disposition, attributes, templateFile);
}

TEST_F(UndoLogTest, ANameReportedAsAlreadyExistingIsSkipped) {
    OsTable table = FixedClockTable();
    table.createFile = PlainNameAlreadyExists;
    ScopedOsTable taken(table);
    std::wstring outPath, error;
    ASSERT_TRUE(SaveUndoLog(folder.Path(), {{L"C:\a", L"x", L"y"}}, outPath, &error)) << test::Narrow(error);
    EXPECT_EQ(folder / L"undo_20240305_140709_2.txt", outPath);
}

// Write failures: the half-made file is deleted and the reason is given.
BOOL WINAPI WriteHalf(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
    return Win32OsTable().writeFile(file, data, bytes / 2, written, overlapped);
}
BOOL WINAPI WriteFailsDiskFull(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
    if (written) *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}
HANDLE WINAPI CreateFailsAccessDenied(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}
// The bytes were taken but could not be made durable (a removable disk pulled out, say).
BOOL WINAPI FlushFailsDeviceRemoved(HANDLE) {
    SetLastError(ERROR_DEV_NOT_EXIST);
    return FALSE;
}

TEST_F(UndoLogTest, FailedWritesLeaveNoFileBehind) {
    struct Case {
        const char* what;
        decltype(OsTable::writeFile) writeFile;
        decltype(OsTable::createFile) createFile;
        decltype(OsTable::flushFileBuffers) flushFileBuffers;
        std::wstring message;
    };
    const Case cases[] = {
        {"short write", WriteHalf, nullptr, nullptr, L"The undo log was written only partly."},
        {"failed write", WriteFailsDiskFull, nullptr, nullptr, DescribeError(ERROR_DISK_FULL)},
        {"failed create", nullptr, CreateFailsAccessDenied, nullptr, DescribeError(ERROR_ACCESS_DENIED)},
        {"failed flush", nullptr, nullptr, FlushFailsDeviceRemoved, DescribeError(ERROR_DEV_NOT_EXIST)},
    };
    for (const Case& c : cases) {
        OsTable table = FixedClockTable();
        if (c.writeFile) table.writeFile = c.writeFile;
        if (c.createFile) table.createFile = c.createFile;
        if (c.flushFileBuffers) table.flushFileBuffers = c.flushFileBuffers;
        ScopedOsTable failing(table);
        std::wstring outPath = L"stale", error;
        EXPECT_FALSE(SaveUndoLog(folder.Path(), {{L"C:\\a", L"x.txt", L"y.txt"}}, outPath, &error)) << c.what;
        EXPECT_EQ(c.message, error) << c.what;
        EXPECT_EQ(L"", outPath) << c.what;
        EXPECT_TRUE(folder.Names().empty()) << c.what;
    }
}

// Undo Last takes the log with the newest name first. A clock set back (summer time ending, a clock
// reset after a power cut) must not give a new log a name that sorts before the last one.
TEST_F(UndoLogTest, ANewLogNeverSortsBeforeTheNewestOne) {
    struct Case {
        const char* what;
        std::vector<std::wstring> existing;
        std::wstring expected;
    };
    const Case cases[] = {
        {"clock an hour behind the newest log", {L"undo_20240305_150709.txt"}, L"undo_20240305_150710.txt"},
        {"clock behind a log at the end of a year", {L"undo_20241231_235959_2.txt"}, L"undo_20250101_000000.txt"},
        {"clock behind a log on 28 February of a leap year", {L"undo_20280228_235959.txt"}, L"undo_20280229_000000.txt"},
        {"clock behind a log at the end of April", {L"undo_20240430_235959.txt"}, L"undo_20240501_000000.txt"},
        {"same second, the plain name undone earlier", {L"undo_20240305_140709_2.txt"}, L"undo_20240305_140709_3.txt"},
        {"clock ahead of every log", {L"undo_20240305_140708.txt"}, L"undo_20240305_140709.txt"},
        {"a newest name without a time does not hold the clock back", {L"undo_notes.txt", L"undo_20240305_150000.txt"},
         L"undo_20240305_150001.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder logs;
        for (const std::wstring& name : c.existing) ASSERT_TRUE(test::WriteBytes(logs / name, "older"));
        ScopedOsTable clock(FixedClockTable());
        std::wstring path, error;
        ASSERT_TRUE(SaveUndoLog(logs.Path(), {{L"C:\\a", L"x", L"y"}}, path, &error)) << test::Narrow(error);
        EXPECT_EQ(logs / c.expected, path);
        UndoLog log;
        ASSERT_TRUE(LoadUndoLog(path, log, nullptr));
        // The stamp inside agrees with the name.
        const std::wstring stamp = c.expected.substr(5, 4) + L"-" + c.expected.substr(9, 2) + L"-" + c.expected.substr(11, 2) +
                                   L" " + c.expected.substr(14, 2) + L":" + c.expected.substr(16, 2) + L":" +
                                   c.expected.substr(18, 2);
        EXPECT_EQ(stamp, log.createdAt);
    }
}

TEST_F(UndoLogTest, NoFolderOrAFolderThatCannotBeMadeIsRefused) {
    std::wstring outPath = L"stale", error;
    EXPECT_FALSE(SaveUndoLog(L"", {}, outPath, &error));
    EXPECT_EQ(L"No undo folder was given.", error);
    EXPECT_EQ(L"", outPath);

    ASSERT_TRUE(test::WriteBytes(folder / L"taken", "a file"));
    outPath = L"stale";
    EXPECT_FALSE(SaveUndoLog(folder / L"taken", {}, outPath, &error));
    EXPECT_EQ(L"The undo folder could not be created.", error);
    EXPECT_EQ(L"", outPath);
    EXPECT_FALSE(SaveUndoLog(folder / L"taken\\below", {}, outPath, nullptr));
    EXPECT_EQ((std::vector<std::wstring>{L"taken"}), folder.Names());
    EXPECT_EQ("a file", test::ReadBytes(folder / L"taken").value_or("<missing>"));
}

// ---- EnsureDirectory ----

TEST_F(UndoLogTest, EnsureDirectoryCreatesMissingLevelsButNeverReplacesAFile) {
    EXPECT_TRUE(EnsureDirectory(folder / L"one\\two"));
    EXPECT_EQ((std::vector<std::wstring>{L"two"}), folder.Names(L"one"));
    EXPECT_TRUE(EnsureDirectory(folder / L"one\\two"));   // already there
    EXPECT_TRUE(EnsureDirectory(folder / L"one/three/"));  // other separator, trailing separator

    ASSERT_TRUE(test::WriteBytes(folder / L"file", "x"));
    EXPECT_FALSE(EnsureDirectory(folder / L"file"));
    EXPECT_FALSE(EnsureDirectory(folder / L"file\\sub"));
    EXPECT_FALSE(EnsureDirectory(L""));
    EXPECT_EQ((std::vector<std::wstring>{L"file", L"one"}), folder.Names());
    EXPECT_EQ("x", test::ReadBytes(folder / L"file").value_or("<missing>"));
}

// The folder cannot be made by us, or someone else made it between our check and our attempt.
BOOL WINAPI CreateDirectoryRacedByOther(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    Win32OsTable().createDirectory(path, security);
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
}
BOOL WINAPI CreateDirectoryDenied(LPCWSTR, LPSECURITY_ATTRIBUTES) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST_F(UndoLogTest, EnsureDirectoryCountsAFolderMadeMeanwhileAsSuccess) {
    struct Case {
        const char* what;
        decltype(OsTable::createDirectory) createDirectory;
        bool made;
    };
    const Case cases[] = {{"made by someone else", CreateDirectoryRacedByOther, true},
                          {"access denied", CreateDirectoryDenied, false}};
    for (const Case& c : cases) {
        test::TempFolder root;
        OsTable table = Win32OsTable();
        table.createDirectory = c.createDirectory;
        ScopedOsTable seam(table);
        EXPECT_EQ(c.made, EnsureDirectory(root / L"undo")) << c.what;
        std::wstring outPath, error;
        EXPECT_EQ(c.made, SaveUndoLog(root / L"undo", {}, outPath, &error)) << c.what;
        EXPECT_EQ(c.made ? L"" : L"The undo folder could not be created.", error) << c.what;
    }
}

TEST_F(UndoLogTest, LongFolderPathsWork) {
    std::wstring deep = folder.Path();
    while (deep.size() < 320) deep += L"\\" + std::wstring(40, L'd');
    std::wstring outPath, error;
    ASSERT_TRUE(SaveUndoLog(deep, {{deep, L"a.txt", L"b.txt"}}, outPath, &error)) << test::Narrow(error);
    EXPECT_EQ(0u, outPath.rfind(deep + L"\\undo_", 0)) << test::Narrow(outPath);
    const LoadOutcome loaded = Load(outPath);
    ASSERT_TRUE(loaded.ok) << test::Narrow(loaded.error);
    EXPECT_EQ((std::vector<std::wstring>{deep + L" | a.txt | b.txt"}), Show(loaded.log.records));
}

// ---- Reader ----

TEST_F(UndoLogTest, ReaderAcceptsOtherLineEndingsBlankLinesAndTextAfterTheHeader) {
    const std::vector<std::wstring> twoRecords = {L"C:\\Photos | a.jpg | b.jpg", L"D:\\x | c | d"};
    struct Case {
        const char* what;
        std::wstring text;
        std::wstring createdAt;
        std::vector<std::wstring> records;
    };
    const Case cases[] = {
        {"CR LF", kHeader + L"\r\nC:\\Photos\ta.jpg\tb.jpg\r\nD:\\x\tc\td\r\n", L"2024-03-05 14:07:09", twoRecords},
        {"LF only", kHeader + L"\nC:\\Photos\ta.jpg\tb.jpg\nD:\\x\tc\td\n", L"2024-03-05 14:07:09", twoRecords},
        {"no final break", kHeader + L"\r\nC:\\Photos\ta.jpg\tb.jpg\r\nD:\\x\tc\td", L"2024-03-05 14:07:09",
         twoRecords},
        {"CR anywhere", kHeader + L"\r\r\nC:\\Pho\rtos\ta.jpg\r\tb.jpg\nD:\\x\tc\td\r\r", L"2024-03-05 14:07:09",
         twoRecords},
        {"blank lines", kHeader + L"\r\n\r\nC:\\Photos\ta.jpg\tb.jpg\n\n\r\nD:\\x\tc\td\r\n\r\n\n",
         L"2024-03-05 14:07:09", twoRecords},
        {"header only, no break", kHeader, L"2024-03-05 14:07:09", {}},
        {"header without TAB", std::wstring(kUndoHeader) + L" written by hand\r\nD:\\x\tc\td\r\n", L"",
         {L"D:\\x | c | d"}},
        {"stamp not checked", std::wstring(kUndoHeader) + L"\tyesterday\tnoon\r\n", L"yesterday\tnoon", {}},
        {"separators in the folder", kHeader + L"\r\n\\\\srv/share\\x/\ta\tb\r\n", L"2024-03-05 14:07:09",
         {L"\\\\srv/share\\x/ | a | b"}},
        {"names not validated", kHeader + L"\r\nrelative\t con \t*?.\r\n", L"2024-03-05 14:07:09",
         {L"relative |  con  | *?."}},
    };
    for (const Case& c : cases) {
        const std::wstring path = folder / L"log.txt";
        ASSERT_TRUE(test::WriteBytes(path, LogBytes(c.text)));
        const LoadOutcome loaded = Load(path);
        ASSERT_TRUE(loaded.ok) << c.what << ": " << test::Narrow(loaded.error);
        EXPECT_EQ(L"", loaded.error) << c.what;
        EXPECT_EQ(path, loaded.log.path) << c.what;
        EXPECT_EQ(c.createdAt, loaded.log.createdAt) << c.what;
        EXPECT_EQ(c.records, Show(loaded.log.records)) << c.what;
    }
}

TEST_F(UndoLogTest, DamagedRecordLinesAreReportedWithTheirPhysicalLineNumber) {
    const std::wstring good = L"C:\\x\ta\tb\r\n";
    struct Case {
        const char* what;
        std::wstring records;  // the text after the header line
        int line;
    };
    const Case cases[] = {
        {"two fields", L"C:\\x\ta\r\n", 2},
        {"one field", L"just text\r\n", 2},
        {"four fields", L"C:\\x\ta\tb\tc\r\n", 2},
        {"trailing TAB", L"C:\\x\ta\tb\t\r\n", 2},
        {"empty folder", L"\ta\tb\r\n", 2},
        {"empty old name", L"C:\\x\t\tb\r\n", 2},
        {"empty new name", L"C:\\x\ta\t\r\n", 2},
        {"only TABs", L"\t\t\r\n", 2},
        {"after good lines", good + good + L"C:\\x\ta\r\n", 4},
        {"after blank lines", good + L"\r\n\n" + good + L"\tx\ty\r\n", 6},
        {"last line without break", good + L"C:\\x\ta", 3},
        {"first damage wins", good + L"x\r\ny\r\n", 3},
        // Names are bare: a separator would let undoing move a file into another folder.
        {"backslash in old name", L"C:\\x\t..\\..\\Windows\\a\tb\r\n", 2},
        {"slash in old name", good + L"C:\\x\tsub/a\tb\r\n", 3},
        {"backslash in new name", L"C:\\x\ta\t\\b\r\n", 2},
        {"slash in new name", L"C:\\x\ta\tb/\r\n", 2},
    };
    for (const Case& c : cases) {
        const std::wstring path = folder / L"log.txt";
        ASSERT_TRUE(test::WriteBytes(path, LogBytes(kHeader + L"\r\n" + c.records)));
        ExpectRefused(Load(path), Damaged(c.line), c.what);
    }
}

TEST_F(UndoLogTest, FilesThatAreNotUndoLogsAreRefused) {
    const std::string headerUtf8 = test::Narrow(kHeader) + "\r\n";
    std::string bigEndian = "\xFE\xFF";
    for (wchar_t unit : kHeader + L"\r\n") {
        bigEndian += static_cast<char>((unit >> 8) & 0xFF);
        bigEndian += static_cast<char>(unit & 0xFF);
    }
    std::wstring lowerCase = kHeader;
    lowerCase[0] = L't';
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"one byte", "\xFF"},
        {"byte order mark only", "\xFF\xFE"},
        {"odd size", LogBytes(kHeader + L"\r\n") + "x"},
        {"UTF-8", headerUtf8},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + headerUtf8},
        {"UTF-16 big-endian", bigEndian},
        {"no mark", Utf16Bytes(kHeader + L"\r\n")},
        {"header in other case", LogBytes(lowerCase + L"\r\n")},
        {"header cut short", LogBytes(kHeader.substr(0, 29))},
        {"header on line 2", LogBytes(L"\r\n" + kHeader + L"\r\n")},
        {"only line breaks", LogBytes(L"\r\n\r\n")},
        {"only CRs", LogBytes(L"\r\r\r")},
    };
    for (const Case& c : cases) {
        const std::wstring path = folder / L"not-a-log.txt";
        ASSERT_TRUE(test::WriteBytes(path, c.bytes)) << c.what;
        ExpectRefused(Load(path), kNotALog, c.what);
    }
    ExpectRefused(Load(folder / L"missing.txt"), DescribeError(ERROR_FILE_NOT_FOUND), "missing file");
    const LoadOutcome aFolder = Load(folder.Path());
    EXPECT_FALSE(aFolder.ok);
    EXPECT_NE(L"", aFolder.error);
    EXPECT_TRUE(aFolder.log.path.empty() && aFolder.log.records.empty());

    UndoLog log;
    EXPECT_FALSE(LoadUndoLog(folder / L"missing.txt", log, nullptr));  // no message asked for
}

// Read failures reported by the system arrive through the seam.
int g_readCalls = 0;
BOOL WINAPI CountedRead(HANDLE file, LPVOID data, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped) {
    ++g_readCalls;
    return Win32OsTable().readFile(file, data, bytes, read, overlapped);
}
BOOL WINAPI ReadHalf(HANDLE file, LPVOID data, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped) {
    return Win32OsTable().readFile(file, data, bytes / 2, read, overlapped);
}
BOOL WINAPI ReadFailsLockViolation(HANDLE, LPVOID, DWORD, LPDWORD read, LPOVERLAPPED) {
    if (read) *read = 0;
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
}
BOOL WINAPI SizeFailsInvalidFunction(HANDLE, PLARGE_INTEGER) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

TEST_F(UndoLogTest, ReadFailuresAreReported) {
    const std::wstring path = folder / L"log.txt";
    ASSERT_TRUE(test::WriteBytes(path, LogBytes(kHeader + L"\r\nC:\\x\ta\tb\r\n")));
    struct Case {
        const char* what;
        decltype(OsTable::readFile) readFile;
        decltype(OsTable::getFileSizeEx) getFileSizeEx;
        std::wstring message;
    };
    const Case cases[] = {
        {"short read", ReadHalf, nullptr, L"The file could not be read completely."},
        {"failed read", ReadFailsLockViolation, nullptr, DescribeError(ERROR_LOCK_VIOLATION)},
        {"failed size query", nullptr, SizeFailsInvalidFunction, DescribeError(ERROR_INVALID_FUNCTION)},
    };
    for (const Case& c : cases) {
        OsTable table = Win32OsTable();
        if (c.readFile) table.readFile = c.readFile;
        if (c.getFileSizeEx) table.getFileSizeEx = c.getFileSizeEx;
        ScopedOsTable failing(table);
        ExpectRefused(Load(path), c.message, c.what);
    }
    // Every handle was closed: the file can be replaced and read again.
    ASSERT_TRUE(test::WriteBytes(path, LogBytes(kHeader + L"\r\n")));
    EXPECT_TRUE(Load(path).ok);
}

TEST_F(UndoLogTest, SizeLimitIsExactly32MiB) {
    // A valid log of exactly 33,554,432 bytes: the header plus one record with a long folder.
    const std::wstring start = kHeader + L"\r\nC:\\";
    const std::wstring end = L"\ta\tb\r\n";
    const std::size_t units = (kMaxUndoLogBytes - 2) / 2;
    const std::wstring text = start + std::wstring(units - start.size() - end.size(), L'f') + end;
    std::string bytes = LogBytes(text);
    ASSERT_EQ(33554432u, bytes.size());
    const std::wstring path = folder / L"big.txt";
    ASSERT_TRUE(test::WriteBytes(path, bytes));

    OsTable counting = Win32OsTable();
    counting.readFile = CountedRead;
    ScopedOsTable count(counting);

    g_readCalls = 0;
    const LoadOutcome atLimit = Load(path);
    ASSERT_TRUE(atLimit.ok) << test::Narrow(atLimit.error);
    ASSERT_EQ(1u, atLimit.log.records.size());
    EXPECT_EQ(units - start.size() - end.size() + 3, atLimit.log.records[0].directory.size());
    EXPECT_EQ(1, g_readCalls);  // one read of the whole file

    bytes += "x";  // 33,554,433 bytes: refused before anything is read
    ASSERT_TRUE(test::WriteBytes(path, bytes));
    g_readCalls = 0;
    ExpectRefused(Load(path), kTooLarge, "one byte over");
    EXPECT_EQ(0, g_readCalls);
}

TEST_F(UndoLogTest, WriterHasNoLimitButTheReaderRefusesAnOversizedLog) {
    const std::wstring longFolder = L"C:\\" + std::wstring(kMaxUndoLogBytes / 2, L'f');
    std::wstring outPath, error;
    ASSERT_TRUE(SaveUndoLog(folder.Path(), {{longFolder, L"a", L"b"}}, outPath, &error)) << test::Narrow(error);
    ExpectRefused(Load(outPath), kTooLarge, "oversized log");
}

// ---- Mutation run ----

// Damaging valid logs in many random ways must only ever give a sound log or one of the reader's
// messages, never a crash, a stray message, or a record that could move a file between folders.
TEST_F(UndoLogTest, MutatedLogsGiveASoundLogOrAKnownMessage) {
    std::mt19937 random(20240305);
    auto below = [&random](std::size_t limit) { return std::uniform_int_distribution<std::size_t>(0, limit - 1)(random); };

    const std::vector<std::wstring> seeds = {
        kHeader + L"\r\n",
        kHeader + L"\r\nC:\\Photos\tIMG_0001.jpg\tholiday_1.jpg\r\nC:\\Photos\tIMG_0002.jpg\tholiday_2.jpg\r\n",
        kHeader + L"\nD:\\\u00c4\tx\ty\n\nE:\\long folder name\\sub\tan old name.txt\ta new name.txt",
        kHeader + L"\r\n\\\\srv\\share\t\u6587\tb\r\nC:\\\t.x\t..y\r\nC:\\a\tb\tc\r\n",
    };
    const wchar_t inserts[] = {L'\t', L'\r', L'\n', L'\\', L'/', L'\0', L'\xFEFF'};
    const std::wstring path = folder / L"mutant.txt";
    int accepted = 0, refused = 0;

    for (int round = 0; round < 3000; ++round) {
        std::string bytes = LogBytes(seeds[below(seeds.size())]);
        const int mutations = 1 + static_cast<int>(below(3));
        for (int m = 0; m < mutations && !bytes.empty(); ++m) {
            switch (below(6)) {
                case 0:  // flip bits of one byte
                    bytes[below(bytes.size())] ^= static_cast<char>(1u << below(8));
                    break;
                case 1:  // cut the file short at any byte
                    bytes.resize(below(bytes.size() + 1));
                    break;
                case 2: {  // insert a line break, TAB, separator or other special unit
                    const std::size_t at = 2 * below(bytes.size() / 2 + 1);
                    bytes.insert(at, Utf16Bytes(std::wstring(1, inserts[below(std::size(inserts))])));
                    break;
                }
                case 3:  // insert one byte: odd sizes and misaligned units
                    bytes.insert(below(bytes.size() + 1), 1, static_cast<char>(below(256)));
                    break;
                case 4: {  // delete a unit
                    const std::size_t at = 2 * below(bytes.size() / 2 + 1);
                    if (at < bytes.size()) bytes.erase(at, 2);
                    break;
                }
                default:  // set a unit to a random value
                    if (bytes.size() >= 2) {
                        const std::size_t at = 2 * below(bytes.size() / 2);
                        bytes[at] = static_cast<char>(below(256));
                        bytes[at + 1] = static_cast<char>(below(256));
                    }
                    break;
            }
        }
        ASSERT_TRUE(test::WriteBytes(path, bytes));
        const LoadOutcome outcome = Load(path);
        const std::string what = "round " + std::to_string(round);
        if (outcome.ok) {
            ++accepted;
            EXPECT_EQ(L"", outcome.error) << what;
            EXPECT_EQ(path, outcome.log.path) << what;
            for (const UndoRecord& r : outcome.log.records) {
                for (const std::wstring* field : {&r.directory, &r.oldName, &r.newName}) {
                    EXPECT_FALSE(field->empty()) << what;
                    EXPECT_EQ(std::wstring::npos, field->find_first_of(L"\t\r\n")) << what;
                }
                EXPECT_EQ(std::wstring::npos, r.oldName.find_first_of(L"\\/")) << what;
                EXPECT_EQ(std::wstring::npos, r.newName.find_first_of(L"\\/")) << what;
            }
            continue;
        }
        ++refused;
        EXPECT_TRUE(outcome.log.path.empty() && outcome.log.createdAt.empty() && outcome.log.records.empty()) << what;
        bool known = outcome.error == kNotALog;
        const std::size_t lineCount = 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
        for (std::size_t line = 2; !known && line <= lineCount; ++line) {
            known = outcome.error == Damaged(static_cast<int>(line));
        }
        EXPECT_TRUE(known) << what << ": " << test::Narrow(outcome.error);
    }
    // Both outcomes must really have been exercised.
    EXPECT_GT(accepted, 300);
    EXPECT_GT(refused, 300);
}

}  // namespace
}  // namespace dezorur
