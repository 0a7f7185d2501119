// A long soak of the readers of the program's own files: many damaged copies of valid files, made
// from a fixed seed, are handed to each reader, which must either read the file or refuse it with
// one of its messages. A crash ends the program before its summary line.
//
//   ReaderSoak [count [seed]]      (defaults: 100000 files per reader, seed 20261212)
// Arguments that are not numbers (the fixture folder scripts/bench.sh passes) are ignored.
//
// Each reader is one entry of kReaders: a name, the valid files its damaged copies are made from,
// and a function that takes the bytes of one file and returns "read" or the message it refused
// them with. Lines of damage messages that differ only in a line number are counted together.
#include "BenchSupport.h"
#include "DezorurInternal.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kDefaultCount = 100000;
constexpr std::uint32_t kDefaultSeed = 20261212;
constexpr std::size_t kMaxReadableBytes = 32u * 1024u * 1024u;  // what the undo log reader takes at most

const std::string kRead = "read";

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

std::string Utf16Bytes(const std::wstring& text) {
    std::string bytes;
    bytes.reserve(2 * text.size());
    for (const wchar_t unit : text) {
        bytes += static_cast<char>(static_cast<std::uint16_t>(unit) & 0xFF);
        bytes += static_cast<char>(static_cast<std::uint16_t>(unit) >> 8);
    }
    return bytes;
}

bool ReadSmallFile(const std::wstring& path, std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) != FALSE && size.QuadPart < (1 << 24);
    DWORD read = 0;
    if (ok) {
        bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
        ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) != FALSE && read == bytes.size();
    }
    CloseHandle(file);
    return ok;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
                                      written == bytes.size());
    CloseHandle(file);
    return ok;
}

// ---- The undo log reader ----

// Valid logs as the program writes them, one per list of records.
std::vector<std::string> UndoLogSeeds(const std::wstring& scratchFolder) {
    const std::vector<std::vector<dezorur::UndoRecord>> recordLists = {
        {},
        {{L"C:\\Photos", L"IMG_0001.jpg", L"holiday_001.jpg"}, {L"C:\\Photos", L"IMG_0002.jpg", L"holiday_002.jpg"}},
        {{L"D:\\\u00c4rger\\sub", L"an old name.txt", L"a new name.txt"}, {L"\\\\srv\\share", L"\u6587", L"b"}},
        {{L"C:\\", L".x", L"..y"}, {L"E:\\" + std::wstring(300, L'l'), L"\U00010428.txt", L"\U00010400.txt"}},
    };
    const std::wstring folder = dezorur::JoinPath(scratchFolder, L"seeds");
    std::vector<std::string> seeds;
    for (const auto& records : recordLists) {
        std::wstring path, error;
        std::string bytes;
        if (!dezorur::SaveUndoLog(folder, records, path, &error) || !ReadSmallFile(path, bytes)) {
            std::printf("could not write a seed log: %s\n", Narrow(error).c_str());
            std::exit(2);
        }
        seeds.push_back(bytes);
    }
    return seeds;
}

std::wstring g_undoScratchPath;

// Writes the bytes where the reader finds them and reads them back as an undo log.
std::string ReadAsUndoLog(const std::string& bytes) {
    if (!WriteWholeFile(g_undoScratchPath, bytes)) return "(the soak could not write its file)";
    dezorur::UndoLog log;
    std::wstring error;
    if (!dezorur::LoadUndoLog(g_undoScratchPath, log, &error)) {
        if (!log.records.empty() || !log.path.empty()) return "(refused, but left a log behind)";
        return Narrow(error);
    }
    for (const dezorur::UndoRecord& record : log.records) {
        for (const std::wstring* field : {&record.directory, &record.oldName, &record.newName}) {
            if (field->empty() || field->find_first_of(L"\t\r\n") != std::wstring::npos) return "(read a record with an empty or split field)";
        }
        if (record.oldName.find_first_of(L"\\/") != std::wstring::npos || record.newName.find_first_of(L"\\/") != std::wstring::npos) {
            return "(read a name with a folder in it)";
        }
    }
    return error.empty() ? kRead : "(read, with a message)";
}

// ---- The batch journal reader ----

// Journals as a batch leaves them at several points: begun, in pass 1, rolling back, and an undo that
// made every move and wrote its log.
std::vector<std::string> JournalSeeds(const std::wstring& scratchFolder) {
    const std::vector<dezorur::MoveJob> jobs = {{L"C:\\Photos", L"IMG_0001.jpg", L"holiday_001.jpg"},
                                                {L"C:\\Photos", L"IMG_0002.jpg", L"holiday_002.jpg"},
                                                {L"D:\\\u00c4rger\\sub", L"\U00010428.txt", L"\U00010400.txt"}};
    std::vector<std::string> seeds;
    for (int stage = 0; stage < 4; ++stage) {
        const std::wstring folder = dezorur::JoinPath(scratchFolder, L"journal" + std::to_wstring(stage));
        {
            const bool undo = stage == 3;
            dezorur::BatchJournal journal(folder, undo ? dezorur::BatchKind::Undo : dezorur::BatchKind::Rename,
                                          undo ? L"C:\\undo\\undo_20240305_140709.txt" : L"", jobs);
            if (stage >= 1) {
                const std::wstring processId = std::to_wstring(GetCurrentProcessId());
                for (std::size_t job = 0; job < jobs.size(); ++job) {
                    journal.TemporaryNameChosen(job, dezorur::JoinPath(jobs[job].directory,
                                                                       dezorur::TemporaryName(jobs[job].sourceName, processId, job)));
                }
                journal.FirstPassDone();
            }
            if (stage == 2) {
                journal.RollBackBegins(3);
                journal.RollBackMoveDone(2, true);
                journal.RollBackMoveDone(1, false);
            }
            if (stage == 3) {
                journal.AllMoved();
                journal.NoteLogCreated(L"C:\\undo\\undo_20240305_150000.txt");
                journal.NoteUndoneLogDeleted();
            }
        }  // never finished: the journal stays on disk, as after a crash
        WIN32_FIND_DATAW found{};
        HANDLE find = FindFirstFileW(dezorur::JoinPath(folder, L"journal_*.txt").c_str(), &found);
        std::string bytes;
        const bool read = find != INVALID_HANDLE_VALUE && ReadSmallFile(dezorur::JoinPath(folder, found.cFileName), bytes);
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
        if (!read) {
            std::printf("could not write a seed journal\n");
            std::exit(2);
        }
        seeds.push_back(bytes);
    }
    return seeds;
}

std::string ReadAsJournal(const std::string& bytes) {
    dezorur::JournalContents contents;
    std::wstring problem;
    if (!dezorur::ParseJournal(bytes, contents, &problem)) {
        return problem.empty() ? "(refused without saying why)" : Narrow(problem);
    }
    for (const dezorur::MoveJob& job : contents.jobs) {
        if (job.directory.empty() || job.sourceName.empty() || job.targetName.empty()) return "(read a job with an empty field)";
    }
    if (contents.temporaryNames.size() > contents.jobs.size()) return "(read more temporary names than jobs)";
    return kRead;
}

// ---- The soak ----

struct Reader {
    const char* name;
    std::vector<std::string> (*seeds)(const std::wstring& scratchFolder);
    std::string (*read)(const std::string& bytes);
};

const Reader kReaders[] = {
    {"LoadUndoLog", &UndoLogSeeds, &ReadAsUndoLog},
    {"ParseJournal", &JournalSeeds, &ReadAsJournal},
};

// One damaged copy of `bytes`: one to four of flipped bits, cuts, inserted TAB/CR/LF (and other
// units the readers treat specially), single bytes that make odd sizes, and huge lines. Every draw is
// its own statement: the order in which a call's arguments are evaluated differs between compilers,
// and one seed must give the same files with each of them.
void Damage(std::string& bytes, std::mt19937& random) {
    auto below = [&random](std::size_t limit) {
        return limit == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, limit - 1)(random);
    };
    static const wchar_t kSpecialUnits[] = {L'\t', L'\r', L'\n', L'\\', L'/', L'\0', L'\xFEFF', L'\xD801', L'\xDC28'};
    const std::size_t damages = 1 + below(4);
    for (std::size_t d = 0; d < damages; ++d) {
        const std::size_t unitAt = 2 * below(bytes.size() / 2 + 1);
        const std::size_t kind = below(32);  // huge lines are rare: they cost the most to write
        if (kind < 5) {  // flip a bit
            if (!bytes.empty()) bytes[below(bytes.size())] ^= static_cast<char>(1u << below(8));
        } else if (kind < 10) {  // cut at any byte
            bytes.resize(below(bytes.size() + 1));
        } else if (kind < 18) {  // insert a TAB, CR, LF or other special unit
            const std::size_t repeat = 1 + below(3);
            const wchar_t unit = kSpecialUnits[below(std::size(kSpecialUnits))];
            bytes.insert(unitAt, Utf16Bytes(std::wstring(repeat, unit)));
        } else if (kind < 23) {  // one byte more or less: odd sizes, units out of step
            if (below(2) == 0 || bytes.empty()) {
                const std::size_t at = below(bytes.size() + 1);
                bytes.insert(at, 1, static_cast<char>(below(256)));
            } else {
                bytes.erase(below(bytes.size()), 1);
            }
        } else if (kind < 28) {  // a unit set to any value
            if (bytes.size() >= 2) {
                const std::size_t at = 2 * below(bytes.size() / 2);
                bytes[at] = static_cast<char>(below(256));
                bytes[at + 1] = static_cast<char>(below(256));
            }
        } else if (kind < 31) {  // a piece copied to another place
            if (bytes.size() >= 4) {
                const std::size_t from = 2 * below(bytes.size() / 2);
                bytes.insert(unitAt, bytes.substr(from, 2 * below(200)));
            }
        } else {  // a huge line with no line break; one in 500 takes the file past the size limit
            const std::size_t units = below(500) == 0 ? kMaxReadableBytes / 2 + below(1024) : 10000 + below(100000);
            const wchar_t unit = below(2) == 0 ? L'x' : L'\t';
            bytes.insert(unitAt, Utf16Bytes(std::wstring(units, unit)));
        }
    }
}

std::string Grouped(const std::string& outcome) {
    const std::string lead = "Line ";
    for (const std::string tail : {" of the undo log is damaged.", " of the journal is damaged."}) {
        if (outcome.rfind(lead, 0) == 0 && outcome.size() > lead.size() + tail.size() &&
            outcome.compare(outcome.size() - tail.size(), tail.size(), tail) == 0) {
            return lead + "<n>" + tail;
        }
    }
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned long long> numbers;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos) {
            numbers.push_back(std::strtoull(argument.c_str(), nullptr, 10));
        }
    }
    const std::size_t count = numbers.size() > 0 ? static_cast<std::size_t>(numbers[0]) : kDefaultCount;
    const auto seed = numbers.size() > 1 ? static_cast<std::uint32_t>(numbers[1]) : kDefaultSeed;
    const dezorur::bench::BenchFolder scratch(L"ReaderSoak");
    g_undoScratchPath = dezorur::JoinPath(scratch.Path(), L"damaged.txt");
    bool allKnown = true;

    for (const Reader& reader : kReaders) {
        std::mt19937 random(seed);
        const std::vector<std::string> seeds = reader.seeds(scratch.Path());
        std::size_t seedsRead = 0;
        for (const std::string& valid : seeds) {
            const std::string outcome = reader.read(valid);
            if (outcome == kRead) ++seedsRead;
            else std::printf("  an undamaged file was refused: %s\n", outcome.c_str());
        }
        std::printf("%s: %zu of %zu undamaged files read\n", reader.name, seedsRead, seeds.size());
        if (seedsRead != seeds.size()) allKnown = false;
        std::map<std::string, std::size_t> outcomes;
        const double start = dezorur::bench::NowMs();
        for (std::size_t n = 0; n < count; ++n) {
            std::string bytes = seeds[n % seeds.size()];
            Damage(bytes, random);
            ++outcomes[Grouped(reader.read(bytes))];
        }
        const double seconds = (dezorur::bench::NowMs() - start) / 1000.0;
        std::printf("%s: %zu damaged files from seed %u, %.1f s, no crash\n", reader.name, count, seed, seconds);
        for (const auto& [outcome, times] : outcomes) {
            std::printf("  %8zu  %s\n", times, outcome.c_str());
            if (outcome.rfind('(', 0) == 0) allKnown = false;  // the soak's own findings are in parentheses
        }
    }
    return allKnown ? 0 : 1;
}
