// The window's start after a crash: a journal that a dead process left in the undo folder is found
// before Undo Last's state is set, the status bar says what was found, and Undo Last puts the files
// back; a journal that cannot be read is named and left alone.
#include "CommandTestSupport.h"
#include "MessageBoxAnswerer.h"
#include "WindowFixture.h"

#include <map>

namespace dezorur::test {
namespace {

using Files = std::map<std::wstring, std::string>;

// A journal written as a process with id 4242 writes it: a rename of a.txt to b.txt and b.txt to
// a.txt, cut off in pass 1 after a.txt went to its temporary name.
std::wstring JournalOfASwapCutInPassOne(const std::wstring& folder) {
    return L"\xFEFFTamberly File Dezorur batch journal\t1\r\nbatch\trename\r\nprocess\t4242\r\njobs\t2\r\n"
           L"job\t" + folder + L"\ta.txt\tb.txt\r\njob\t" + folder + L"\tb.txt\ta.txt\r\nbegin\r\n"
           L"temporary\t0\ta.txt.vexor_4242_0.tmp\r\n";
}

void WriteText(const std::wstring& path, const std::wstring& text) {
    WriteBytes(path, std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
}

// The main window starts only once the test has left a crashed batch behind.
class StartupRecoveryTest : public WindowFixture {
protected:
    void SetUp() override { RemoveTree(dezorur::DefaultUndoDirectory()); }
    void TearDown() override {
        WindowFixture::TearDown();
        RemoveTree(dezorur::DefaultUndoDirectory());
    }
    void StartWindow() { WindowFixture::SetUp(); }
    std::wstring JournalPath() const { return dezorur::DefaultUndoDirectory() + L"\\journal_4242_1.txt"; }
};

TEST_F(StartupRecoveryTest, SaysWhatACrashLeftAndUndoLastPutsTheFilesBack) {
    const TempFolder folder;
    folder.Write(L"a.txt.vexor_4242_0.tmp", "a");
    folder.Write(L"b.txt", "b");
    MakeFolders(dezorur::DefaultUndoDirectory());
    WriteText(JournalPath(), JournalOfASwapCutInPassOne(folder.Path()));

    StartWindow();
    EXPECT_EQ(StatusPartText(1), L"A rename was cut short when the program last stopped. Use \"Undo Last\" to put 1 file back.");
    EXPECT_FALSE(PathExists(JournalPath()));
    EXPECT_EQ(folder.Files(), (Files{{L"a.txt.vexor_4242_0.tmp", "a"}, {L"b.txt", "b"}})) << "start-up moves nothing";
    ASSERT_EQ(UndoLogs().size(), 1u);
    EXPECT_TRUE(IsWindowEnabled(app::g_undoButton));

    const MessageBoxAnswerer answerer(Window(), {IDOK});
    Click(app::g_undoButton);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(0u, answerer.Seen()[0].text.rfind(L"Restore the original names of 1 file renamed at ", 0))
        << Narrow(answerer.Seen()[0].text);
    EXPECT_EQ(folder.Files(), (Files{{L"a.txt", "a"}, {L"b.txt", "b"}}));
    EXPECT_EQ(StatusPartText(1), L"Restored the original names of 1 file.");
    EXPECT_TRUE(UndoLogs().empty());
    EXPECT_FALSE(IsWindowEnabled(app::g_undoButton));
}

TEST_F(StartupRecoveryTest, AJournalThatCannotBeReadIsNamedAndLeftAlone) {
    const TempFolder folder;
    folder.Write(L"a.txt.vexor_4242_0.tmp", "a");
    folder.Write(L"b.txt", "b");
    MakeFolders(dezorur::DefaultUndoDirectory());
    std::wstring damaged = JournalOfASwapCutInPassOne(folder.Path());
    damaged.replace(damaged.find(L"\tb.txt\ta.txt"), 1, L"\\");  // a job line that is no longer sound
    WriteText(JournalPath(), damaged);

    StartWindow();
    EXPECT_EQ(StatusPartText(1), L"The record of a rename cut short could not be read and was left in the undo folder: " +
                                     JournalPath() + L".");
    EXPECT_TRUE(PathExists(JournalPath()));
    EXPECT_TRUE(UndoLogs().empty());
    EXPECT_FALSE(IsWindowEnabled(app::g_undoButton));
    EXPECT_EQ(folder.Files(), (Files{{L"a.txt.vexor_4242_0.tmp", "a"}, {L"b.txt", "b"}}));
}

}  // namespace
}  // namespace dezorur::test
