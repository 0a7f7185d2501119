// Writing and reading an undo log of 10,000 records, against a bare CreateFileW + WriteFile
// (and CreateFileW + ReadFile) of the same bytes, to show what the log code adds to the disk work.
// Reading also has to allocate three strings per record, so a plain copy of the records is timed too.
#include "BenchSupport.h"
#include "Dezorur.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 10000;
constexpr int kRuns = 11;

std::vector<dezorur::UndoRecord> MakeRecords() {
    std::vector<dezorur::UndoRecord> records;
    records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        const std::wstring number = std::to_wstring(i);
        records.push_back({L"C:\\Users\\Ann\\Pictures\\Holiday 2024\\Day " + std::to_wstring(i / 500),
                           L"IMG_" + number + L".JPG", L"holiday_" + number + L".jpg"});
    }
    return records;
}

void DeleteEverythingIn(const std::wstring& folder) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + L"\\" + data.cFileName).c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

std::string ReadAll(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

}  // namespace

int main() {
    using namespace dezorur::bench;
    BenchFolder folder(L"dezorur-undolog-bench");
    const std::wstring undoFolder = folder.Path() + L"\\undo";
    const std::vector<dezorur::UndoRecord> records = MakeRecords();
    CreateDirectoryW(undoFolder.c_str(), nullptr);  // so that no timed run pays for making it

    // The log written by the last timed run stays for the reading runs.
    std::wstring logPath;
    bool saved = true;
    const std::vector<double> save = Measure(
        kRuns, [&] { DeleteEverythingIn(undoFolder); },
        [&] { saved = dezorur::SaveUndoLog(undoFolder, records, logPath, nullptr) && saved; });
    const std::string bytes = ReadAll(logPath);
    if (!saved || bytes.empty()) {
        std::printf("SaveUndoLog failed\n");
        return 1;
    }

    std::size_t loadedRecords = 0;
    const std::vector<double> load = Measure(kRuns, nullptr, [&] {
        dezorur::UndoLog log;
        loadedRecords = dezorur::LoadUndoLog(logPath, log, nullptr) ? log.records.size() : 0;
    });
    if (loadedRecords != records.size()) {
        std::printf("LoadUndoLog read %zu of %zu records\n", loadedRecords, records.size());
        return 1;
    }

    const std::wstring rawPath = folder.Path() + L"\\raw.txt";
    const std::vector<double> rawWrite = Measure(
        kRuns, [&] { DeleteFileW(rawPath.c_str()); },
        [&] {
            HANDLE file = CreateFileW(rawPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(file);
        });
    const std::vector<double> rawRead = Measure(kRuns, nullptr, [&] { ReadAll(rawPath); });

    // Every record read back owns three strings; copying the records shows what that alone costs.
    std::size_t copied = 0;
    const std::vector<double> copyRecords = Measure(kRuns, nullptr, [&] {
        const std::vector<dezorur::UndoRecord> copy = records;
        copied = copy.size();
    });

    std::printf("%d records, %zu bytes per log, %d runs each\n", kRecords, bytes.size(), kRuns);
    Report("SaveUndoLog, 10,000 records", save);
    Report("baseline: CreateFileW + WriteFile of the same bytes", rawWrite);
    ReportRatio("SaveUndoLog / baseline write", Median(save), Median(rawWrite));
    Report("LoadUndoLog, 10,000 records", load);
    Report("baseline: CreateFileW + ReadFile of the same bytes", rawRead);
    ReportRatio("LoadUndoLog / baseline read", Median(load), Median(rawRead));
    Report("context: copying the 10,000 records in memory", copyRecords);
    ReportRatio("LoadUndoLog / (baseline read + record copy)", Median(load), Median(rawRead) + Median(copyRecords));
    if (copied != records.size()) return 1;
    return 0;
}
