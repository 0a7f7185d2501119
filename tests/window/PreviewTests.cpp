// The live preview: fields read into the options, the plan shown in the New Name column and the
// summary line, the buttons that depend on it, and one rebuild per pause in typing.
#include "WindowFixture.h"

#include <algorithm>
#include <climits>

namespace dezorur::test {
namespace {

using PreviewTest = WindowFixture;

// Counts the summary updates (SB_SETTEXTW for part 0): each preview rebuild writes exactly one.
class SummaryCounter {
public:
    // The count is reset on each construction, so every counter starts at zero although its
    // storage is static; subclass id 91 keeps this subclass apart from any other on the status
    // bar.
    SummaryCounter() {
        count_ = 0;
        SetWindowSubclass(app::g_statusBar, Proc, 91, 0);
    }
    ~SummaryCounter() { RemoveWindowSubclass(app::g_statusBar, Proc, 91); }
    SummaryCounter(const SummaryCounter&) = delete;
    SummaryCounter& operator=(const SummaryCounter&) = delete;

    int Count() const { return count_; }
    ULONGLONG LastTick() const { return lastTick_; }

private:
    // Only SB_SETTEXTW for part 0 counts: the low byte of the low word of wParam is the part
    // index, and the higher bits carry drawing flags. The message is passed on, so the bar still
    // shows the text.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
        if (message == SB_SETTEXTW && LOBYTE(LOWORD(wParam)) == 0) {
            ++count_;
            lastTick_ = GetTickCount64();
        }
        return DefSubclassProc(window, message, wParam, lParam);
    }
    // These are static because the subclass callback receives no object pointer here, so two live
    // counters would share the same values.
    static inline int count_ = 0;
    static inline ULONGLONG lastTick_ = 0;
};

// Real files on disk, listed in the window.
void ListFiles(const TempFolder& folder, std::initializer_list<const wchar_t*> names) {
    // Each name is written as a one-byte file, and then all of them are added in a single batch.
    std::vector<std::wstring> paths;
    for (const wchar_t* name : names) {
        folder.Write(name, "x");
        paths.push_back(folder / name);
    }
    app::AddPathsToList(paths);
}

TEST_F(PreviewTest, BurstOfEditsRebuildsOnceAfterThePause) {
    TempFolder folder;
    ListFiles(folder, {L"a.txt", L"b.txt"});
    // The counter is installed after the files are listed, so the rebuild caused by adding them is
    // not counted.
    const SummaryCounter counter;
    const std::wstring typed[] = {L"p", L"ph", L"pho", L"phot", L"photo_<n>"};
    ULONGLONG lastEdit = 0;
    ULONGLONG longestGap = 0;
    for (const std::wstring& text : typed) {
        TypeInto(app::g_templateEdit, text);  // the edit sends EN_CHANGE to the window
        const ULONGLONG now = GetTickCount64();
        // The longest gap between edits decides whether these edits really formed one burst.
        if (lastEdit != 0) longestGap = std::max(longestGap, now - lastEdit);
        lastEdit = now;
        // Each edit leaves a rebuild pending instead of running it at once.
        EXPECT_TRUE(app::g_previewPending);
        PumpMessages(20);  // keystrokes 20 ms apart, with the window handling its messages meanwhile
    }
    // A machine too busy to keep the keystrokes within the 120 ms pause makes no burst of them.
    if (longestGap < 100) {
        EXPECT_EQ(counter.Count(), 0) << "no rebuild while the typing goes on";
    }
    // The first rebuild is given up to 3 s to arrive.
    ASSERT_TRUE(PumpUntil([&] { return counter.Count() > 0; }, 3000)) << "no rebuild after the pause";
    // Another 400 ms of pumping shows that no second rebuild follows.
    PumpMessages(400);  // nothing more follows
    if (longestGap < 100) {
        EXPECT_EQ(counter.Count(), 1) << "one rebuild for the whole burst";
    }
    // The time from the last edit to the rebuild must be at least 90 ms, which is the pause less
    // some timer slack, and at most 1500 ms.
    const ULONGLONG delay = counter.LastTick() - lastEdit;
    EXPECT_GE(delay, 90u) << "rebuilt before the pause was over";
    EXPECT_LE(delay, 1500u);
    EXPECT_FALSE(app::g_previewPending);
    EXPECT_EQ(app::g_options.pattern, L"photo_<n>");
    // Start 1, step 1 and 3 digits give 001 and 002, and the extension is kept.
    EXPECT_EQ(ListCellText(0, 2), L"photo_001.txt");
    EXPECT_EQ(ListCellText(1, 2), L"photo_002.txt");
}

TEST_F(PreviewTest, EveryTemplateFieldStartsThePreviewTimerAndOtherNoticesDoNot) {
    struct Row {
        HWND* field;
        WORD code;
        bool starts;
    };
    const Row rows[] = {
        {&app::g_templateEdit, EN_CHANGE, true}, {&app::g_startEdit, EN_CHANGE, true},
        {&app::g_stepEdit, EN_CHANGE, true},     {&app::g_digitsEdit, EN_CHANGE, true},
        {&app::g_templateEdit, EN_UPDATE, false}, {&app::g_digitsEdit, EN_SETFOCUS, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "id " << GetDlgCtrlID(*row.field) << " code " << row.code);
        // Lets any earlier timer run out, so each row starts with nothing pending.
        PumpMessages(200);
        ASSERT_FALSE(app::g_previewPending);
        const SummaryCounter counter;
        // The notice is built the way an edit control sends it: control id and code in wParam,
        // control handle in lParam.
        SendMessageW(Window(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(*row.field), row.code),
                     reinterpret_cast<LPARAM>(*row.field));
        EXPECT_EQ(app::g_previewPending, row.starts);
        // Rows that must not start the timer still wait 300 ms, to show that no rebuild arrives.
        PumpUntil([&] { return counter.Count() > 0; }, row.starts ? 3000 : 300);
        PumpMessages(150);
        EXPECT_EQ(counter.Count(), row.starts ? 1 : 0);
        EXPECT_FALSE(app::g_previewPending);
    }
}

TEST_F(PreviewTest, OtherTimersAndEditsBeforeTheListExistAreIgnored) {
    const SummaryCounter counter;
    // Timer id 2 is not the preview timer, so it must not cause a rebuild.
    SendMessageW(Window(), WM_TIMER, 2, 0);
    EXPECT_EQ(counter.Count(), 0);
    // While the window is still being built, an edit must not start the timer.
    HWND list = app::g_list;
    // A null g_list counts as the window still being built. The real handle is put back before
    // pumping so later code finds the list.
    app::g_list = nullptr;
    SendMessageW(Window(), WM_COMMAND, MAKEWPARAM(app::kIdTemplateEdit, EN_CHANGE), reinterpret_cast<LPARAM>(app::g_templateEdit));
    EXPECT_FALSE(app::g_previewPending);
    app::g_list = list;
    PumpMessages(250);
    EXPECT_EQ(counter.Count(), 0);
}

TEST_F(PreviewTest, ControlNumberReadsALeadingNumberOrFallsBack) {
    struct Row {
        std::wstring text;
        std::int64_t value;
    };
    // Empty or non-numeric text gives the fallback of 1. A leading sign and leading blanks are
    // accepted, but a sign followed by a blank is not, and text after the digits is ignored.
    // Values out of range stop at LLONG_MAX or LLONG_MIN instead of wrapping around.
    const Row rows[] = {
        {L"", 1},
        {L"abc", 1},
        {L"4x", 4},
        {L"-7", -7},
        {L"+3", 3},
        {L"  12", 12},
        {L"0", 0},
        {L"-5", -5},
        {L"99", 99},
        {L"- 5", 1},
        {L"9223372036854775807", LLONG_MAX},
        {L"99999999999999999999", LLONG_MAX},
        {L"-99999999999999999999", LLONG_MIN},
    };
    for (const Row& row : rows) {
        SetWindowTextW(app::g_startEdit, row.text.c_str());
        EXPECT_EQ(app::ControlNumber(app::g_startEdit, 1), row.value) << "text \"" << Narrow(row.text) << "\"";
    }
    // ControlText returns the field's text unchanged.
    EXPECT_EQ(app::ControlText(app::g_templateEdit), L"<name>_<n>");
}

TEST_F(PreviewTest, RefreshReadsTheFieldsAndClampsTheDigits) {
    struct Row {
        std::wstring start, step, digits;
        std::int64_t startValue, stepValue;
        std::int32_t digitsValue;
    };
    // Digits are held to 1 through 10: 0 and -5 become 1, 99 and the huge value become 10, and 4x
    // reads as 4. Start and step are not limited, so a step may be 0 or negative and a huge start
    // stops at LLONG_MAX.
    const Row rows[] = {
        {L"1", L"1", L"3", 1, 1, 3},
        {L"", L"x", L"x", 1, 1, 3},
        {L"-7", L"+3", L"4x", -7, 3, 4},
        {L"10", L"-2", L"0", 10, -2, 1},
        {L"0", L"0", L"-5", 0, 0, 1},
        {L"5", L"5", L"99", 5, 5, 10},
        {L"5", L"5", L"10", 5, 5, 10},
        {L"5", L"5", L"99999999999999999999", 5, 5, 10},
        {L"5", L"5", L"-99999999999999999999", 5, 5, 1},
        {L"99999999999999999999", L"1", L"1", LLONG_MAX, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << Narrow(row.start) << " / " << Narrow(row.step) << " / " << Narrow(row.digits));
        SetWindowTextW(app::g_startEdit, row.start.c_str());
        SetWindowTextW(app::g_stepEdit, row.step.c_str());
        SetWindowTextW(app::g_digitsEdit, row.digits.c_str());
        app::RefreshPreview();
        EXPECT_EQ(app::g_options.start, row.startValue);
        EXPECT_EQ(app::g_options.step, row.stepValue);
        EXPECT_EQ(app::g_options.digits, row.digitsValue);
    }
    SetWindowTextW(app::g_templateEdit, L" <n> ");
    app::RefreshPreview();
    EXPECT_EQ(app::g_options.pattern, L" <n> ") << "the template is taken as typed, blanks and all";
}

TEST_F(PreviewTest, SummaryAndButtonsFollowThePlan) {
    TempFolder folder;
    ListFiles(folder, {L"a.txt", L"b.txt", L"c.txt"});
    struct Row {
        std::wstring pattern;
        std::wstring summary;
        bool renameEnabled;
        std::wstring firstNewName;
    };
    // The default template gives a_001.txt. Plain <name> keeps every name, so nothing needs
    // renaming. "same" makes three identical names, and "a:<n>" holds a colon, which a Windows
    // file name cannot contain, so every entry is a problem.
    const Row rows[] = {
        {L"<name>_<n>", L"3 files - 3 to rename - 0 problems", true, L"a_001.txt"},
        // Every entry keeps its name: nothing to do.
        {L"<name>", L"3 files - 0 to rename - 0 problems", false, L"a.txt"},
        // One name for all: duplicates are problems and block the whole rename.
        {L"same", L"3 files - 0 to rename - 3 problems", false, L""},
        {L"a:<n>", L"3 files - 0 to rename - 3 problems", false, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.pattern));
        SetWindowTextW(app::g_templateEdit, row.pattern.c_str());
        app::RefreshPreview();
        EXPECT_EQ(StatusPartText(0), row.summary);
        EXPECT_EQ(IsWindowEnabled(app::g_renameButton) != FALSE, row.renameEnabled);
        // In every row the plan keeps one item per listed entry, problem entries included.
        ASSERT_EQ(app::g_plan.items.size(), 3u);
        // A problem entry shows its NewNameText wrapped in parentheses instead of a plain name.
        if (!row.firstNewName.empty()) {
            EXPECT_EQ(ListCellText(0, 2), row.firstNewName);
        } else {
            const std::wstring cell = ListCellText(0, 2);
            EXPECT_EQ(cell, app::NewNameText(app::g_plan.items[0]));
            ASSERT_GE(cell.size(), 2u);
            EXPECT_EQ(cell.front(), L'(');
            EXPECT_EQ(cell.back(), L')');
        }
    }
}

TEST_F(PreviewTest, OneProblemBlocksRenameWhileOthersAreReady) {
    TempFolder folder;
    ListFiles(folder, {L"a.txt", L"b.txt"});
    folder.Write(L"b_002.txt", "taken");  // the second entry's new name is already taken on disk
    app::RefreshPreview();
    // A count of one takes the singular "problem". One blocked entry disables Rename for the whole
    // list, while Clear stays enabled.
    EXPECT_EQ(StatusPartText(0), L"2 files - 1 to rename - 1 problem");
    EXPECT_EQ(ListCellText(0, 2), L"a_001.txt");
    EXPECT_EQ(ListCellText(1, 2), app::NewNameText(app::g_plan.items[1]));
    EXPECT_EQ(app::g_plan.items[1].status, dezorur::PlanStatus::AlreadyExists);
    EXPECT_FALSE(IsWindowEnabled(app::g_renameButton));
    EXPECT_TRUE(IsWindowEnabled(app::g_clearButton));
}

// These text helpers are tested without a window.
TEST(PreviewText, CountFirstErrorsAndAllLines) {
    struct CountRow {
        std::int64_t count;
        std::wstring text;
    };
    // CountText uses the singular only for exactly 1; 0 and -1 take the plural, and numbers have
    // no grouping separators.
    const CountRow counts[] = {{0, L"0 files"}, {1, L"1 file"}, {2, L"2 files"}, {-1, L"-1 files"}, {1000000, L"1000000 files"}};
    for (const CountRow& row : counts) EXPECT_EQ(app::CountText(row.count, L"file", L"files"), row.text);

    const std::vector<std::wstring> five = {L"one", L"two", L"three", L"four", L"five"};
    struct ErrorsRow {
        std::size_t lines;
        std::wstring text;
    };
    // With a limit of 2, each shown line is preceded by a newline, at most two lines appear, and
    // the rest become "(k more)"; an empty list gives an empty string.
    const ErrorsRow errors[] = {
        {0, L""},
        {1, L"\none"},
        {2, L"\none\ntwo"},
        {3, L"\none\ntwo\n(1 more)"},
        {5, L"\none\ntwo\n(3 more)"},
    };
    for (const ErrorsRow& row : errors) {
        const std::vector<std::wstring> lines(five.begin(), five.begin() + static_cast<std::ptrdiff_t>(row.lines));
        EXPECT_EQ(app::FirstErrors(lines, 2), row.text) << row.lines << " lines";
    }
    // A limit of 0 shows no lines, only the count of all five.
    EXPECT_EQ(app::FirstErrors(five, 0), L"\n(5 more)");
    EXPECT_EQ(app::AllLines({}), L"");
    // AllLines uses the same newline-before-each format, with no limit.
    EXPECT_EQ(app::AllLines(five), L"\none\ntwo\nthree\nfour\nfive");
}

}  // namespace
}  // namespace dezorur::test
