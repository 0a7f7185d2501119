// The crash journal inside one process: a batch that ends in any ordinary way leaves no journal; a
// journal that cannot be written changes nothing; a batch whose log could not be written keeps its
// journal, and the next start writes that log; recovery never writes a second copy of a log; a
// damaged journal is left where it is, and no cut or damage makes recovery move a file off its batch.
#include "../../bench/JournalSoak.h"
#include "RenameTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace dezorur {
namespace {

using test::OriginalFiles;
using test::Show;
using test::TempFolder;

bool IsJournal(LPCWSTR path) { return std::wstring(path).find(L"\\journal_") != std::wstring::npos; }
bool IsUndoLog(LPCWSTR path) { return std::wstring(path).find(L"\\undo_") != std::wstring::npos; }

// What the seam refuses, for the scope of a test.
struct Refusals {
    bool journalCreate = false;
    bool journalWrite = false;   // every write after the first one
    bool journalRemoval = false; // marking the journal for deletion fails: it stays, as after a kill
    bool logCreate = false;
};
Refusals g_refusals;
HANDLE g_journalHandle = INVALID_HANDLE_VALUE;
int g_journalWrites = 0;

HANDLE WINAPI RefusingCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD attributes, HANDLE templateFile) {
    if ((g_refusals.journalCreate && IsJournal(path)) || (g_refusals.logCreate && IsUndoLog(path) && disposition == CREATE_NEW)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file = Win32OsTable().createFile(path, access, share, security, disposition, attributes, templateFile);
    if (IsJournal(path) && disposition == CREATE_NEW) {
        g_journalHandle = file;
        g_journalWrites = 0;
    } else if (file == g_journalHandle) {
        g_journalHandle = INVALID_HANDLE_VALUE;  // the journal is gone and its handle value reused
    }
    return file;
}

BOOL WINAPI RefusingWriteFile(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
    if (file == g_journalHandle && ++g_journalWrites > 1 && g_refusals.journalWrite) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return Win32OsTable().writeFile(file, data, bytes, written, overlapped);
}

BOOL WINAPI RefusingSetFileInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info, DWORD size) {
    if (g_refusals.journalRemoval) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return Win32OsTable().setFileInformationByHandle(file, infoClass, info, size);
}

class ScopedRefusals {
public:
    explicit ScopedRefusals(const Refusals& refusals) : table_(MakeTable()), scope_(table_) { g_refusals = refusals; }
    ~ScopedRefusals() { g_refusals = Refusals{}; }
    ScopedRefusals(const ScopedRefusals&) = delete;
    ScopedRefusals& operator=(const ScopedRefusals&) = delete;

private:
    static OsTable MakeTable() {
        OsTable table = Win32OsTable();
        table.createFile = RefusingCreateFile;
        table.writeFile = RefusingWriteFile;
        table.setFileInformationByHandle = RefusingSetFileInformation;
        return table;
    }
    OsTable table_;
    ScopedOsTable scope_;
};

std::vector<std::wstring> JournalsIn(const std::wstring& undoDir) {
    std::vector<std::wstring> names;
    if (!test::PathExists(undoDir)) return names;
    for (const auto& [name, content] : test::FilesIn(undoDir)) {
        if (name.rfind(L"journal_", 0) == 0) names.push_back(name);
    }
    return names;
}

const std::vector<std::wstring> kFiles = {L"a.txt", L"b.txt", L"c.txt"};
const std::vector<test::NamePair> kRotation = {{L"a.txt", L"b.txt"}, {L"b.txt", L"c.txt"}, {L"c.txt", L"a.txt"}};

ExecResult RenameRotation(const TempFolder& folder, const std::wstring& undoDir) {
    std::vector<Entry> entries;
    Plan plan;
    for (const auto& [from, to] : kRotation) {
        plan.items.push_back(PlanItem{entries.size(), to, PlanStatus::Ready, L""});
        entries.push_back(Entry{folder.Path(), from, 0, 0});
    }
    plan.renameCount = static_cast<std::int32_t>(plan.items.size());
    return Execute(entries, plan, undoDir);
}

UndoLog LoadOrFail(const std::wstring& path) {
    UndoLog log;
    std::wstring error;
    EXPECT_TRUE(LoadUndoLog(path, log, &error)) << test::Narrow(error);
    return log;
}

TEST(Journal, BatchesThatEndInAnyOrdinaryWayLeaveNoJournal) {
    struct Case {
        const char* label;
        Refusals refusals;
    };
    const Case cases[] = {
        {"with the journal", {}},
        {"the journal cannot be made", {true, false, false, false}},
        {"a note of the journal cannot be written", {false, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        test::WriteFiles(folder, kFiles);
        const std::wstring undoDir = folder / L"undo";
        ExecResult renamed;
        ExecResult undone;
        {
            ScopedRefusals seam(c.refusals);
            renamed = RenameRotation(folder, undoDir);
            EXPECT_TRUE(renamed.errors.empty()) << Show(renamed.errors);
            EXPECT_EQ(test::RenamedFiles(kFiles, kRotation), folder.Files()) << Show(folder.Files());
            EXPECT_EQ(std::vector<std::wstring>{renamed.undoLogPath}, ListUndoLogs(undoDir));
            EXPECT_TRUE(JournalsIn(undoDir).empty()) << Show(JournalsIn(undoDir));
            undone = Undo(LoadOrFail(renamed.undoLogPath), undoDir);
        }
        EXPECT_TRUE(undone.errors.empty()) << Show(undone.errors);
        EXPECT_EQ(OriginalFiles(kFiles), folder.Files()) << Show(folder.Files());
        EXPECT_TRUE(JournalsIn(undoDir).empty()) << Show(JournalsIn(undoDir));
        // With its journal, an undo that went through deletes the log it undid itself; without, the
        // Undo command does, as it always has.
        const bool journaled = !c.refusals.journalCreate && !c.refusals.journalWrite;
        EXPECT_EQ(journaled, ListUndoLogs(undoDir).empty()) << Show(ListUndoLogs(undoDir));
    }
}

TEST(Journal, ARenameWhoseUndoLogCouldNotBeWrittenGetsItAtTheNextStart) {
    TempFolder folder;
    test::WriteFiles(folder, kFiles);
    const std::wstring undoDir = folder / L"undo";
    ExecResult renamed;
    {
        ScopedRefusals seam(Refusals{false, false, false, true});
        renamed = RenameRotation(folder, undoDir);
    }
    ASSERT_EQ(1u, renamed.errors.size()) << Show(renamed.errors);
    EXPECT_EQ(0u, renamed.errors.front().rfind(L"The files were renamed but the undo log could not be written: ", 0));
    EXPECT_EQ(1u, JournalsIn(undoDir).size());

    const RecoveryResult recovery = RecoverInterruptedBatches(undoDir);
    EXPECT_EQ(3, recovery.renamedFilesLogged);
    EXPECT_EQ(0, recovery.renameFilesToPutBack);
    ASSERT_EQ(ListUndoLogs(undoDir), recovery.logPaths);
    EXPECT_TRUE(JournalsIn(undoDir).empty());
    const UndoLog log = LoadOrFail(recovery.logPaths.front());
    ASSERT_EQ(3u, log.records.size());
    for (std::size_t i = 0; i < kRotation.size(); ++i) {
        EXPECT_EQ(folder.Path(), log.records[i].directory);
        EXPECT_EQ(kRotation[i].first, log.records[i].oldName);
        EXPECT_EQ(kRotation[i].second, log.records[i].newName);
    }
    EXPECT_TRUE(Undo(log, undoDir).errors.empty());
    EXPECT_EQ(OriginalFiles(kFiles), folder.Files()) << Show(folder.Files());
}

// A process that dies after writing its log and before removing its journal: the next start finds
// the log there and writes no second one; after an undo it finds the undone log already gone.
TEST(Journal, RecoveryWritesNoSecondCopyOfALogThatIsThere) {
    TempFolder folder;
    test::WriteFiles(folder, kFiles);
    const std::wstring undoDir = folder / L"undo";
    ExecResult renamed;
    {
        ScopedRefusals seam(Refusals{false, false, true, false});
        renamed = RenameRotation(folder, undoDir);
    }
    ASSERT_EQ(1u, JournalsIn(undoDir).size());
    RecoveryResult recovery = RecoverInterruptedBatches(undoDir);
    EXPECT_TRUE(recovery.logPaths.empty()) << Show(recovery.logPaths);
    EXPECT_EQ(std::vector<std::wstring>{renamed.undoLogPath}, ListUndoLogs(undoDir));
    EXPECT_TRUE(JournalsIn(undoDir).empty());

    {
        ScopedRefusals seam(Refusals{false, false, true, false});
        EXPECT_TRUE(Undo(LoadOrFail(renamed.undoLogPath), undoDir).errors.empty());
    }
    ASSERT_EQ(1u, JournalsIn(undoDir).size());
    recovery = RecoverInterruptedBatches(undoDir);
    EXPECT_EQ(1, recovery.undosCompleted);
    EXPECT_TRUE(recovery.logPaths.empty()) << Show(recovery.logPaths);
    EXPECT_TRUE(ListUndoLogs(undoDir).empty());
    EXPECT_TRUE(JournalsIn(undoDir).empty());
    EXPECT_EQ(OriginalFiles(kFiles), folder.Files()) << Show(folder.Files());
}

// A recovery cut short after writing its log (the journal's removal never reached the disk) is taken
// up by the next start, which finds that log for the batch's own. An identical log of an earlier
// rename of the same files, on the other hand, never stands in for it.
TEST(Journal, OnlyTheBatchsOwnLogCountsAsAlreadyWritten) {
    TempFolder folder;
    test::WriteFiles(folder, kFiles);
    const std::wstring undoDir = folder / L"undo";
    // The same rotation once before, undone by hand: its log stays, with the very records of the next.
    const ExecResult earlier = RenameRotation(folder, undoDir);
    ASSERT_TRUE(earlier.errors.empty()) << Show(earlier.errors);
    const std::wstring olderCopy = folder / L"older-copy.txt";
    ASSERT_TRUE(CopyFileW(earlier.undoLogPath.c_str(), olderCopy.c_str(), TRUE));
    ASSERT_TRUE(Undo(LoadOrFail(earlier.undoLogPath), undoDir).errors.empty());
    ASSERT_TRUE(MoveFileW(olderCopy.c_str(), earlier.undoLogPath.c_str()));
    {
        ScopedRefusals seam(Refusals{false, false, false, true});
        (void)RenameRotation(folder, undoDir);  // renamed, but its own log could not be written
    }
    ASSERT_EQ(1u, JournalsIn(undoDir).size());

    RecoveryResult recovery;
    {
        ScopedRefusals seam(Refusals{false, false, true, false});  // recovery's own end is cut short
        recovery = RecoverInterruptedBatches(undoDir);
    }
    ASSERT_EQ(1u, recovery.logPaths.size()) << "the older identical log must not stand in";
    ASSERT_EQ(1u, JournalsIn(undoDir).size());
    const RecoveryResult again = RecoverInterruptedBatches(undoDir);
    EXPECT_TRUE(again.logPaths.empty()) << Show(again.logPaths);
    EXPECT_EQ(3, again.renamedFilesLogged);
    EXPECT_TRUE(JournalsIn(undoDir).empty());
    ASSERT_EQ((std::vector<std::wstring>{recovery.logPaths.front(), earlier.undoLogPath}), ListUndoLogs(undoDir));

    EXPECT_TRUE(Undo(LoadOrFail(recovery.logPaths.front()), undoDir).errors.empty());
    EXPECT_EQ(OriginalFiles(kFiles), folder.Files()) << Show(folder.Files());
}

TEST(Journal, ADamagedJournalIsLeftWhereItIsAndMovesNothing) {
    TempFolder folder;
    test::WriteFiles(folder, {L"a", L"b", L"c"});
    const std::wstring undoDir = folder / L"undo";
    std::string journal = soak::RecordRealJournal(folder.Path(), undoDir);
    ASSERT_FALSE(journal.empty());
    // The first job's folder line gets a stray character: a complete line that is not sound.
    const std::size_t job = journal.find(std::string("j\0o\0b\0\t\0", 8));
    ASSERT_NE(std::string::npos, job);
    journal[job] = 'J';
    test::MakeFolders(undoDir);
    const std::wstring path = undoDir + L"\\journal_4242_1.txt";
    ASSERT_TRUE(test::WriteBytes(path, journal));
    const std::map<std::wstring, std::string> before = folder.Files();

    const RecoveryResult recovery = RecoverInterruptedBatches(undoDir);
    EXPECT_EQ(std::vector<std::wstring>{path}, recovery.unreadable);
    EXPECT_TRUE(recovery.logPaths.empty());
    EXPECT_TRUE(ListUndoLogs(undoDir).empty());
    EXPECT_EQ(std::vector<std::wstring>{L"journal_4242_1.txt"}, JournalsIn(undoDir));
    EXPECT_EQ(before, folder.Files());
}

TEST(Journal, EveryCutIsReadAndNoDamageYieldsARecordOffTheBatch) {
    TempFolder folder;
    test::WriteFiles(folder, {L"a", L"b", L"c"});
    const std::string journal = soak::RecordRealJournal(folder.Path(), folder / L"undo");
    ASSERT_FALSE(journal.empty());
    // Every byte as a cut: after a crash any length is possible, and none is damage.
    int cuts = 0;
    for (std::size_t length = 0; length <= journal.size(); ++length) {
        JournalContents contents;
        std::wstring problem;
        EXPECT_TRUE(ParseJournal(journal.substr(0, length), contents, &problem))
            << "cut at byte " << length << ": " << test::Narrow(problem);
        ++cuts;
    }
    const soak::SoakFigures figures = soak::SoakJournalReader(journal, 7, 3000);
    EXPECT_EQ(0, figures.cutsRefused);
    EXPECT_EQ(0, figures.badRecords);
    for (const std::string& fault : figures.firstFaults) ADD_FAILURE() << fault;
    EXPECT_GT(figures.read, 0);
    EXPECT_GT(figures.damaged, 0);
    std::printf("Journal reader: %d cuts; soak of %d inputs: %d read, %d damaged, %d records.\n", cuts,
                figures.inputs, figures.read, figures.damaged, figures.records);
}

// ---- Journals written by hand, as a dead process with id 4242 leaves them ----

std::string Utf16(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// A swap of a.txt and b.txt in `folder`, begun; `tail` follows "begin".
std::wstring SwapJournal(const std::wstring& folder, const std::wstring& tail) {
    return L"\xFEFF" + std::wstring(kJournalHeader) + L"\r\n" + JournalLine(JournalTag::Batch, {L"rename"}) +
           JournalLine(JournalTag::Process, {L"4242"}) + JournalLine(JournalTag::Jobs, {L"2"}) +
           JournalLine(JournalTag::Job, {folder, L"a.txt", L"b.txt"}) +
           JournalLine(JournalTag::Job, {folder, L"b.txt", L"a.txt"}) + JournalLine(JournalTag::Begin) + tail;
}

// A swap cut in pass 2. The names a.txt and b.txt belong to both jobs, so a file seen there does not
// say whose it is: a file proven elsewhere (under its temporary name) settles the other job, and what
// is left only "pass 1 done" decides, and only when the moves of pass 1 were made durable before it.
TEST(Journal, ANameTwoJobsShareIsDecidedOnlyByAMarkerThatCanBeTrusted) {
    struct Case {
        const char* what;
        std::map<std::wstring, std::string> files;
        std::wstring tail;
        bool decided;
    };
    const std::map<std::wstring, std::string> firstMoved = {{L"b.txt", "content of a"},
                                                            {L"b.txt.vexor_4242_1.tmp", "content of b"}};
    const std::map<std::wstring, std::string> bothMoved = {{L"b.txt", "content of a"}, {L"a.txt", "content of b"}};
    const Case cases[] = {
        {"one moved, pass 1 made durable", firstMoved, L"names chosen\r\npass 1 done\r\n", true},
        {"one moved, pass 1 not made durable: b.txt's own file is under its temporary name", firstMoved,
         L"names chosen\r\nunflushed\t<folder>\r\npass 1 done\r\n", true},
        {"both moved, pass 1 made durable", bothMoved, L"names chosen\r\npass 1 done\r\n", true},
        {"both moved, pass 1 not made durable", bothMoved, L"names chosen\r\nunflushed\t<folder>\r\npass 1 done\r\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        for (const auto& [name, bytes] : c.files) folder.Write(name, bytes);
        const std::wstring undoDir = folder / L"undo";
        test::MakeFolders(undoDir);
        std::wstring tail = c.tail;
        if (const std::size_t at = tail.find(L"<folder>"); at != std::wstring::npos) tail.replace(at, 8, folder.Path());
        const std::wstring journal = undoDir + L"\\journal_4242_1.txt";
        ASSERT_TRUE(test::WriteBytes(journal, Utf16(SwapJournal(folder.Path(), tail))));

        const RecoveryResult recovery = RecoverInterruptedBatches(undoDir);
        if (!c.decided) {
            EXPECT_EQ(std::vector<std::wstring>{journal}, recovery.undecided);
            EXPECT_TRUE(recovery.logPaths.empty()) << Show(recovery.logPaths);
            EXPECT_TRUE(test::PathExists(journal));
            continue;
        }
        EXPECT_TRUE(recovery.undecided.empty()) << Show(recovery.undecided);
        EXPECT_EQ(2, recovery.renameFilesToPutBack + recovery.renamedFilesLogged);
        ASSERT_EQ(1u, recovery.logPaths.size());
        EXPECT_TRUE(Undo(LoadOrFail(recovery.logPaths.front()), undoDir).errors.empty());
        EXPECT_EQ((std::map<std::wstring, std::string>{{L"a.txt", "content of a"}, {L"b.txt", "content of b"}}),
                  folder.Files());
    }
}

void WINAPI ClockAtTheUndoneLog(LPSYSTEMTIME time) {
    *time = SYSTEMTIME{};
    time->wYear = 2030;
    time->wMonth = 6;
    time->wDay = 1;
    time->wHour = 12;
}

// An undo on a drive whose renames could not be made durable: the power cut kept the deletion of the
// log it undid (on the system disk) but lost its moves. Recovery writes that log again, and with the
// clock where it was, the new log takes the very name the deleted one had; it must not be taken for
// the undone log and deleted in turn.
TEST(Journal, AnUndoWhoseMovesWereLostGetsItsLogBackEvenUnderTheSameName) {
    TempFolder folder;
    folder.Write(L"b.txt", "content of a");
    const std::wstring undoDir = folder / L"undo";
    test::MakeFolders(undoDir);
    const std::wstring undoneLog = undoDir + L"\\undo_20300601_120000.txt";
    const std::wstring journal = L"\xFEFFTamberly File Dezorur batch journal\t1\r\nbatch\tundo\t" + undoneLog +
                                 L"\r\nprocess\t4242\r\njobs\t1\r\njob\t" + folder.Path() +
                                 L"\tb.txt\ta.txt\r\nbegin\r\ntemporary\t0\tb.txt.vexor_4242_0.tmp\r\nnames chosen\r\n"
                                 L"unflushed\t" + folder.Path() + L"\r\npass 1 done\r\nall moved\r\nlog deleted\r\n";
    ASSERT_TRUE(test::WriteBytes(undoDir + L"\\journal_4242_1.txt", Utf16(journal)));

    OsTable table = Win32OsTable();
    table.getLocalTime = ClockAtTheUndoneLog;
    ScopedOsTable clock(table);
    const RecoveryResult recovery = RecoverInterruptedBatches(undoDir);
    EXPECT_EQ(1, recovery.undoFilesToPutBack);
    EXPECT_EQ(std::vector<std::wstring>{undoneLog}, recovery.logPaths);
    ASSERT_EQ(std::vector<std::wstring>{undoneLog}, ListUndoLogs(undoDir));
    EXPECT_TRUE(Undo(LoadOrFail(undoneLog), undoDir).errors.empty());
    EXPECT_EQ((std::map<std::wstring, std::string>{{L"a.txt", "content of a"}}), folder.Files());
}

// ---- What reaches the disk before what ----

// The order in which a batch's moves, flushes and journal notes reach the OS.
std::vector<std::string> g_events;
HANDLE g_orderJournal = INVALID_HANDLE_VALUE;
std::wstring g_fileSystem = L"NTFS";

HANDLE WINAPI CreateNoting(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                           DWORD attributes, HANDLE templateFile) {
    const HANDLE file = Win32OsTable().createFile(path, access, share, security, disposition, attributes, templateFile);
    if (IsJournal(path) && disposition == CREATE_NEW) g_orderJournal = file;
    return file;
}
BOOL WINAPI MoveNoting(LPCWSTR from, LPCWSTR to, DWORD flags) {
    g_events.push_back("move");
    return Win32OsTable().moveFileEx(from, to, flags);
}
BOOL WINAPI FlushNoting(HANDLE file) {
    g_events.push_back(file == g_orderJournal ? "flush journal" : "flush file");
    return Win32OsTable().flushFileBuffers(file);
}
BOOL WINAPI WriteNoting(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
    if (file == g_orderJournal) {
        const std::wstring text(static_cast<const wchar_t*>(data), bytes / sizeof(wchar_t));
        for (const char* marker : {"pass 1 done", "all moved", "unflushed", "log\t", "finished"}) {
            const std::string ascii(marker);
            if (text.find(std::wstring(ascii.begin(), ascii.end())) != std::wstring::npos) g_events.push_back(marker);
        }
    }
    return Win32OsTable().writeFile(file, data, bytes, written, overlapped);
}
BOOL WINAPI FileSystemNoted(HANDLE file, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                            LPDWORD maxComponentLength, LPDWORD flags, LPWSTR fileSystemName, DWORD fileSystemNameSize) {
    if (!Win32OsTable().getVolumeInformationByHandle(file, volumeName, volumeNameSize, serialNumber, maxComponentLength,
                                                     flags, fileSystemName, fileSystemNameSize)) {
        return FALSE;
    }
    if (fileSystemName != nullptr && fileSystemNameSize > g_fileSystem.size()) {
        std::copy(g_fileSystem.c_str(), g_fileSystem.c_str() + g_fileSystem.size() + 1, fileSystemName);
    }
    return TRUE;
}

std::string Joined(const std::vector<std::string>& events) {
    std::string text;
    for (const std::string& event : events) text += (text.empty() ? "" : ", ") + event;
    return text;
}

TEST(Journal, AMarkerThatVouchesForMovesFollowsAFlushOfTheirVolume) {
    struct Case {
        const wchar_t* fileSystem;
        std::vector<std::string> expected;
    };
    // Wine reports its drives as NTFS, as a Windows system disk is. The files and the undo folder share
    // that volume here, so the journal's own flush commits the moves before the marker is written. FAT
    // and exFAT keep no ordered metadata log, so a flush vouches for nothing there, and the journal
    // says so.
    const Case cases[] = {
        {L"NTFS",
         {"flush journal", "move", "move", "move", "flush journal", "pass 1 done", "flush journal", "move", "move", "move",
          "flush journal", "all moved", "flush journal", "log\t", "flush journal", "flush file"}},
        {L"FAT32",
         {"flush journal", "move", "move", "move", "unflushed", "flush journal", "pass 1 done", "flush journal", "move", "move", "move",
          "all moved", "flush journal", "log\t", "flush journal", "flush file", "finished", "flush journal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::Narrow(c.fileSystem));
        TempFolder folder;
        test::WriteFiles(folder, kFiles);
        g_events.clear();
        g_fileSystem = c.fileSystem;
        OsTable table = Win32OsTable();
        table.createFile = CreateNoting;
        table.moveFileEx = MoveNoting;
        table.flushFileBuffers = FlushNoting;
        table.writeFile = WriteNoting;
        table.getVolumeInformationByHandle = FileSystemNoted;
        {
            ScopedOsTable seam(table);
            const ExecResult renamed = RenameRotation(folder, folder / L"undo");
            EXPECT_TRUE(renamed.errors.empty()) << Show(renamed.errors);
        }
        // The journal's own first flush is left out; the next one makes the temporary names durable.
        std::vector<std::string> events(g_events.begin() + 1, g_events.end());
        EXPECT_EQ(Joined(c.expected), Joined(events));
        g_orderJournal = INVALID_HANDLE_VALUE;
    }
}

TEST(Journal, RecoveryWithoutAnUndoFolderOrJournalFindsNothing) {
    TempFolder folder;
    for (const std::wstring& undoDir : {std::wstring(), folder / L"missing", folder.Path()}) {
        const RecoveryResult recovery = RecoverInterruptedBatches(undoDir);
        EXPECT_EQ(0, recovery.renameFilesToPutBack + recovery.undoFilesToPutBack + recovery.renamedFilesLogged +
                         recovery.undosCompleted + recovery.settledWithNothingToDo);
        EXPECT_TRUE(recovery.logPaths.empty() && recovery.unreadable.empty() && recovery.errors.empty());
    }
    EXPECT_FALSE(test::PathExists(folder / L"missing"));
}

}  // namespace
}  // namespace dezorur
