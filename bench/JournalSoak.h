// A soak of the batch journal's reader: a real journal, cut and damaged in many ways from a fixed seed,
// is read and settled against the real folder of its batch. Nothing may crash, a cut journal is never
// taken for a damaged one, and every record that comes out moves a file of the batch, inside its own
// folder, from a name the batch could have given it to the name it had before.
// Shared by the soak benchmark (many inputs) and the journal tests (fewer).
#pragma once

#include "DezorurInternal.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace dezorur::soak {

struct SoakFigures {
    int inputs = 0;
    int read = 0;          // taken as sound (cut or not)
    int damaged = 0;       // refused as damaged
    int cutsRefused = 0;   // a plain cut refused as damaged: a fault
    int records = 0;       // records that settling produced
    int badRecords = 0;    // records that would move a file out of its folder or off the batch: a fault
    std::vector<std::string> firstFaults;
};

// Whether `record` leads from a name that `contents` could have given a file to that file's name
// before the batch, inside the file's own folder.
inline bool RecordBelongsToBatch(const UndoRecord& record, const JournalContents& contents) {
    if (!IsPlainFileName(record.oldName) || !IsPlainFileName(record.newName)) return false;
    for (const MoveJob& job : contents.jobs) {
        if (job.directory != record.directory || job.sourceName != record.oldName) continue;
        if (record.newName == job.targetName) return true;
        if (IsTemporaryNameOf(record.newName, job.sourceName, contents.processId, nullptr)) return true;
    }
    return false;
}

inline std::string Mutate(const std::string& journal, std::mt19937& random, bool& plainCut) {
    std::string bytes = journal;
    const auto pick = [&](std::size_t limit) {
        return limit == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, limit - 1)(random);
    };
    static const char kTrouble[] = {'\t', '\r', '\n', '\\', '/', ':', '.', '0', '9', '*', '\0'};
    plainCut = false;
    switch (pick(6)) {
        case 0:  // cut at any byte
            bytes.resize(pick(bytes.size() + 1));
            plainCut = true;
            break;
        case 1:  // one byte changed to anything
            if (!bytes.empty()) bytes[pick(bytes.size())] = static_cast<char>(pick(256));
            break;
        case 2: {  // a run of bytes taken out
            const std::size_t at = pick(bytes.size() + 1);
            bytes.erase(at, pick(64) + 1);
            break;
        }
        case 3: {  // a run of random bytes put in
            std::string run(pick(16) + 1, '\0');
            for (char& unit : run) unit = static_cast<char>(pick(256));
            bytes.insert(pick(bytes.size() + 1), run);
            break;
        }
        case 4: {  // one UTF-16 unit replaced by a character that means something in names or lines
            if (bytes.size() >= 4) {
                const std::size_t unit = 1 + pick(bytes.size() / 2 - 1);
                bytes[2 * unit] = kTrouble[pick(sizeof(kTrouble))];
                bytes[2 * unit + 1] = '\0';
            }
            break;
        }
        default: {  // a run repeated
            const std::size_t at = pick(bytes.size() + 1);
            const std::size_t length = std::min<std::size_t>(pick(200) + 1, bytes.size() - at);
            bytes.insert(at + length, bytes.substr(at, length));
            break;
        }
    }
    return bytes;
}

inline SoakFigures SoakJournalReader(const std::string& journal, std::uint32_t seed, int inputs) {
    SoakFigures figures;
    std::mt19937 random(seed);
    for (int input = 0; input < inputs; ++input) {
        bool plainCut = false;
        const std::string bytes = Mutate(journal, random, plainCut);
        ++figures.inputs;
        JournalContents contents;
        if (!ParseJournal(bytes, contents, nullptr)) {
            ++figures.damaged;
            if (plainCut) {
                ++figures.cutsRefused;
                if (figures.firstFaults.size() < 5) {
                    figures.firstFaults.push_back("a cut at byte " + std::to_string(bytes.size()) + " was refused");
                }
            }
            continue;
        }
        ++figures.read;
        const std::vector<FileFound> found = FindBatchFiles(contents);
        std::vector<UndoRecord> putBack;
        for (std::size_t job = 0; job < found.size(); ++job) {
            if (found[job].place == FilePlace::Missing || found[job].place == FilePlace::Undecided) continue;
            if (found[job].name == contents.jobs[job].sourceName) continue;  // where it belongs
            putBack.push_back(UndoRecord{contents.jobs[job].directory, contents.jobs[job].sourceName, found[job].name});
        }
        for (const UndoRecord& record : putBack) {
            ++figures.records;
            if (!RecordBelongsToBatch(record, contents)) {
                ++figures.badRecords;
                if (figures.firstFaults.size() < 5) figures.firstFaults.push_back("input " + std::to_string(input));
            }
        }
    }
    return figures;
}

// ---- A real journal to start from ----

inline std::string& CapturedJournal() {
    static std::string bytes;
    return bytes;
}
inline HANDLE& CapturedJournalHandle() {
    static HANDLE handle = INVALID_HANDLE_VALUE;
    return handle;
}

inline HANDLE WINAPI CreateCapturingJournal(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                            DWORD disposition, DWORD attributes, HANDLE templateFile) {
    const HANDLE file = Win32OsTable().createFile(path, access, share, security, disposition, attributes, templateFile);
    if (std::wstring(path).find(L"\\journal_") != std::wstring::npos) CapturedJournalHandle() = file;
    return file;
}

inline BOOL WINAPI WriteCapturingJournal(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written,
                                         LPOVERLAPPED overlapped) {
    if (file == CapturedJournalHandle()) CapturedJournal().append(static_cast<const char*>(data), bytes);
    return Win32OsTable().writeFile(file, data, bytes, written, overlapped);
}

inline int g_failingMove = 0;
inline int g_moves = 0;
inline BOOL WINAPI MoveFailingOne(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (++g_moves == g_failingMove) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return Win32OsTable().moveFileEx(from, to, flags);
}

// The journal of a rotation of three files in `folder` (which must hold a, b and c) whose last move
// fails, so that it holds every kind of line: jobs, temporary names, the end of pass 1, a rollback and
// its moves. The files are back under their names afterwards.
inline std::string RecordRealJournal(const std::wstring& folder, const std::wstring& undoDir) {
    CapturedJournal().clear();
    CapturedJournalHandle() = INVALID_HANDLE_VALUE;
    g_moves = 0;
    g_failingMove = 6;
    OsTable table = Win32OsTable();
    table.createFile = CreateCapturingJournal;
    table.writeFile = WriteCapturingJournal;
    table.moveFileEx = MoveFailingOne;
    const ScopedOsTable seam(table);
    std::vector<Entry> entries = {Entry{folder, L"a", 0, 0}, Entry{folder, L"b", 0, 0}, Entry{folder, L"c", 0, 0}};
    Plan plan;
    plan.items = {PlanItem{0, L"b", PlanStatus::Ready, L""}, PlanItem{1, L"c", PlanStatus::Ready, L""},
                  PlanItem{2, L"a", PlanStatus::Ready, L""}};
    plan.renameCount = 3;
    const ExecResult stopped = Execute(entries, plan, undoDir);
    (void)stopped;  // the last move fails on purpose; the journal is what is wanted
    return CapturedJournal();
}

}  // namespace dezorur::soak
