// Fault sweep: small batches (swaps, rotations, shifts, case changes) in which every single move of
// both passes fails in turn, with rollback moves that fail once, twice or for good. Every run must
// end with each file either under its old name or reported exactly where it is and where it
// belongs, covered by a recovery log whose undo puts every file back.
#include "RenameTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace dezorur {
namespace {

using test::ContentOf;
using test::MoveScript;
using test::NamePair;
using test::OriginalFiles;
using test::ScopedMoveScript;
using test::Show;
using test::TempFolder;

struct Batch {
    std::string label;
    std::vector<std::wstring> files;
    std::vector<NamePair> renames;  // in job order
};

std::wstring Numbered(const wchar_t* stem, std::size_t number) { return stem + std::to_wstring(number); }

std::vector<Batch> Batches() {
    std::vector<Batch> batches;
    for (std::size_t n = 1; n <= 6; ++n) {
        Batch rotation{"rotation of " + std::to_string(n), {}, {}};
        Batch shiftUp{"shift up of " + std::to_string(n), {}, {}};
        Batch shiftUpReversed{"shift up in reverse job order of " + std::to_string(n), {}, {}};
        Batch caseOnly{"case change of " + std::to_string(n), {}, {}};
        for (std::size_t i = 0; i < n; ++i) {
            rotation.files.push_back(Numbered(L"f", i));
            // One file alone is renamed; two swap; more rotate.
            rotation.renames.emplace_back(Numbered(L"f", i), n == 1 ? L"g0" : Numbered(L"f", (i + 1) % n));
            shiftUp.files.push_back(Numbered(L"file_", i + 1));
            shiftUp.renames.emplace_back(Numbered(L"file_", i + 1), Numbered(L"file_", i + 2));
            caseOnly.files.push_back(Numbered(L"Photo_", i) + L".JPG");
            caseOnly.renames.emplace_back(Numbered(L"Photo_", i) + L".JPG", Numbered(L"photo_", i) + L".jpg");
        }
        shiftUpReversed.files = shiftUp.files;
        shiftUpReversed.renames.assign(shiftUp.renames.rbegin(), shiftUp.renames.rend());
        batches.push_back(rotation);
        batches.push_back(shiftUp);
        batches.push_back(shiftUpReversed);
        batches.push_back(caseOnly);
    }
    return batches;
}

struct RollBackFault {
    int move;  // 0: none, -1: every rollback move
    int failures;
};

bool ParseStrandedLine(const std::wstring& line, std::wstring& current, std::wstring& rightful) {
    const std::wstring head = L"Not put back: ";
    const std::wstring middle = L" should be ";
    const std::size_t split = line.find(middle);
    if (line.rfind(head, 0) != 0 || split == std::wstring::npos || line.back() != L'.') return false;
    current = line.substr(head.size(), split - head.size());
    rightful = line.substr(split + middle.size(), line.size() - split - middle.size() - 1);
    return true;
}

TEST(FaultSweep, EveryFailedMoveEndsWithEveryFileBackOrCoveredByARecoveryLog) {
    int runs = 0;
    int runsWithStrandedFiles = 0;
    int filesChecked = 0;
    for (const Batch& batch : Batches()) {
        const int n = static_cast<int>(batch.renames.size());
        for (int failMove = 1; failMove <= 2 * n; ++failMove) {
            std::vector<RollBackFault> faults = {{0, 0}, {-1, 3}};
            for (int move = 1; move < failMove; ++move) {
                for (int failures = 1; failures <= 3; ++failures) faults.push_back({move, failures});
            }
            for (const RollBackFault fault : faults) {
                SCOPED_TRACE(batch.label + ", move " + std::to_string(failMove) + " fails, rollback move " +
                             std::to_string(fault.move) + " fails " + std::to_string(fault.failures) + " times");
                ++runs;
                TempFolder folder;
                test::WriteFiles(folder, batch.files);
                // The list holds the files in job order, so the plan's order is the batch's order.
                std::vector<Entry> entries;
                Plan plan;
                plan.renameCount = n;
                for (const auto& [from, to] : batch.renames) {
                    plan.items.push_back(PlanItem{entries.size(), to, PlanStatus::Ready, L""});
                    entries.push_back(Entry{folder.Path(), from, 0, 0});
                }
                const std::vector<Entry> entriesBefore = entries;
                const std::wstring undoDir = folder / L"undo";

                MoveScript script;
                script.failMove = failMove;
                script.failRollBackMove = fault.move;
                script.rollBackFailures = fault.failures;
                ExecResult result;
                {
                    ScopedMoveScript seam(script);
                    result = Execute(entries, plan, undoDir);
                }

                // The result of a stopped batch.
                EXPECT_EQ(0, result.renamed);
                EXPECT_EQ(n, result.failed);
                EXPECT_TRUE(result.stopped);
                for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entriesBefore[i].name, entries[i].name);
                for (const test::RecordedMove& move : script.moves) EXPECT_EQ(0u, move.flags);
                const std::wstring failedName = failMove <= n ? batch.renames[static_cast<std::size_t>(failMove - 1)].first
                                                              : batch.renames[static_cast<std::size_t>(failMove - n - 1)].second;
                ASSERT_FALSE(result.errors.empty());
                EXPECT_EQ(failedName + L": " + DescribeError(ERROR_ACCESS_DENIED), result.errors.front());
                std::vector<std::wstring> expectedErrors = {result.errors.front()};
                expectedErrors.insert(expectedErrors.end(), result.stranded.begin(), result.stranded.end());
                EXPECT_EQ(expectedErrors, result.errors) << Show(result.errors);
                if (fault.move > 0 && fault.failures < 3) {
                    EXPECT_EQ(fault.failures, script.sleeps);  // one pause after each failed try
                }

                // What the disk says: every content exactly once; each one not under its own name is
                // exactly one stranded line, naming where it is and where it belongs.
                const std::map<std::wstring, std::string> disk = folder.Files();
                std::map<std::string, std::wstring> rightfulNameOf;
                for (const std::wstring& name : batch.files) rightfulNameOf[ContentOf(name)] = name;
                std::set<std::wstring> expectedLines;
                std::set<std::string> contentsSeen;
                for (const auto& [name, content] : disk) {
                    ASSERT_TRUE(rightfulNameOf.count(content)) << Show(disk);
                    EXPECT_TRUE(contentsSeen.insert(content).second) << Show(disk);
                    const std::wstring& rightful = rightfulNameOf[content];
                    if (name != rightful) {
                        expectedLines.insert(L"Not put back: " + (folder / name) + L" should be " + (folder / rightful) + L".");
                    }
                }
                EXPECT_EQ(batch.files.size(), disk.size()) << Show(disk);
                filesChecked += static_cast<int>(disk.size());
                EXPECT_EQ(expectedLines, std::set<std::wstring>(result.stranded.begin(), result.stranded.end()))
                    << Show(result.stranded) << Show(disk);
                EXPECT_EQ(expectedLines.size(), result.stranded.size());
                EXPECT_EQ(expectedLines.empty(), result.noneStranded);
                // A rollback move that fails fewer than three times still gets its file back.
                if (fault.move >= 0 && fault.failures < 3) {
                    EXPECT_TRUE(result.noneStranded) << Show(result.stranded);
                }
                if (fault.move > 0 && fault.failures == 3) {
                    EXPECT_FALSE(result.noneStranded);
                }

                if (result.noneStranded) {
                    EXPECT_TRUE(result.undoLogPath.empty());
                    EXPECT_FALSE(test::PathExists(undoDir));
                    EXPECT_EQ(OriginalFiles(batch.files), disk) << Show(disk);
                    continue;
                }
                ++runsWithStrandedFiles;

                // The recovery log: one record per stranded line, in the same order, leading from
                // where the file is to where it belongs; undoing it puts every file back.
                ASSERT_EQ(std::vector<std::wstring>{result.undoLogPath}, ListUndoLogs(undoDir)) << Show(result.errors);
                UndoLog recovery;
                std::wstring error;
                ASSERT_TRUE(LoadUndoLog(result.undoLogPath, recovery, &error)) << test::Narrow(error);
                ASSERT_EQ(result.stranded.size(), recovery.records.size());
                for (std::size_t i = 0; i < recovery.records.size(); ++i) {
                    std::wstring current, rightful;
                    ASSERT_TRUE(ParseStrandedLine(result.stranded[i], current, rightful)) << test::Narrow(result.stranded[i]);
                    EXPECT_EQ(folder.Path(), recovery.records[i].directory);
                    EXPECT_EQ(current, folder / recovery.records[i].newName);
                    EXPECT_EQ(rightful, folder / recovery.records[i].oldName);
                }
                const ExecResult recovered = Undo(recovery, undoDir);
                EXPECT_EQ(static_cast<std::int32_t>(recovery.records.size()), recovered.renamed);
                EXPECT_TRUE(recovered.errors.empty()) << Show(recovered.errors);
                EXPECT_EQ(OriginalFiles(batch.files), folder.Files()) << Show(folder.Files());
            }
        }
    }
    std::printf("Fault sweep: %d runs (%d with stranded files, each recovered by its log), %d files checked.\n", runs,
                runsWithStrandedFiles, filesChecked);
    RecordProperty("runs", runs);
    RecordProperty("runsWithStrandedFiles", runsWithStrandedFiles);
}

}  // namespace
}  // namespace dezorur
