#include "CommandTestSupport.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cwctype>

namespace dezorur::test {
namespace {

std::set<std::wstring> g_failingDestinations;

std::wstring FoldedLastPart(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    return name;
}

BOOL WINAPI FailingMoveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (g_failingDestinations.count(FoldedLastPart(to)) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return MoveFileExW(from, to, flags);
}

void WINAPI NoSleep(DWORD) {}

}  // namespace

void ExpectBoxes(const std::vector<SeenMessageBox>& seen, const std::vector<ExpectedBox>& expected) {
    EXPECT_EQ(seen.size(), expected.size()) << "message boxes seen: " << seen.size();
    for (std::size_t i = 0; i < seen.size() && i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "message box " << i << ": " << Describe(seen[i]));
        EXPECT_EQ(seen[i].caption, L"Tamberly File Dezorur");
        EXPECT_EQ(Narrow(seen[i].text), Narrow(expected[i].text));
        EXPECT_EQ(seen[i].icon, expected[i].icon);
        EXPECT_EQ(seen[i].buttons, expected[i].buttons);
    }
}

void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

void Command(HWND window, int id) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

std::vector<std::wstring> ListedNames() {
    std::vector<std::wstring> names;
    const int rows = static_cast<int>(SendMessageW(app::g_list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        wchar_t buffer[1024] = {};
        LVITEMW item{};
        item.iSubItem = 1;
        item.pszText = buffer;
        item.cchTextMax = 1024;
        SendMessageW(app::g_list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        names.emplace_back(buffer);
    }
    return names;
}

std::vector<std::wstring> UndoLogs() { return dezorur::ListUndoLogs(dezorur::DefaultUndoDirectory()); }

std::wstring WriteUndoLog(const std::vector<dezorur::UndoRecord>& records) {
    std::wstring path, error;
    EXPECT_TRUE(dezorur::SaveUndoLog(dezorur::DefaultUndoDirectory(), records, path, &error)) << Narrow(error);
    return path;
}

dezorur::UndoLog LoadLog(const std::wstring& path) {
    dezorur::UndoLog log;
    std::wstring error;
    EXPECT_TRUE(dezorur::LoadUndoLog(path, log, &error)) << Narrow(path) << ": " << Narrow(error);
    return log;
}

std::wstring DeadJournalText(const std::wstring& undoneLog, const std::vector<JournalJob>& jobs,
                             const std::vector<std::wstring>& progress) {
    using dezorur::JournalLine;
    using dezorur::JournalTag;
    std::wstring text = L"\xFEFF" + std::wstring(dezorur::kJournalHeader) + L"\r\n";
    text += undoneLog.empty() ? JournalLine(JournalTag::Batch, {L"rename"})
                              : JournalLine(JournalTag::Batch, {L"undo", undoneLog});
    text += JournalLine(JournalTag::Process, {L"4242"});
    text += JournalLine(JournalTag::Jobs, {std::to_wstring(jobs.size())});
    for (const JournalJob& job : jobs) text += JournalLine(JournalTag::Job, {job.folder, job.before, job.after});
    for (const std::wstring& line : progress) text += line + L"\r\n";
    return text;
}

std::wstring WriteDeadJournal(const std::wstring& text, int number) {
    const std::wstring undoFolder = dezorur::DefaultUndoDirectory();
    EXPECT_TRUE(MakeFolders(undoFolder)) << Narrow(undoFolder);
    const std::wstring path = undoFolder + L"\\journal_4242_" + std::to_wstring(number) + L".txt";
    EXPECT_TRUE(WriteBytes(path, std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t))))
        << Narrow(path);
    return path;
}

HeldOpenFile::HeldOpenFile(const std::wstring& path)
    : handle_(CreateFileW(LongPath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}

HeldOpenFile::~HeldOpenFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

dezorur::OsTable ScopedFailingMoves::MakeTable() {
    dezorur::OsTable table = dezorur::Win32OsTable();
    table.moveFileEx = FailingMoveFileEx;
    table.sleep = NoSleep;
    return table;
}

ScopedFailingMoves::ScopedFailingMoves(std::set<std::wstring> failingDestinations) : table_(MakeTable()) {
    g_failingDestinations.clear();
    for (const std::wstring& name : failingDestinations) g_failingDestinations.insert(FoldedLastPart(name));
}

ScopedFailingMoves::~ScopedFailingMoves() { g_failingDestinations.clear(); }

}  // namespace dezorur::test
