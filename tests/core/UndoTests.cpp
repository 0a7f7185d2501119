// Undoing a logged rename: files go back to their old names only when every logged file is still
// there; a failed undo rolls back; files it leaves behind get a recovery log.
#include "RenameTestSupport.h"

#include <gtest/gtest.h>

namespace dezorur {
namespace {

using test::ContentOf;
using test::MoveScript;
using test::OriginalFiles;
using test::ScopedMoveScript;
using test::Show;
using test::TempFolder;

// A log of renames in `folder`: each pair is (old name, new name).
UndoLog MakeLog(const std::wstring& folder, const std::vector<test::NamePair>& renames) {
    // MakeLog only builds the log in memory; the path is set under the folder but no file is
    // written to it.
    UndoLog log;
    log.path = folder + L"\\undo_20240305_140709.txt";
    // Every record gets the same folder, so all renames of one log refer to files side by side in
    // it.
    for (const auto& [oldName, newName] : renames) log.records.push_back(UndoRecord{folder, oldName, newName});
    return log;
}

// The folder as the log left it: every old name's content under its new name.
void WriteLoggedState(const TempFolder& folder, const std::vector<test::NamePair>& renames) {
    // Only new names are written, so the folder holds no file under an old name unless another
    // pair reuses it. For the swap {a.txt→b.txt, b.txt→a.txt}, b.txt gets a.txt's content and
    // a.txt gets b.txt's.
    for (const auto& [oldName, newName] : renames) test::WriteBytes(folder / newName, ContentOf(oldName));
}

// Old names come back in log order, duplicates kept, ready for OriginalFiles to build what a full
// undo should leave.
std::vector<std::wstring> OldNames(const std::vector<test::NamePair>& renames) {
    std::vector<std::wstring> names;
    for (const auto& pair : renames) names.push_back(pair.first);
    return names;
}

// This is the expected folder after WriteLoggedState: each new name maps to its old name's
// content, and a later pair with the same new name overwrites an earlier one.
std::map<std::wstring, std::string> LoggedFiles(const std::vector<test::NamePair>& renames) {
    std::map<std::wstring, std::string> files;
    for (const auto& [oldName, newName] : renames) files[newName] = ContentOf(oldName);
    return files;
}

// The swap and the shift log names that are both an old and a new name in one batch, so a file's
// old name is held by another logged file until that file moves. The case change differs only in
// letter case.
TEST(Undo, PutsEveryLoggedFileBackUnderItsOldName) {
    struct Case {
        const char* label;
        std::vector<test::NamePair> renames;
    };
    const Case cases[] = {
        {"three renames", {{L"IMG_1.jpg", L"holiday_1.jpg"}, {L"IMG_2.jpg", L"holiday_2.jpg"}, {L"IMG_3.jpg", L"holiday_3.jpg"}}},
        {"a swap", {{L"a.txt", L"b.txt"}, {L"b.txt", L"a.txt"}}},
        {"a shift", {{L"file_1", L"file_2"}, {L"file_2", L"file_3"}}},
        {"a case change", {{L"photo.JPG", L"photo.jpg"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        WriteLoggedState(folder, c.renames);
        const std::wstring undoDir = folder / L"undo";

        const ExecResult result = Undo(MakeLog(folder.Path(), c.renames), undoDir);

        // A clean undo counts one rename per record, so renamed equals the number of pairs.
        EXPECT_EQ(static_cast<std::int32_t>(c.renames.size()), result.renamed);
        EXPECT_EQ(0, result.failed);
        EXPECT_FALSE(result.stopped);
        EXPECT_TRUE(result.noneStranded);
        EXPECT_TRUE(result.errors.empty()) << Show(result.errors);
        EXPECT_TRUE(result.undoLogPath.empty());
        EXPECT_EQ(OriginalFiles(OldNames(c.renames)), folder.Files()) << Show(folder.Files());
        EXPECT_FALSE(test::PathExists(undoDir));  // an undo writes no log of its own
    }
}

TEST(Undo, RefusesWholeWhenALoggedFileIsMissing) {
    const std::vector<test::NamePair> renames = {
        {L"a.jpg", L"x.jpg"}, {L"b.jpg", L"y.jpg"}, {L"c.jpg", L"z.jpg"}, {L"d.jpg", L"w.jpg"}};
    struct Case {
        const char* label;
        std::vector<std::wstring> deleted;
        std::vector<std::wstring> nowFolders;
    };
    const Case cases[] = {
        {"one missing", {L"y.jpg"}, {}},
        {"three missing", {L"x.jpg", L"z.jpg", L"w.jpg"}, {}},
        {"a folder under a logged new name", {L"z.jpg"}, {L"z.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        WriteLoggedState(folder, renames);
        // Deleting removes the file under its new name. In the folder case the same name is then
        // made a folder, and the expected errors still list z.jpg as no longer there.
        for (const std::wstring& name : c.deleted) DeleteFileW((folder / name).c_str());
        for (const std::wstring& name : c.nowFolders) folder.MakeFolder(name);
        const std::map<std::wstring, std::string> before = folder.Files();
        MoveScript script;
        ExecResult result;
        {
            // The seam records every move tried while it is in scope; the empty script.moves
            // checked below means the refusal came before any move.
            ScopedMoveScript seam(script);
            result = Undo(MakeLog(folder.Path(), renames), L"");
        }
        std::vector<std::wstring> errors;
        // Expected errors follow log order: one line per deleted new name, then the closing
        // refusal line. For "three missing" that is x.jpg, z.jpg, w.jpg and the refusal, with
        // failed = 3.
        for (const auto& [oldName, newName] : renames) {
            if (std::find(c.deleted.begin(), c.deleted.end(), newName) != c.deleted.end()) {
                errors.push_back(newName + L" is no longer in " + folder.Path() + L".");
            }
        }
        errors.push_back(L"Nothing was undone: the folder no longer matches the log.");
        EXPECT_EQ(errors, result.errors) << Show(result.errors);
        EXPECT_EQ(static_cast<std::int32_t>(c.deleted.size()), result.failed);
        EXPECT_EQ(0, result.renamed);
        EXPECT_FALSE(result.stopped);
        EXPECT_TRUE(result.noneStranded);
        EXPECT_TRUE(result.undoLogPath.empty());
        EXPECT_TRUE(script.moves.empty());
        EXPECT_EQ(before, folder.Files()) << Show(folder.Files());
    }
}

TEST(Undo, AnOldNameTakenMeanwhileStopsTheUndoAndPutsEveryFileBack) {
    TempFolder folder;
    const std::vector<test::NamePair> renames = {{L"a.txt", L"x.txt"}, {L"b.txt", L"y.txt"}, {L"c.txt", L"z.txt"}};
    WriteLoggedState(folder, renames);
    // A foreign file now sits on an old name, so the undo cannot finish. All three records count
    // as failed and none as renamed, because the whole batch is put back.
    folder.Write(L"b.txt", "someone else's b.txt");
    std::map<std::wstring, std::string> expected = LoggedFiles(renames);
    // Expected end state: the logged state untouched, plus the foreign b.txt kept as it was.
    expected[L"b.txt"] = "someone else's b.txt";

    const ExecResult result = Undo(MakeLog(folder.Path(), renames), folder / L"undo");

    EXPECT_EQ(0, result.renamed);
    EXPECT_EQ(3, result.failed);
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.noneStranded);
    // Only the blocked name is reported, with the system's text for an existing file.
    EXPECT_EQ(std::vector<std::wstring>{L"b.txt: " + DescribeError(ERROR_ALREADY_EXISTS)}, result.errors);
    EXPECT_TRUE(result.undoLogPath.empty());
    EXPECT_EQ(expected, folder.Files()) << Show(folder.Files());
}

TEST(Undo, ARecoveryRecordTakesAFileFromItsTemporaryNameToItsRightfulName) {
    TempFolder folder;
    // The logged new name is a temporary name; undoing the record moves it to x.jpg and leaves
    // other.jpg as it is.
    const std::wstring leftBehind = L"x.jpg.vexor_4321_1.tmp";
    folder.Write(leftBehind, "photo x");
    folder.Write(L"other.jpg", "photo other");

    const ExecResult result = Undo(MakeLog(folder.Path(), {{L"x.jpg", leftBehind}}), L"");

    EXPECT_EQ(1, result.renamed);
    EXPECT_TRUE(result.errors.empty()) << Show(result.errors);
    EXPECT_EQ((std::map<std::wstring, std::string>{{L"x.jpg", "photo x"}, {L"other.jpg", "photo other"}}), folder.Files());
}

TEST(Undo, ALogWithoutRecordsIsRefusedWithItsOwnMessage) {
    MoveScript script;
    ExecResult result;
    {
        ScopedMoveScript seam(script);
        // The UndoLog has a path, a second text field and no records; nothing is probed or moved
        // (probes and moves stay zero).
        result = Undo(UndoLog{L"C:\\undo_20240305_140709.txt", L"2024-03-05 14:07:09", {}}, L"C:\\undo");
    }
    EXPECT_EQ(std::vector<std::wstring>{L"This undo log has no renames in it."}, result.errors);
    EXPECT_EQ(0, result.renamed);
    EXPECT_EQ(0, result.failed);
    EXPECT_FALSE(result.stopped);
    EXPECT_TRUE(result.noneStranded);
    EXPECT_TRUE(result.undoLogPath.empty());
    EXPECT_TRUE(script.moves.empty());
    EXPECT_EQ(0, script.probes);
}

TEST(Undo, FilesAFailedUndoLeavesBehindAreCoveredSoTheLogStaysUsable) {
    TempFolder folder;
    const std::vector<test::NamePair> renames = {{L"a.txt", L"b.txt"}, {L"b.txt", L"a.txt"}, {L"c.txt", L"d.txt"}};
    WriteLoggedState(folder, renames);
    const std::wstring undoDir = folder / L"undo";
    const UndoLog log = MakeLog(folder.Path(), renames);
    MoveScript script;
    // With three records in two passes of three moves, moves 4–6 form pass 2, so move 6 is its
    // last.
    script.failMove = 6;  // pass 2 of d.txt -> c.txt
    script.failRollBackMove = 1;  // the swapped file now at b.txt cannot leave it
    script.rollBackFailures = 3;
    ExecResult result;
    {
        ScopedMoveScript seam(script);
        result = Undo(log, undoDir);
    }
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.noneStranded);
    EXPECT_EQ(3, result.failed);
    ASSERT_FALSE(result.stranded.empty());
    ASSERT_FALSE(result.undoLogPath.empty()) << Show(result.errors);
    // The error of the failing move comes first, ahead of any rollback errors.
    EXPECT_EQ(L"c.txt: " + DescribeError(ERROR_ACCESS_DENIED), result.errors.front());

    // The recovery log brings the folder back to the state the original log describes...
    UndoLog recovery;
    ASSERT_TRUE(LoadUndoLog(result.undoLogPath, recovery, nullptr));
    // The recovery log holds one record per stranded file.
    EXPECT_EQ(result.stranded.size(), recovery.records.size());
    const ExecResult recovered = Undo(recovery, undoDir);
    EXPECT_EQ(static_cast<std::int32_t>(recovery.records.size()), recovered.renamed);
    EXPECT_TRUE(recovered.errors.empty()) << Show(recovered.errors);
    // Undoing the recovery log restores the logged state, not the original names.
    EXPECT_EQ(LoggedFiles(renames), folder.Files()) << Show(folder.Files());

    // ...so the original log can then be undone as if nothing had happened.
    const ExecResult undone = Undo(log, undoDir);
    EXPECT_EQ(3, undone.renamed);
    EXPECT_EQ(OriginalFiles(OldNames(renames)), folder.Files()) << Show(folder.Files());
}

}  // namespace
}  // namespace dezorur
