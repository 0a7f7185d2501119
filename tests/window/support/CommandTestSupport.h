// Helpers for the tests of the window's commands: pressing controls, the undo folder, files held
// open, and moves that fail on purpose through the engine's OS table.
#pragma once

#include "DezorurApp.h"
#include "DezorurInternal.h"
#include "MessageBoxAnswerer.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <set>
#include <string>
#include <vector>

namespace dezorur::test {

// The real main window with an empty undo folder before and after each test, so that logs of one
// test never reach the next.
class UndoFolderWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        RemoveTree(dezorur::DefaultUndoDirectory());
        WindowFixture::SetUp();
    }
    void TearDown() override {
        WindowFixture::TearDown();
        RemoveTree(dezorur::DefaultUndoDirectory());
    }
};

// Clicks a button of the main window the way a mouse click does (BM_CLICK); returns once the
// command it started, with every message box it showed, has finished.
void Click(HWND button);
// Sends the main window the command of a menu item.
void Command(HWND window, int id);

// A message box the test expects: its text, icon and buttons; the caption is always the program's.
struct ExpectedBox {
    std::wstring text;
    UINT icon;
    std::vector<int> buttons;
};
inline const std::vector<int> kOkOnly = {IDOK};
inline const std::vector<int> kOkCancel = {IDOK, IDCANCEL};
inline const std::vector<int> kYesNo = {IDYES, IDNO};
// Compares the boxes seen with the boxes expected, one by one, showing both on a mismatch.
void ExpectBoxes(const std::vector<SeenMessageBox>& seen, const std::vector<ExpectedBox>& expected);

// Every name shown in the "Current Name" column, top to bottom.
std::vector<std::wstring> ListedNames();

// The undo logs in the present undo folder, newest first.
std::vector<std::wstring> UndoLogs();
// Writes an undo log through the engine's own writer; returns its path (empty on failure).
std::wstring WriteUndoLog(const std::vector<dezorur::UndoRecord>& records);
// Loads a log; fails the test when it cannot be read.
dezorur::UndoLog LoadLog(const std::wstring& path);

// A batch journal as a process with id 4242 leaves it when it dies (format in DezorurInternal.h):
// the header, the batch line (a rename, or with `undoneLog` an undo of that log), the jobs, then the
// `progress` lines as written so far ("begin", "temporary<TAB>0<TAB>...", "pass 1 done", ...).
struct JournalJob {
    std::wstring folder;
    std::wstring before;
    std::wstring after;
};
std::wstring DeadJournalText(const std::wstring& undoneLog, const std::vector<JournalJob>& jobs,
                             const std::vector<std::wstring>& progress);
// Writes it into the present undo folder as journal_4242_<number>.txt; returns its path.
std::wstring WriteDeadJournal(const std::wstring& text, int number = 1);

// Holds a file open with share mode 0, so that nothing can move it meanwhile.
class HeldOpenFile {
public:
    explicit HeldOpenFile(const std::wstring& path);
    ~HeldOpenFile();
    HeldOpenFile(const HeldOpenFile&) = delete;
    HeldOpenFile& operator=(const HeldOpenFile&) = delete;
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// While it lives, every move whose destination name (the last part of the path, any case) is in
// `failingDestinations` fails with ERROR_ACCESS_DENIED, and the engine's pauses between tries
// take no time. Every other move is the real one.
class ScopedFailingMoves {
public:
    explicit ScopedFailingMoves(std::set<std::wstring> failingDestinations);
    ~ScopedFailingMoves();
    ScopedFailingMoves(const ScopedFailingMoves&) = delete;
    ScopedFailingMoves& operator=(const ScopedFailingMoves&) = delete;

private:
    static dezorur::OsTable MakeTable();
    dezorur::ScopedOsTable table_;
};

}  // namespace dezorur::test
