// Undo log files: the writer, the reader, and the creation of the folder they live in.
//
// A log is UTF-16LE text with a byte order mark: a header line (kUndoHeader, TAB, local time stamp)
// and one line per renamed file (folder, TAB, name before, TAB, name after), every line ending in
// CR LF. It is written in one piece to a file that did not exist before, so a log is never
// overwritten, and read in one piece, so a damaged log is refused before any file is touched.
#include "DezorurInternal.h"

#include <algorithm>
#include <string_view>

namespace dezorur {
namespace {

constexpr std::size_t kHeaderLength = sizeof(kUndoHeader) / sizeof(kUndoHeader[0]) - 1;
static_assert(kHeaderLength == 30, "a log header is recognised by exactly these 30 units");
constexpr std::size_t kMaxRecordsReservedAhead = 100000;
constexpr int kMaxNamesPerSecond = 999;  // the plain name and the suffixes _2 to _999

const wchar_t kNotAnUndoLog[] = L"This file is not a Tamberly File Dezorur undo log.";

void SetError(std::wstring* error, const std::wstring& message) {
    if (error != nullptr) *error = message;
}

// Decimal digits of `value`, left-padded with zeros to at least `width`.
std::wstring ZeroPadded(unsigned value, std::size_t width) {
    std::wstring digits = std::to_wstring(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), L'0');
    return digits;
}

struct Stamp {
    std::wstring header;    // 2024-03-05 14:07:09
    std::wstring baseName;  // undo_20240305_140709
};

Stamp StampOf(const SYSTEMTIME& time) {
    const std::wstring year = ZeroPadded(time.wYear, 4);
    const std::wstring month = ZeroPadded(time.wMonth, 2);
    const std::wstring day = ZeroPadded(time.wDay, 2);
    const std::wstring hour = ZeroPadded(time.wHour, 2);
    const std::wstring minute = ZeroPadded(time.wMinute, 2);
    const std::wstring second = ZeroPadded(time.wSecond, 2);
    Stamp stamp;
    stamp.header = year + L"-" + month + L"-" + day + L" " + hour + L":" + minute + L":" + second;
    stamp.baseName = L"undo_" + year + month + day + L"_" + hour + minute + second;
    return stamp;
}

int DaysInMonth(unsigned year, unsigned month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

void AddOneSecond(SYSTEMTIME& time) {
    if (++time.wSecond < 60) return;
    time.wSecond = 0;
    if (++time.wMinute < 60) return;
    time.wMinute = 0;
    if (++time.wHour < 24) return;
    time.wHour = 0;
    if (++time.wDay <= DaysInMonth(time.wYear, time.wMonth)) return;
    time.wDay = 1;
    if (++time.wMonth <= 12) return;
    time.wMonth = 1;
    ++time.wYear;
}

// The time in a log name "undo_YYYYMMDD_HHMMSS...", when it is one.
bool TimeOfLogName(const std::wstring& name, SYSTEMTIME& time) {
    constexpr std::size_t kStampEnd = 20;  // "undo_" + 8 digits + "_" + 6 digits
    if (name.size() < kStampEnd || name[13] != L'_') return false;
    unsigned fields[6] = {};
    const std::size_t starts[6] = {5, 9, 11, 14, 16, 18};
    const std::size_t widths[6] = {4, 2, 2, 2, 2, 2};
    for (int field = 0; field < 6; ++field) {
        for (std::size_t i = 0; i < widths[field]; ++i) {
            const wchar_t unit = name[starts[field] + i];
            if (unit < L'0' || unit > L'9') return false;
            fields[field] = fields[field] * 10 + static_cast<unsigned>(unit - L'0');
        }
    }
    if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31 || fields[3] > 23 || fields[4] > 59 ||
        fields[5] > 59) {
        return false;
    }
    time = SYSTEMTIME{};
    time.wYear = static_cast<WORD>(fields[0]);
    time.wMonth = static_cast<WORD>(fields[1]);
    time.wDay = static_cast<WORD>(fields[2]);
    time.wHour = static_cast<WORD>(fields[3]);
    time.wMinute = static_cast<WORD>(fields[4]);
    time.wSecond = static_cast<WORD>(fields[5]);
    return true;
}

// The name of the newest log in the folder that carries a time, and that time. Undo Last takes logs
// newest name first, so a new log must sort after it even when the clock was set back meanwhile.
bool NewestLogTime(const std::wstring& directory, std::wstring& newestName, SYSTEMTIME& time) {
    for (const std::wstring& path : ListUndoLogs(directory)) {
        std::wstring folder;
        SplitPathIntoDirectoryAndName(path, folder, newestName);
        if (TimeOfLogName(newestName, time)) return true;
    }
    newestName.clear();
    return false;
}
std::wstring BuildLogText(const std::wstring& stampText, const std::vector<UndoRecord>& records) {
    std::size_t length = 1 + kHeaderLength + 1 + stampText.size() + 2;
    for (const UndoRecord& record : records) {
        length += record.directory.size() + record.oldName.size() + record.newName.size() + 4;
    }
    std::wstring text;
    text.reserve(length);
    text += L'\xFEFF';
    text += kUndoHeader;
    text += L'\t';
    text += stampText;
    text += L"\r\n";
    for (const UndoRecord& record : records) {
        AppendFileLine(text, record.directory, record.oldName, record.newName);
    }
    return text;
}

bool HasSeparator(std::wstring_view text) { return text.find_first_of(L"\\/") != std::wstring_view::npos; }

// Splits one record line into its three fields. A line is sound only with exactly two TABs,
// three non-empty fields, and bare names: a separator inside a name would let undoing move a
// file into another folder, and this program never writes such a name.
bool ParseRecordLine(std::wstring_view line, UndoRecord& record) {
    constexpr auto npos = std::wstring_view::npos;
    const std::size_t firstTab = line.find(L'\t');
    if (firstTab == npos) return false;
    const std::size_t secondTab = line.find(L'\t', firstTab + 1);
    if (secondTab == npos) return false;
    if (line.find(L'\t', secondTab + 1) != npos) return false;
    const std::wstring_view directory = line.substr(0, firstTab);
    const std::wstring_view oldName = line.substr(firstTab + 1, secondTab - firstTab - 1);
    const std::wstring_view newName = line.substr(secondTab + 1);
    if (directory.empty() || oldName.empty() || newName.empty()) return false;
    if (HasSeparator(oldName) || HasSeparator(newName)) return false;
    record.directory.assign(directory);
    record.oldName.assign(oldName);
    record.newName.assign(newName);
    return true;
}

std::wstring DamagedLineMessage(std::size_t lineNumber) {
    return L"Line " + std::to_wstring(lineNumber) + L" of the undo log is damaged.";
}

// Reads the whole file at `path` into `bytes`. Fails with the message for the caller.
bool ReadWholeFile(const std::wstring& path, std::string& bytes, std::wstring& message) {
    FileHandle file(Os().createFile(NormalizeWin32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        message = DescribeError(Os().getLastError());
        return false;
    }
    LARGE_INTEGER size{};
    if (!Os().getFileSizeEx(file.Get(), &size)) {
        message = DescribeError(Os().getLastError());
        return false;
    }
    if (size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > kMaxUndoLogBytes) {
        message = L"The file is too large to be an undo log.";
        return false;
    }
    if (size.QuadPart == 0) {
        message = kNotAnUndoLog;
        return false;
    }
    const auto byteCount = static_cast<DWORD>(size.QuadPart);  // at most 32 MiB, so it fits
    bytes.assign(byteCount, '\0');
    DWORD bytesRead = 0;
    if (!Os().readFile(file.Get(), bytes.data(), byteCount, &bytesRead, nullptr)) {
        message = DescribeError(Os().getLastError());
        return false;
    }
    file.Reset();
    if (bytesRead < byteCount) {
        message = L"The file could not be read completely.";
        return false;
    }
    return true;
}

// The little-endian UTF-16 units that follow the byte order mark.
std::wstring TextAfterMark(const std::string& bytes) {
    std::wstring text((bytes.size() - 2) / 2, L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto low = static_cast<unsigned char>(bytes[2 + 2 * i]);
        const auto high = static_cast<unsigned char>(bytes[3 + 2 * i]);
        text[i] = static_cast<wchar_t>(low | (high << 8));
    }
    return text;
}

// Parses the bytes of a log file; `parsed.path` is left to the caller.
bool ParseLog(const std::string& bytes, UndoLog& parsed, std::wstring& message) {
    if (bytes.size() % 2 != 0 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE) {
        message = kNotAnUndoLog;
        return false;
    }
    const std::wstring text = TextAfterMark(bytes);
    // At most one record per line. Reserving saves the growing vector's copies; the cap keeps a
    // damaged file full of line breaks from reserving memory for records it never yields.
    const auto lineBreaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), L'\n'));
    parsed.records.reserve(std::min<std::size_t>(lineBreaks + 1, kMaxRecordsReservedAhead));

    std::size_t lineIndex = 0;  // the header is line index 0, shown as line 1
    // Handles one finished line; false stops the reading with `message` set.
    auto takeLine = [&](std::wstring_view line) -> bool {
        const std::size_t index = lineIndex++;
        if (index == 0) {
            if (line.size() < kHeaderLength || line.substr(0, kHeaderLength) != kUndoHeader) {
                message = kNotAnUndoLog;
                return false;
            }
            const std::size_t tab = line.find(L'\t');
            if (tab != std::wstring_view::npos) parsed.createdAt.assign(line.substr(tab + 1));
            return true;
        }
        if (line.empty()) return true;  // blank lines are allowed but still count for line numbers
        UndoRecord record;
        if (!ParseRecordLine(line, record)) {
            message = DamagedLineMessage(index + 1);
            return false;
        }
        parsed.records.push_back(std::move(record));
        return true;
    };

    // LF ends a line; CR is dropped wherever it stands. Most lines hold no stray CR apart from
    // the one before LF, so they are looked at in place and only copied when a CR must go.
    std::wstring withoutCr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        const bool endsInLf = end != std::wstring::npos;
        if (!endsInLf) end = text.size();
        std::wstring_view line(text.data() + start, end - start);
        if (line.find(L'\r') != std::wstring_view::npos) {
            withoutCr.clear();
            for (wchar_t unit : line) {
                if (unit != L'\r') withoutCr += unit;
            }
            line = withoutCr;
        }
        if ((endsInLf || !line.empty()) && !takeLine(line)) return false;  // a last line counts if not empty
        start = end + 1;
    }
    if (lineIndex == 0) {  // nothing but CRs after the byte order mark
        message = kNotAnUndoLog;
        return false;
    }
    return true;
}

}  // namespace

void AppendFileLine(std::wstring& text, const std::wstring& directory, const std::wstring& first,
                    const std::wstring& second) {
    text += directory;
    text += L'\t';
    text += first;
    text += L'\t';
    text += second;
    text += L"\r\n";
}

bool EnsureDirectory(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = Os().getFileAttributes(NormalizeWin32Path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

    // Create missing parents first, but never try to create a drive (C:) or a first component
    // that has no separator before it.
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator != std::wstring::npos && separator != 0) {
        const std::wstring parent = path.substr(0, separator);
        if (!parent.empty() && parent.back() != L':' && parent.find_first_of(L"\\/") != std::wstring::npos) {
            EnsureDirectory(parent);  // a failure shows up when the folder itself cannot be made
        }
    }
    if (Os().createDirectory(NormalizeWin32Path(path).c_str(), nullptr)) return true;
    return Os().getLastError() == ERROR_ALREADY_EXISTS;  // made by someone else meanwhile
}

bool SaveUndoLog(const std::wstring& directory, const std::vector<UndoRecord>& records, std::wstring& outPath,
                 std::wstring* error) {
    return SaveUndoLogNoting(directory, records, outPath, error, [](const std::wstring&) {});
}

bool SaveUndoLogNoting(const std::wstring& directory, const std::vector<UndoRecord>& records, std::wstring& outPath,
                       std::wstring* error, const std::function<void(const std::wstring&)>& created) {
    outPath.clear();
    if (error != nullptr) error->clear();
    if (directory.empty()) {
        SetError(error, L"No undo folder was given.");
        return false;
    }
    if (!EnsureDirectory(directory)) {
        SetError(error, L"The undo folder could not be created.");
        return false;
    }

    SYSTEMTIME now{};
    Os().getLocalTime(&now);
    std::wstring newestName;
    SYSTEMTIME newest{};
    if (NewestLogTime(directory, newestName, newest) &&
        CompareIgnoreCase(StampOf(now).baseName, StampOf(newest).baseName) < 0) {
        // The clock is behind the newest log (summer time ended, or it was reset): the new log takes
        // the second after that log's, so that it is still the one Undo Last finds first.
        now = newest;
        AddOneSecond(now);
    }

    // CREATE_NEW with no sharing: an existing log is never opened, only skipped for the next suffix.
    // A candidate that would sort before the newest log is skipped too.
    const Stamp stamp = StampOf(now);
    std::wstring logPath;
    HANDLE opened = INVALID_HANDLE_VALUE;
    for (int attempt = 1; attempt <= kMaxNamesPerSecond; ++attempt) {
        const std::wstring candidate =
            attempt == 1 ? stamp.baseName + L".txt" : stamp.baseName + L"_" + std::to_wstring(attempt) + L".txt";
        if (!newestName.empty() && CompareIgnoreCase(candidate, newestName) <= 0) continue;
        logPath = JoinPath(directory, candidate);
        opened = Os().createFile(NormalizeWin32Path(logPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened != INVALID_HANDLE_VALUE && opened != nullptr) break;
        opened = INVALID_HANDLE_VALUE;
        const DWORD code = Os().getLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            SetError(error, DescribeError(code));
            return false;
        }
    }
    if (opened == INVALID_HANDLE_VALUE) {
        SetError(error, L"Too many undo logs carry this timestamp.");
        return false;
    }

    FileHandle file(opened);
    created(logPath);

    const std::wstring text = BuildLogText(stamp.header, records);
    const std::uint64_t byteCount = static_cast<std::uint64_t>(text.size()) * sizeof(wchar_t);
    // One write of a 32-bit count: a log too big for it is never cut short silently. The log is on
    // the disk before it is closed: the journal that it replaces goes right after, and a power cut
    // must not leave the journal's deletion without the log's bytes.
    const bool fitsOneWrite = byteCount <= 0xFFFFFFFFull;
    DWORD bytesWritten = 0;
    BOOL written = FALSE;
    BOOL flushed = FALSE;
    DWORD code = ERROR_SUCCESS;
    if (fitsOneWrite) {
        written = Os().writeFile(file.Get(), text.data(), static_cast<DWORD>(byteCount), &bytesWritten, nullptr);
        code = Os().getLastError();
        if (written && bytesWritten == byteCount) {
            flushed = Os().flushFileBuffers(file.Get());
            if (!flushed) code = Os().getLastError();
        }
    }
    file.Reset();  // closed before a possible delete
    if (!written || bytesWritten != byteCount || !flushed) {
        Os().deleteFile(NormalizeWin32Path(logPath).c_str());  // a half log must not look like a real one
        SetError(error, written && bytesWritten != byteCount ? L"The undo log was written only partly."
                        : fitsOneWrite                        ? DescribeError(code)
                                                              : L"The undo log was written only partly.");
        return false;
    }
    outPath = logPath;
    return true;
}

bool LoadUndoLog(const std::wstring& path, UndoLog& log, std::wstring* error) {
    if (error != nullptr) error->clear();
    log = UndoLog{};

    std::string bytes;
    std::wstring message;
    UndoLog parsed;
    if (!ReadWholeFile(path, bytes, message) || !ParseLog(bytes, parsed, message)) {
        SetError(error, message);
        return false;
    }
    parsed.path = path;
    log = std::move(parsed);
    return true;
}

}  // namespace dezorur
