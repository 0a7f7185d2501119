/*
 * Records the file system changes a test makes through a swapped-in OS table, then replays them to
 * build each distinct disk state a power cut could leave. TraceRecorder installs hooks that call
 * the real API and append Effects to a Trace, checking every metadata change against a live
 * Namespace. BuildState replays a trace up to a kill point under a CrashRecipe. After a volume's
 * last flush, its metadata changes are kept as a prefix, or as any subset that still fits on an
 * unordered volume. Unflushed writes keep a prefix of their sector pieces, and the rest are
 * dropped or turned to zeros. DistinctCrashStates tries every kill point and recipe and keeps one
 * recipe per state hash, while Snapshot and Materialize move states between real folders and the
 * model.
 */
#include "PowerCutModel.h"

#include "DezorurOs.h"
#include "TestSupport.h"
#include "Utf8.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace dezorur::test {
namespace {

// Size of the pieces a write is split into, each of which may reach the disk or not on its own.
constexpr std::uint64_t kSectorBytes = 512;

// Every kind except Write and Flush changes the namespace; on each volume, these are the changes a
// cut can lose as whole records.
bool IsMetadata(EffectKind kind) { return kind != EffectKind::Write && kind != EffectKind::Flush; }

// Upper-cased drive letter of an "X:..." path. Any other form, including one still carrying the
// long prefix, maps to '?', so such paths all share one volume.
wchar_t VolumeOf(const std::wstring& path) {
    // Example: "c:\data\f" gives L'C'.
    if (path.size() >= 2 && path[1] == L':') return static_cast<wchar_t>(towupper(path[0]));
    return L'?';
}

// Short kind names used by Describe; "?" covers values outside the enum.
const char* KindName(EffectKind kind) {
    switch (kind) {
        case EffectKind::MakeFolder: return "make folder";
        case EffectKind::RemoveFolder: return "remove folder";
        case EffectKind::Create: return "create";
        case EffectKind::Delete: return "delete";
        case EffectKind::Move: return "move";
        case EffectKind::Write: return "write";
        case EffectKind::Flush: return "flush";
    }
    return "?";
}

}  // namespace

// UTF-16 text (the program's own files; a write in the middle of one has no byte order mark) as
// text, other bytes as they are; NUL shows as \0. Cut to `limit` characters.
std::string PrintableBytes(const std::string& bytes, std::size_t limit) {
    // A little-endian UTF-16 byte order mark (FF FE) at the start marks the text as wide.
    const bool marked = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                        static_cast<unsigned char>(bytes[1]) == 0xFE;
    bool wide = marked;
    // Without a mark, bytes count as UTF-16 only at even length with every odd byte zero and every
    // even byte non-zero. Example: "A\0B\0" is wide, "AB" is not, and "\0\0" is not.
    if (!wide && bytes.size() >= 2 && bytes.size() % 2 == 0) {
        wide = true;
        for (std::size_t i = 1; i < bytes.size() && wide; i += 2) wide = bytes[i] == '\0' && bytes[i - 1] != '\0';
    }
    std::string text;
    if (wide) {
        std::wstring units;
        // Little-endian pairs, skipping the mark; a trailing odd byte (possible only when marked)
        // is not read and is reported at the end instead.
        for (std::size_t i = marked ? 2 : 0; i + 1 < bytes.size(); i += 2) {
            units += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        for (wchar_t unit : units) {
            // Tabs and newlines become " | " and " / " and carriage returns are dropped, so a
            // file's text stays on one report line.
            if (unit == 0) {
                text += "\\0";
            } else if (unit == L'\t') {
                text += " | ";
            } else if (unit == L'\n') {
                text += " / ";
            } else if (unit != L'\r') {
                text += Narrow(std::wstring(1, unit));
            }
        }
        if (bytes.size() % 2 != 0) text += " +1 byte";
    } else {
        for (char c : bytes) text += c == '\0' ? std::string("\\0") : std::string(1, c);
    }
    // `limit` counts output characters, not bytes; the appended note gives the full byte size of
    // the input.
    if (text.size() > limit) text = text.substr(0, limit) + "... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

namespace {

// ---- The namespace the model keeps while it replays effects ----

struct Namespace {
    // Keys are FoldPath results, so two spellings that differ only in case or in a trailing
    // backslash name one entry.
    std::map<std::wstring, std::wstring> folders;             // folded -> path
    // The int is the file's index: its position in start.files for a start file, or the number the
    // recorder gave it on creation. Moves keep it, so writes stay tied to one file.
    std::map<std::wstring, std::pair<std::wstring, int>> files;  // folded -> (path, file)

    // Seeds the model with every folder and file of the start state; a start file's index is its
    // position in that list.
    explicit Namespace(const StartState& start) {
        for (const std::wstring& folder : start.folders) folders[FoldPath(folder)] = folder;
        for (std::size_t i = 0; i < start.files.size(); ++i) {
            files[FoldPath(start.files[i].path)] = {start.files[i].path, static_cast<int>(i)};
        }
    }

    // Used by the recorder to accept a handle opened on a folder without reporting an unknown
    // file.
    bool HasFolder(const std::wstring& path) const { return folders.count(FoldPath(path)) != 0; }

    // Applies one metadata change; false with `problem` when the record cannot have happened.
    bool Apply(const Effect& effect, std::string& problem) {
        const std::wstring key = FoldPath(effect.path);
        const auto fail = [&](const std::string& why) {
            problem = why + ": " + Describe(effect);
            return false;
        };
        switch (effect.kind) {
            case EffectKind::MakeFolder:
                // A name may be a file or a folder, never both, so either kind blocks a new
                // folder.
                if (folders.count(key) != 0 || files.count(key) != 0) return fail("the folder is there already");
                folders[key] = effect.path;
                return true;
            case EffectKind::RemoveFolder: {
                if (folders.count(key) == 0) return fail("no such folder");
                // Anything whose folded key begins with "<folder>\" lies inside it; only files are
                // looked at here.
                const std::wstring inside = key + L"\\";
                for (const auto& [other, path] : files) {
                    if (other.rfind(inside, 0) == 0) return fail("the folder still holds a file");
                }
                folders.erase(key);
                return true;
            }
            case EffectKind::Create:
                if (files.count(key) != 0 || folders.count(key) != 0) return fail("the name is taken already");
                files[key] = {effect.path, effect.file};
                return true;
            case EffectKind::Delete: {
                const auto there = files.find(key);
                // The file index must match as well: deleting a path that now holds a different
                // file, for example one moved in, counts as impossible.
                if (there == files.end() || there->second.second != effect.file) return fail("no such file");
                files.erase(there);
                return true;
            }
            case EffectKind::Move: {
                const auto there = files.find(key);
                if (there == files.end()) return fail("no file to move");
                const std::wstring targetKey = FoldPath(effect.target);
                // A move onto its own folded name (a change of case only) is allowed; the entry
                // then takes the new spelling from effect.target.
                if (targetKey != key && (files.count(targetKey) != 0 || folders.count(targetKey) != 0)) {
                    return fail("the target name is taken");
                }
                // The index is read before erase invalidates `there`, and the moved entry keeps
                // it.
                const int file = there->second.second;
                files.erase(there);
                files[targetKey] = {effect.target, file};
                return true;
            }
            case EffectKind::Write:
            case EffectKind::Flush:
                return true;
        }
        return true;
    }

    // On an unordered volume a change may reach the disk without the ones it needed: false when it
    // cannot apply to what is there (then it is lost). `madeFolders`: folded folders the trace makes.
    bool Fits(const Effect& effect, const std::set<std::wstring>& madeFolders) const {
        const std::wstring key = FoldPath(effect.path);
        // A parent must exist only if the trace itself makes it. Folders the trace never makes
        // count as present. A path with no backslash has no parent to check. Example: creating
        // C:\x\y\f when C:\X\Y is in madeFolders but not yet in `folders` does not fit, so the
        // create is lost.
        const auto parentThere = [&](const std::wstring& path) {
            const std::wstring folded = FoldPath(path);
            const std::size_t slash = folded.find_last_of(L'\\');
            if (slash == std::wstring::npos) return true;
            const std::wstring parent = folded.substr(0, slash);
            return madeFolders.count(parent) == 0 || folders.count(parent) != 0;
        };
        const auto nameFree = [&](const std::wstring& folded) {
            return files.count(folded) == 0 && folders.count(folded) == 0;
        };
        switch (effect.kind) {
            case EffectKind::MakeFolder:
            case EffectKind::Create:
                return nameFree(key) && parentThere(effect.path);
            // Unlike Apply, this also refuses while subfolders remain, since a remove may arrive
            // before the removes of its contents.
            case EffectKind::RemoveFolder: {
                if (folders.count(key) == 0) return false;
                const std::wstring inside = key + L"\\";
                for (const auto& [other, file] : files) {
                    if (other.rfind(inside, 0) == 0) return false;
                }
                for (const auto& [other, path] : folders) {
                    if (other.rfind(inside, 0) == 0) return false;
                }
                return true;
            }
            case EffectKind::Delete: {
                const auto there = files.find(key);
                return there != files.end() && there->second.second == effect.file;
            }
            case EffectKind::Move: {
                const auto there = files.find(key);
                // A file index below zero (the recorder found no file at the source) matches
                // whatever file stands there.
                if (there == files.end() || (effect.file >= 0 && there->second.second != effect.file)) return false;
                const std::wstring targetKey = FoldPath(effect.target);
                return (targetKey == key || nameFree(targetKey)) && parentThere(effect.target);
            }
            case EffectKind::Write:
            case EffectKind::Flush:
                return true;
        }
        return true;
    }

    // -1 when no file is at the path, which the recorder stores as the effect's file.
    int FileAt(const std::wstring& path) const {
        const auto there = files.find(FoldPath(path));
        return there == files.end() ? -1 : there->second.second;
    }
};

// The index of the last flush before `end` for which `matches` holds, or -1.
std::ptrdiff_t LastFlushBefore(const Trace& trace, std::size_t end, const std::function<bool(const Effect&)>& matches) {
    // Walks back from end - 1, so the effect at `end` itself is never found. -1 lets callers start
    // scanning at index flush + 1 = 0.
    for (std::size_t i = end; i-- > 0;) {
        if (trace.effects[i].kind == EffectKind::Flush && matches(trace.effects[i])) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

// Grows the content with NUL bytes up to the write's end. With asZeros, only that growth happens:
// bytes already in the written range keep their old values. Example: 10 bytes of content and a
// zeroed write of 8 bytes at 6 gives 14 bytes, 6..9 unchanged and 10..13 NUL.
void ApplyWrite(std::string& bytes, const Effect& write, bool asZeros) {
    const std::size_t end = static_cast<std::size_t>(write.offset) + write.bytes.size();
    if (bytes.size() < end) bytes.resize(end, '\0');
    if (!asZeros) std::copy(write.bytes.begin(), write.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(write.offset));
}

// One FNV-1a step per byte: xor in the byte, then multiply by the 64-bit FNV prime.
std::uint64_t Fnv(std::uint64_t hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Starts from the 64-bit FNV offset basis. '|' ends each folder, '#' separates folders from files,
// and each file's size is hashed before its bytes so that path and content boundaries cannot blur.
// File times are not part of the hash. Equal hashes count as one state in DistinctCrashStates.
std::uint64_t HashOf(const DiskState& state) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const auto& [key, path] : state.folders) {
        hash = Fnv(hash, path.data(), path.size() * sizeof(wchar_t));
        hash = Fnv(hash, "|", 1);
    }
    hash = Fnv(hash, "#", 1);
    for (const auto& [key, file] : state.files) {
        hash = Fnv(hash, file.path.data(), file.path.size() * sizeof(wchar_t));
        const std::uint64_t size = file.bytes.size();
        hash = Fnv(hash, &size, sizeof(size));
        hash = Fnv(hash, file.bytes.data(), file.bytes.size());
    }
    return hash;
}

// Name for reports: a start file's path, else the path of the Create that gave the index, else
// "file N".
std::wstring PathOfFile(const Trace& trace, int file) {
    if (file >= 0 && static_cast<std::size_t>(file) < trace.start.files.size()) {
        return trace.start.files[static_cast<std::size_t>(file)].path;
    }
    for (const Effect& effect : trace.effects) {
        if (effect.kind == EffectKind::Create && effect.file == file) return effect.path;
    }
    return L"file " + std::to_wstring(file);
}

// The metadata changes of `volume` after its last flush before `killPoint`, by index in the trace.
std::vector<std::size_t> UnflushedMetadata(const Trace& trace, wchar_t volume, std::size_t killPoint) {
    // Any flush of any file on the volume counts as the barrier for all of that volume's metadata.
    // Example: [create a on C, flush on C, move a->b on C] with killPoint 3 finds the flush at 1
    // and returns {2}.
    const std::ptrdiff_t flush =
        LastFlushBefore(trace, killPoint, [volume](const Effect& effect) { return effect.volume == volume; });
    std::vector<std::size_t> changes;
    for (std::size_t i = static_cast<std::size_t>(flush + 1); i < killPoint; ++i) {
        if (IsMetadata(trace.effects[i].kind) && trace.effects[i].volume == volume) changes.push_back(i);
    }
    return changes;
}

// Per volume, the metadata changes after its last flush before `killPoint`.
std::vector<std::size_t> UnflushedMetadataCounts(const Trace& trace, const std::vector<wchar_t>& volumes,
                                                 std::size_t killPoint) {
    // Counts follow the order of `volumes`, which is the index every recipe uses for keptMetadata
    // and keptSubsets.
    std::vector<std::size_t> counts;
    for (wchar_t volume : volumes) counts.push_back(UnflushedMetadata(trace, volume, killPoint).size());
    return counts;
}

// Low `count` bits set; 64 or more gives all ones, since a 64-bit shift is undefined. Example: 3
// gives 0b111.
std::uint64_t FirstOnes(std::size_t count) { return count >= 64 ? ~0ull : (1ull << count) - 1; }

// The later changes of volume `v` that a recipe keeps, one bit each from the first.
std::uint64_t KeptMask(const Trace& trace, const CrashRecipe& recipe, const std::vector<wchar_t>& volumes, std::size_t v) {
    // Unordered volumes use the recipe's subset mask. Ordered ones, or a recipe without that
    // entry, keep the first keptMetadata[v] changes, and a missing count keeps none. Bit t stands
    // for the t-th change after the volume's last flush.
    if (IsUnordered(trace, volumes[v]) && v < recipe.keptSubsets.size()) return recipe.keptSubsets[v];
    return FirstOnes(v < recipe.keptMetadata.size() ? recipe.keptMetadata[v] : 0);
}

std::size_t Ones(std::uint64_t mask) {
    std::size_t count = 0;
    // Each step clears the lowest set bit. Example: 0b1011 takes three steps.
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
}

// A write reaches the disk sector by sector: its pieces end at the sector boundaries it crosses.
std::size_t PiecesOf(const Effect& write) {
    // Sector numbers of the first and last byte. Example: offset 500 and 30 bytes gives sectors 0
    // and 1, so two pieces. The recorder keeps only writes of at least one byte, which this needs.
    const std::uint64_t first = write.offset / kSectorBytes;
    const std::uint64_t last = (write.offset + write.bytes.size() - 1) / kSectorBytes;
    return static_cast<std::size_t>(last - first + 1);
}

// Piece `index` of a write: its offset inside the write and its length.
std::pair<std::size_t, std::size_t> PieceOf(const Effect& write, std::size_t index) {
    // Steps from sector boundary to sector boundary. Example: offset 500 and 30 bytes gives piece
    // 0 = (0, 12) and piece 1 = (12, 18). An index past the end yields the last piece.
    std::size_t begin = 0;
    std::uint64_t offset = write.offset;
    for (std::size_t piece = 0;; ++piece) {
        const std::uint64_t sectorEnd = (offset / kSectorBytes + 1) * kSectorBytes;
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(sectorEnd - offset, write.bytes.size() - begin));
        if (piece == index || begin + length >= write.bytes.size()) return {begin, length};
        begin += length;
        offset += length;
    }
}

// Files with writes after their own last flush before `killPoint`, with how many sector pieces.
std::vector<std::pair<int, std::size_t>> UnflushedWrites(const Trace& trace, std::size_t killPoint) {
    std::map<int, std::size_t> counts;
    std::map<int, std::ptrdiff_t> lastFlush;
    // Unlike metadata, writes are bounded by flushes of their own file. A flush of the file resets
    // its count, so only pieces after it are counted.
    for (std::size_t i = 0; i < killPoint; ++i) {
        const Effect& effect = trace.effects[i];
        if (effect.kind == EffectKind::Flush && effect.file >= 0) {
            lastFlush[effect.file] = static_cast<std::ptrdiff_t>(i);
            counts[effect.file] = 0;
        } else if (effect.kind == EffectKind::Write) {
            counts[effect.file] += PiecesOf(effect);
        }
    }
    std::vector<std::pair<int, std::size_t>> result;
    // Files whose count is zero are left out. The result is ordered by file index, the order
    // BuildState and Describe match keptWrites against.
    for (const auto& [file, count] : counts) {
        if (count > 0) result.emplace_back(file, count);
    }
    return result;
}

}  // namespace

// ---- Paths and real files ----

std::wstring FoldPath(const std::wstring& path) {
    // Building states folds the same few paths over and over, and LCMapStringW is slow under Wine.
    thread_local std::unordered_map<std::wstring, std::wstring> known;
    // The cache is per thread and is emptied once it holds more than 100000 entries, which keeps
    // it bounded.
    const auto there = known.find(path);
    if (there != known.end()) return there->second;
    if (known.size() > 100000) known.clear();
    // Trailing backslashes are dropped but a drive root keeps its one. Example: "\\?\c:\Dir\"
    // becomes "C:\DIR" and "C:\" stays "C:\".
    std::wstring folded = WithoutLongPrefix(path);
    while (folded.size() > 3 && folded.back() == L'\\') folded.pop_back();
    // An empty path is returned without being cached.
    if (folded.empty()) return folded;
    std::wstring upper(folded.size(), L'\0');
    // Invariant-locale upper case gives the same folded key for paths that differ only in case,
    // whatever the user's locale.
    const int length = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, folded.data(), static_cast<int>(folded.size()),
                                    upper.data(), static_cast<int>(upper.size()));
    // If mapping fails, the path is used (and cached) without case folding.
    if (length <= 0) return known[path] = folded;
    upper.resize(static_cast<std::size_t>(length));
    return known[path] = upper;
}

std::wstring WithoutLongPrefix(const std::wstring& path) {
    // Removes exactly the four-character "\\?\" prefix.
    return path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
}

namespace {

// Fills either or both outputs: `state` gets full paths with bytes and times, and `files` gets
// paths relative to the walk's root with bytes. A file that cannot be read gets the text
// "<unreadable>" as its bytes.
void Walk(const std::wstring& folder, const std::wstring& relative, StartState* state,
          std::map<std::wstring, std::string>* files) {
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW(LongPath(folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    // Subfolders are entered only after FindClose, so at most one find handle is open at a time,
    // and each folder's files are listed before its subfolders.
    std::vector<std::wstring> subfolders;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = folder + L"\\" + name;
        const std::wstring childRelative = relative.empty() ? name : relative + L"\\" + name;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            subfolders.push_back(name);
        } else {
            if (state != nullptr) {
                // Joins the two halves of a FILETIME into one 64-bit tick count.
                const auto ticks = [](const FILETIME& time) {
                    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
                };
                state->files.push_back(StartFile{child, ReadBytes(child).value_or("<unreadable>"),
                                                 FileTimes{ticks(data.ftCreationTime), ticks(data.ftLastWriteTime)}});
            }
            if (files != nullptr) (*files)[childRelative] = ReadBytes(child).value_or("<unreadable>");
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const std::wstring& name : subfolders) {
        const std::wstring child = folder + L"\\" + name;
        // A folder is added before its own contents, so every parent comes before its children in
        // state.folders.
        if (state != nullptr) state->folders.push_back(child);
        Walk(child, relative.empty() ? name : relative + L"\\" + name, state, files);
    }
}

}  // namespace

StartState Snapshot(const std::vector<std::wstring>& roots) {
    StartState state;
    for (const std::wstring& root : roots) {
        // A root that does not exist is left out entirely, so the model holds no folder for it.
        if (GetFileAttributesW(LongPath(root).c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        state.folders.push_back(root);
        Walk(root, L"", &state, nullptr);
    }
    return state;
}

// Contents only, keyed by relative path; folders do not appear.
std::map<std::wstring, std::string> FilesUnder(const std::wstring& root) {
    std::map<std::wstring, std::string> files;
    Walk(root, L"", nullptr, &files);
    return files;
}

namespace {

bool SetTimes(const std::wstring& path, const FileTimes& times) {
    // Both times zero means there are no times to restore, and the file keeps the times its
    // writing gave it.
    if (times.creation == 0 && times.lastWrite == 0) return true;
    const HANDLE file = CreateFileW(LongPath(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const auto time = [](std::uint64_t ticks) {
        return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    };
    const FILETIME creation = time(times.creation);
    const FILETIME lastWrite = time(times.lastWrite);
    // A null last-access time leaves that time unchanged.
    const BOOL set = SetFileTime(file, &creation, nullptr, &lastWrite);
    CloseHandle(file);
    return set != FALSE;
}

}  // namespace

// Deletes the roots, then rebuilds exactly the state, stopping at the first failure with a message
// in `problem` when one is given.
bool Materialize(const DiskState& state, const std::vector<std::wstring>& roots, std::string* problem) {
    for (const std::wstring& root : roots) RemoveTree(root);
    std::vector<std::wstring> folders;
    for (const auto& [key, path] : state.folders) folders.push_back(path);
    // A parent's path is shorter than any path inside it, so sorting by length makes every parent
    // exist before its children are made.
    std::sort(folders.begin(), folders.end(),
              [](const std::wstring& a, const std::wstring& b) { return a.size() < b.size(); });
    for (const std::wstring& folder : folders) {
        // A folder already there is accepted.
        if (!CreateDirectoryW(LongPath(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            if (problem != nullptr) *problem = "cannot make folder " + Narrow(folder);
            return false;
        }
    }
    for (const auto& [key, file] : state.files) {
        // Files are written only after every folder exists; times are set after the bytes so the
        // write does not overwrite them.
        if (!WriteBytes(file.path, file.bytes) || !SetTimes(file.path, file.times)) {
            if (problem != nullptr) *problem = "cannot write " + Narrow(file.path);
            return false;
        }
    }
    return true;
}

// ---- Descriptions ----

std::string Describe(const Effect& effect) {
    // One line per effect; writes also show their offset and up to 160 printable characters of
    // their bytes.
    std::string text = std::string(KindName(effect.kind)) + " " + Narrow(effect.path);
    if (effect.kind == EffectKind::Move) text += " -> " + Narrow(effect.target);
    if (effect.kind == EffectKind::Write) {
        text += " at " + std::to_string(effect.offset) + ": " + PrintableBytes(effect.bytes, 160);
    }
    return text;
}

std::string Show(const DiskState& state) {
    std::string text;
    for (const auto& [key, path] : state.folders) text += "  [folder] " + Narrow(path) + "\n";
    for (const auto& [key, file] : state.files) text += "  " + Narrow(file.path) + " = " + PrintableBytes(file.bytes, 400) + "\n";
    // Present when replay stopped at a change the model found impossible; the listed folders and
    // files are then empty.
    if (!state.problem.empty()) text += "  model problem: " + state.problem + "\n";
    return text;
}

std::string Describe(const Trace& trace, const CrashRecipe& recipe) {
    // The kill point counts effects kept, so the last one shown is effects[killPoint - 1].
    std::string text = "cut after " + std::to_string(recipe.killPoint) + " of " + std::to_string(trace.effects.size()) +
                       " changes";
    if (recipe.killPoint > 0) text += " (the last: " + Describe(trace.effects[recipe.killPoint - 1]) + ")";
    const std::vector<wchar_t> volumes = VolumesOf(trace);
    const std::vector<std::size_t> unflushed = UnflushedMetadataCounts(trace, volumes, recipe.killPoint);
    // Only volumes the recipe has a keptMetadata entry for are described.
    for (std::size_t v = 0; v < volumes.size() && v < recipe.keptMetadata.size(); ++v) {
        const bool unordered = IsUnordered(trace, volumes[v]);
        const std::uint64_t mask = KeptMask(trace, recipe, volumes, v);
        text += "; volume " + Narrow(std::wstring(1, volumes[v])) + (unordered ? " (in any order)" : "") + ": " +
                std::to_string(unordered ? std::min(Ones(mask & FirstOnes(unflushed[v])), unflushed[v])
                                         : recipe.keptMetadata[v]) +
                " of " + std::to_string(unflushed[v]) + " metadata changes after its last flush kept";
        if (!unordered) continue;
        // Which ones were lost, so that a failing state can be told exactly.
        const std::vector<std::size_t> later = UnflushedMetadata(trace, volumes[v], recipe.killPoint);
        std::string lost;
        for (std::size_t t = 0; t < later.size(); ++t) {
            // Positions in the list are 1-based trace positions. Changes past the 64th have no bit
            // and are listed as lost, matching BuildState, which never keeps them.
            if (t < 64 && (mask >> t & 1u) != 0) continue;
            lost += (lost.empty() ? "" : ", ") + std::to_string(later[t] + 1) + ". " + Describe(trace.effects[later[t]]);
        }
        if (!lost.empty()) text += " (lost: " + lost + ")";
    }
    const auto writes = UnflushedWrites(trace, recipe.killPoint);
    for (std::size_t f = 0; f < recipe.filesWithUnflushedWrites.size(); ++f) {
        std::size_t count = 0;
        // Matches each recipe file with its count of unflushed sector pieces; a file absent from
        // the list shows 0.
        for (const auto& [file, unflushedCount] : writes) {
            if (file == recipe.filesWithUnflushedWrites[f]) count = unflushedCount;
        }
        text += "; " + Narrow(PathOfFile(trace, recipe.filesWithUnflushedWrites[f])) + ": " +
                std::to_string(recipe.keptWrites[f]) + " of " + std::to_string(count) +
                " sectors written after its last flush kept";
        if (recipe.keptWrites[f] < count) text += recipe.zeros ? ", the rest zeros" : ", the rest lost";
    }
    return text;
}

// ---- States ----

std::vector<wchar_t> VolumesOf(const Trace& trace) {
    // Order of first appearance, start folders first. This order is the volume index every recipe
    // uses, so it must come out the same for the same trace.
    std::vector<wchar_t> volumes;
    const auto note = [&](wchar_t volume) {
        if (std::find(volumes.begin(), volumes.end(), volume) == volumes.end()) volumes.push_back(volume);
    };
    for (const std::wstring& folder : trace.start.folders) note(VolumeOf(folder));
    for (const Effect& effect : trace.effects) note(effect.volume);
    return volumes;
}

// True for a volume listed in trace.unorderedVolumes, which the recorder fills from
// options.unflushableVolume.
bool IsUnordered(const Trace& trace, wchar_t volume) {
    return std::find(trace.unorderedVolumes.begin(), trace.unorderedVolumes.end(), volume) != trace.unorderedVolumes.end();
}

DiskState BuildState(const Trace& trace, const CrashRecipe& recipe) {
    DiskState state;
    const std::vector<wchar_t> volumes = VolumesOf(trace);
    // A kill point past the end replays the whole trace.
    const std::size_t killPoint = std::min(recipe.killPoint, trace.effects.size());

    Namespace names(trace.start);
    std::vector<std::ptrdiff_t> lastFlush;
    for (wchar_t volume : volumes) {
        lastFlush.push_back(
            LastFlushBefore(trace, killPoint, [volume](const Effect& effect) { return effect.volume == volume; }));
    }
    std::vector<std::uint64_t> kept;
    // Folders made anywhere in the trace, including after the cut, are the ones Fits requires to
    // exist before anything goes inside them.
    std::set<std::wstring> madeFolders;
    for (std::size_t v = 0; v < volumes.size(); ++v) kept.push_back(KeptMask(trace, recipe, volumes, v));
    for (const Effect& effect : trace.effects) {
        if (effect.kind == EffectKind::MakeFolder) madeFolders.insert(FoldPath(effect.path));
    }
    std::vector<std::size_t> tailSeen(volumes.size(), 0);
    for (std::size_t i = 0; i < killPoint; ++i) {
        const Effect& effect = trace.effects[i];
        if (!IsMetadata(effect.kind)) continue;
        const auto v = static_cast<std::size_t>(std::find(volumes.begin(), volumes.end(), effect.volume) - volumes.begin());
        // Changes up to the volume's last flush are always applied. Later ones count up in
        // tailSeen, and only those whose bit is set in kept[v] survive.
        if (static_cast<std::ptrdiff_t>(i) > lastFlush[v]) {
            const std::size_t t = tailSeen[v]++;
            if (t >= 64 || (kept[v] >> t & 1u) == 0) continue;
            // On an unordered volume a kept change that cannot apply to what survived is dropped
            // as well, instead of failing the state.
            if (IsUnordered(trace, effect.volume) && !names.Fits(effect, madeFolders)) continue;
        }
        // An impossible change ends replay: the state returned holds only the problem, with no
        // folders or files.
        if (!names.Apply(effect, state.problem)) return state;
    }

    // The data of each file that is there.
    std::map<int, std::string> contents;
    // Only files present after the metadata replay get contents, so writes to a deleted or lost
    // file are skipped below.
    for (const auto& [key, entry] : names.files) {
        const int file = entry.second;
        // A start file begins with its start bytes; a created file begins empty.
        contents[file] = static_cast<std::size_t>(file) < trace.start.files.size()
                             ? trace.start.files[static_cast<std::size_t>(file)].bytes
                             : std::string();
    }
    std::map<int, std::ptrdiff_t> flushOfFile;
    for (std::size_t i = 0; i < killPoint; ++i) {
        const Effect& effect = trace.effects[i];
        if (effect.kind == EffectKind::Flush && effect.file >= 0) flushOfFile[effect.file] = static_cast<std::ptrdiff_t>(i);
    }
    std::map<int, std::size_t> unflushedSeen;
    for (std::size_t i = 0; i < killPoint; ++i) {
        const Effect& effect = trace.effects[i];
        if (effect.kind != EffectKind::Write) continue;
        const auto content = contents.find(effect.file);
        if (content == contents.end()) continue;  // the file is not there
        const auto flush = flushOfFile.find(effect.file);
        // Writes before the file's own last flush reached the disk whole.
        if (flush != flushOfFile.end() && static_cast<std::ptrdiff_t>(i) < flush->second) {
            ApplyWrite(content->second, effect, false);
            continue;
        }
        std::size_t keep = 0;
        // How many of this file's unflushed pieces the recipe keeps; a file not listed keeps none.
        for (std::size_t f = 0; f < recipe.filesWithUnflushedWrites.size(); ++f) {
            if (recipe.filesWithUnflushedWrites[f] == effect.file) keep = recipe.keptWrites[f];
        }
        for (std::size_t piece = 0; piece < PiecesOf(effect); ++piece) {
            // Pieces are counted across all of the file's unflushed writes in trace order, so the
            // first `keep` pieces survive. Example: keep 1 and a 30-byte write at 500 keeps bytes
            // 500..511. With zeros the file still grows to 530 bytes, with NULs from 512.
            const bool kept = unflushedSeen[effect.file]++ < keep;
            if (!kept && !recipe.zeros) continue;
            const auto [begin, length] = PieceOf(effect, piece);
            Effect part;
            part.offset = effect.offset + begin;
            part.bytes = effect.bytes.substr(begin, length);
            ApplyWrite(content->second, part, !kept);
        }
    }

    state.folders = names.folders;
    for (const auto& [key, entry] : names.files) {
        const auto file = static_cast<std::size_t>(entry.second);
        // A file that was there before the batch keeps its times; the batch never writes into one.
        const FileTimes times = file < trace.start.files.size() ? trace.start.files[file].times : FileTimes{};
        // Files are stored under their folded key, with the spelling from the last create or move.
        state.files[key] = DiskFile{entry.first, contents[entry.second], times};
    }
    return state;
}

CrashRecipe NothingLost(const Trace& trace, std::size_t killPoint) {
    CrashRecipe recipe;
    // Keeps every change: each volume's full count, an all-ones subset, and every unflushed piece
    // of every file.
    recipe.killPoint = std::min(killPoint, trace.effects.size());
    recipe.keptMetadata = UnflushedMetadataCounts(trace, VolumesOf(trace), recipe.killPoint);
    for (const std::size_t count : recipe.keptMetadata) recipe.keptSubsets.push_back(FirstOnes(count));
    for (const auto& [file, count] : UnflushedWrites(trace, recipe.killPoint)) {
        recipe.filesWithUnflushedWrites.push_back(file);
        recipe.keptWrites.push_back(count);
    }
    return recipe;
}

std::vector<CrashRecipe> DistinctCrashStates(const Trace& trace) {
    std::vector<CrashRecipe> recipes;
    std::unordered_set<std::uint64_t> seen;
    const std::vector<wchar_t> volumes = VolumesOf(trace);
    // Kill point 0 (nothing done) through the whole trace.
    for (std::size_t killPoint = 0; killPoint <= trace.effects.size(); ++killPoint) {
        const std::vector<std::size_t> metadataCounts = UnflushedMetadataCounts(trace, volumes, killPoint);
        const auto writes = UnflushedWrites(trace, killPoint);
        CrashRecipe recipe;
        recipe.killPoint = killPoint;
        recipe.keptMetadata.assign(volumes.size(), 0);
        recipe.keptSubsets.assign(volumes.size(), 0);
        for (const auto& [file, count] : writes) recipe.filesWithUnflushedWrites.push_back(file);
        recipe.keptWrites.assign(writes.size(), 0);
        // Per volume, how many changes it keeps, or on an unordered one which of them (one bit each).
        std::vector<bool> subsets;
        std::vector<std::size_t> metadataLimits;
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            // An unordered volume is tried as every subset only up to kMostUnorderedChanges
            // changes; beyond that it is tried as prefixes like an ordered one.
            subsets.push_back(IsUnordered(trace, volumes[v]) && metadataCounts[v] <= kMostUnorderedChanges);
            // A digit runs from 0 to its limit inclusive: a prefix length up to the count, or a
            // mask up to 2^count - 1. Example: three changes give eight subsets, 0 through 0b111.
            metadataLimits.push_back(subsets.back() ? static_cast<std::size_t>(FirstOnes(metadataCounts[v]))
                                                    : metadataCounts[v]);
        }
        std::vector<std::size_t> metadataDigits(volumes.size(), 0);
        // An odometer over every choice: metadata kept per volume, writes kept per file, zeros or not.
        for (;;) {
            for (std::size_t v = 0; v < volumes.size(); ++v) {
                // A subset digit is the mask itself; a prefix digit becomes a mask of that many
                // low bits.
                recipe.keptSubsets[v] = subsets[v] ? metadataDigits[v] : FirstOnes(metadataDigits[v]);
                recipe.keptMetadata[v] = subsets[v] ? Ones(metadataDigits[v]) : metadataDigits[v];
            }
            bool someWriteLost = false;
            for (std::size_t f = 0; f < writes.size(); ++f) someWriteLost |= recipe.keptWrites[f] < writes[f].second;
            for (const bool zeros : {false, true}) {
                // The zeros variant differs only when some piece is lost, so it is tried only
                // then.
                if (zeros && !someWriteLost) continue;
                recipe.zeros = zeros;
                const DiskState state = BuildState(trace, recipe);
                // Only the first recipe that yields a given state hash is kept.
                if (seen.insert(HashOf(state)).second) recipes.push_back(recipe);
            }
            std::size_t digit = 0;
            // Digits turn lowest first, volumes before files. A digit at its limit wraps to 0 and
            // carries into the next. Example: one ordered volume with 2 changes and one file with
            // 1 piece go through 3 × 2 = 6 settings.
            for (; digit < volumes.size() + writes.size(); ++digit) {
                std::size_t& value = digit < volumes.size() ? metadataDigits[digit]
                                                            : recipe.keptWrites[digit - volumes.size()];
                const std::size_t limit = digit < volumes.size() ? metadataLimits[digit]
                                                                 : writes[digit - volumes.size()].second;
                if (value < limit) {
                    ++value;
                    break;
                }
                value = 0;
            }
            // Every digit wrapped, so every setting of this kill point has been tried.
            if (digit == volumes.size() + writes.size()) break;
        }
    }
    return recipes;
}

// ---- Recording ----

struct TraceRecorder::Impl {
    // What the recorder knows of one open handle; file stays -1 when the path held no known file.
    struct OpenFile {
        int file = -1;
        std::wstring path;
        wchar_t volume = L'?';
        bool deleteOnClose = false;
    };

    RecorderOptions options;
    Trace trace;
    // Live model of the namespace: each recorded change is checked against it, and it supplies the
    // file index for paths being opened, moved or deleted.
    Namespace names;
    // Created files are numbered after the start files, so indexes never collide.
    int nextFile = 0;
    // Counts every move call, failed or not, against options.failMoveCall.
    int moveCalls = 0;
    std::map<HANDLE, OpenFile> handles;
    OsTable table;
    std::unique_ptr<ScopedOsTable> scope;

    Impl(const StartState& start, const RecorderOptions& chosen) : options(chosen), names(start) {
        trace.start = start;
        nextFile = static_cast<int>(start.files.size());
        // A zero option means no volume is unflushable; otherwise that volume's metadata may reach
        // the disk in any order.
        if (options.unflushableVolume != 0) {
            trace.unorderedVolumes.push_back(static_cast<wchar_t>(towupper(options.unflushableVolume)));
        }
    }

    // Counts metadata changes on unordered volumes over the whole trace. Its flushes are refused,
    // so none of them is ever behind a flush.
    std::size_t unorderedChanges = 0;

    void Add(Effect effect) {
        std::string problem;
        // The check for equality with the limit plus one reports the overflow only once, on the
        // first change past the limit.
        if (IsMetadata(effect.kind) && IsUnordered(trace, effect.volume) && ++unorderedChanges == kMostUnorderedChanges + 1) {
            trace.problems.push_back("more changes on " + Narrow(std::wstring(1, effect.volume)) +
                                     ": than the model tries in any order");
        }
        // A change the model finds impossible is reported, but the effect is still recorded.
        if (IsMetadata(effect.kind) && !names.Apply(effect, problem)) trace.problems.push_back(problem);
        trace.effects.push_back(std::move(effect));
    }
};

namespace {

// The hooks are plain functions with the system signatures, so they reach the recorder through
// this pointer. It is set only while a recorder is installed.
TraceRecorder::Impl* g_recorder = nullptr;

bool Exists(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

BOOL WINAPI RecordedMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
    TraceRecorder::Impl& recorder = *g_recorder;
    // The call numbered options.failMoveCall fails as access denied without moving anything and is
    // not recorded.
    if (++recorder.moveCalls == recorder.options.failMoveCall) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const BOOL moved = MoveFileExW(from, to, flags);
    if (moved) {
        // The bookkeeping below makes further system calls, such as the case mapping in FoldPath,
        // so the move's last error is saved and put back for the caller.
        const DWORD error = GetLastError();
        Effect effect;
        effect.kind = EffectKind::Move;
        effect.path = WithoutLongPrefix(from);
        effect.target = WithoutLongPrefix(to);
        effect.volume = VolumeOf(effect.path);
        // The index is looked up before Add moves the entry in the model.
        effect.file = recorder.names.FileAt(effect.path);
        // The move is still recorded, under the source's volume.
        if (VolumeOf(effect.target) != effect.volume) recorder.trace.problems.push_back("a move across volumes");
        recorder.Add(std::move(effect));
        SetLastError(error);
    }
    return moved;
}

HANDLE WINAPI RecordedCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD attributes, HANDLE templateFile) {
    TraceRecorder::Impl& recorder = *g_recorder;
    // Checked before the call to tell a file this call creates from one it opens.
    const bool existed = Exists(path);
    const HANDLE file = CreateFileW(path, access, share, security, disposition, attributes, templateFile);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return file;
    const DWORD error = GetLastError();
    TraceRecorder::Impl::OpenFile open;
    open.path = WithoutLongPrefix(path);
    open.volume = VolumeOf(open.path);
    if (!existed) {
        Effect effect;
        effect.kind = EffectKind::Create;
        effect.path = open.path;
        effect.volume = open.volume;
        effect.file = recorder.nextFile++;
        open.file = effect.file;
        recorder.Add(std::move(effect));
    } else {
        // An existing path gives the index the model holds; an opened folder is accepted.
        open.file = recorder.names.FileAt(open.path);
        if (open.file < 0 && !recorder.names.HasFolder(open.path)) {
            recorder.trace.problems.push_back("opened a file the model does not know: " + Narrow(open.path));
        }
        // These dispositions empty an existing file, and the model has no effect for that, so it
        // is reported.
        if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
            recorder.trace.problems.push_back("a file was cut to nothing, which the model does not know: " +
                                              Narrow(open.path));
        }
    }
    // Kept so that later writes, flushes, information changes and the close can be tied to this
    // file.
    recorder.handles[file] = open;
    SetLastError(error);
    return file;
}

BOOL WINAPI RecordedWriteFile(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
    TraceRecorder::Impl& recorder = *g_recorder;
    LARGE_INTEGER position{};
    // The write's position: from the OVERLAPPED when one is given, else the current file pointer,
    // read by a zero move before the write advances it.
    if (overlapped != nullptr) {
        position.LowPart = overlapped->Offset;
        position.HighPart = static_cast<LONG>(overlapped->OffsetHigh);
    } else {
        SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT);
    }
    const BOOL ok = WriteFile(file, data, bytes, written, overlapped);
    const DWORD error = GetLastError();
    const auto open = recorder.handles.find(file);
    // Only a successful write that moved at least one byte through a known handle is recorded, and
    // only the bytes actually written.
    if (ok && open != recorder.handles.end() && written != nullptr && *written > 0) {
        Effect effect;
        effect.kind = EffectKind::Write;
        effect.path = open->second.path;
        effect.volume = open->second.volume;
        effect.file = open->second.file;
        effect.offset = static_cast<std::uint64_t>(position.QuadPart);
        effect.bytes.assign(static_cast<const char*>(data), *written);
        recorder.Add(std::move(effect));
    }
    SetLastError(error);
    return ok;
}

BOOL WINAPI RecordedFlush(HANDLE file) {
    TraceRecorder::Impl& recorder = *g_recorder;
    const auto open = recorder.handles.find(file);
    // Flushes on the unflushable volume are refused with ERROR_INVALID_FUNCTION, so that volume
    // never gets a flush effect.
    if (open != recorder.handles.end() && recorder.options.unflushableVolume != 0 &&
        open->second.volume == recorder.options.unflushableVolume) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const BOOL ok = FlushFileBuffers(file);
    const DWORD error = GetLastError();
    // The flush becomes the barrier for its file's writes and its volume's metadata in the model.
    if (ok && open != recorder.handles.end()) {
        Effect effect;
        effect.kind = EffectKind::Flush;
        effect.path = open->second.path;
        effect.volume = open->second.volume;
        effect.file = open->second.file;
        recorder.Add(std::move(effect));
    }
    SetLastError(error);
    return ok;
}

BOOL WINAPI RecordedSetInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info, DWORD size) {
    TraceRecorder::Impl& recorder = *g_recorder;
    const BOOL ok = SetFileInformationByHandle(file, infoClass, info, size);
    const DWORD error = GetLastError();
    const auto open = recorder.handles.find(file);
    if (ok && open != recorder.handles.end()) {
        // Only the delete disposition is understood; it is remembered and may be turned off again
        // by a later call.
        if (infoClass == FileDispositionInfo) {
            open->second.deleteOnClose = static_cast<const FILE_DISPOSITION_INFO*>(info)->DeleteFile != FALSE;
        } else {
            recorder.trace.problems.push_back("file information the model does not know was set on " +
                                              Narrow(open->second.path));
        }
    }
    SetLastError(error);
    return ok;
}

BOOL WINAPI RecordedClose(HANDLE handle) {
    TraceRecorder::Impl& recorder = *g_recorder;
    const BOOL ok = CloseHandle(handle);
    const DWORD error = GetLastError();
    const auto open = recorder.handles.find(handle);
    if (open != recorder.handles.end()) {
        // Copied before erase invalidates the iterator.
        const TraceRecorder::Impl::OpenFile closed = open->second;
        recorder.handles.erase(open);
        bool stillOpen = false;
        for (const auto& [other, file] : recorder.handles) stillOpen |= file.file == closed.file;
        // A delete is recorded only when the close succeeded, the handle asked for it, no other
        // handle of the same file remains, and the path is gone.
        if (ok && closed.deleteOnClose && !stillOpen && !Exists(LongPath(closed.path).c_str())) {
            Effect effect;
            effect.kind = EffectKind::Delete;
            effect.path = closed.path;
            effect.volume = closed.volume;
            effect.file = closed.file;
            recorder.Add(std::move(effect));
        }
    }
    SetLastError(error);
    return ok;
}

BOOL WINAPI RecordedDelete(LPCWSTR path) {
    TraceRecorder::Impl& recorder = *g_recorder;
    const std::wstring plain = WithoutLongPrefix(path);
    // The index must be read before the file leaves the disk.
    const int file = recorder.names.FileAt(plain);
    const BOOL ok = DeleteFileW(path);
    if (ok) {
        const DWORD error = GetLastError();
        Effect effect;
        effect.kind = EffectKind::Delete;
        effect.path = plain;
        effect.volume = VolumeOf(plain);
        effect.file = file;
        recorder.Add(std::move(effect));
        SetLastError(error);
    }
    return ok;
}

// Notes a folder made or removed, keeping the call's last error for the caller.
BOOL RecordFolderChange(BOOL ok, EffectKind kind, LPCWSTR path) {
    if (ok) {
        const DWORD error = GetLastError();
        Effect effect;
        effect.kind = kind;
        effect.path = WithoutLongPrefix(path);
        effect.volume = VolumeOf(effect.path);
        g_recorder->Add(std::move(effect));
        SetLastError(error);
    }
    return ok;
}

BOOL WINAPI RecordedMakeFolder(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    return RecordFolderChange(CreateDirectoryW(path, security), EffectKind::MakeFolder, path);
}

BOOL WINAPI RecordedRemoveFolder(LPCWSTR path) {
    return RecordFolderChange(RemoveDirectoryW(path), EffectKind::RemoveFolder, path);
}

// The listing the journal takes before the first move, without file indexes (see the header).
BOOL WINAPI RecordedFileInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID information, DWORD size) {
    const BOOL ok = GetFileInformationByHandleEx(file, infoClass, information, size);
    // Only directory listings are changed; any other class passes through as is.
    if (!ok || (infoClass != FileIdBothDirectoryInfo && infoClass != FileIdBothDirectoryRestartInfo)) return ok;
    const DWORD error = GetLastError();
    auto* bytes = static_cast<unsigned char*>(information);
    // Follows the NextEntryOffset chain, clearing each entry's FileId, until an entry with offset
    // 0 ends the buffer.
    for (std::size_t at = 0; at < size;) {
        auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(bytes + at);
        entry->FileId.QuadPart = 0;
        if (entry->NextEntryOffset == 0) break;
        at += entry->NextEntryOffset;
    }
    SetLastError(error);
    return ok;
}

DWORD WINAPI RecordedProcessId() {
    // A non-zero options.processId replaces the real one.
    return g_recorder->options.processId != 0 ? g_recorder->options.processId : GetCurrentProcessId();
}

}  // namespace

TraceRecorder::TraceRecorder(const StartState& start, const RecorderOptions& options)
    : impl_(std::make_unique<Impl>(start, options)) {
    // Entries not replaced below keep the calls that were installed before.
    impl_->table = Os();  // what the recorder does not replace stays as the test set it (a clock, say)
    impl_->table.moveFileEx = RecordedMove;
    impl_->table.createFile = RecordedCreateFile;
    impl_->table.writeFile = RecordedWriteFile;
    impl_->table.flushFileBuffers = RecordedFlush;
    impl_->table.setFileInformationByHandle = RecordedSetInformation;
    impl_->table.closeHandle = RecordedClose;
    impl_->table.deleteFile = RecordedDelete;
    impl_->table.createDirectory = RecordedMakeFolder;
    impl_->table.removeDirectory = RecordedRemoveFolder;
    impl_->table.getCurrentProcessId = RecordedProcessId;
    impl_->table.getFileInformationByHandleEx = RecordedFileInformation;
    // Set before the table is installed, so no hook ever sees a null recorder.
    g_recorder = impl_.get();
    impl_->scope = std::make_unique<ScopedOsTable>(impl_->table);
}

TraceRecorder::~TraceRecorder() {
    // The table is removed before the pointer is cleared, so no hook runs without a recorder.
    impl_->scope.reset();
    g_recorder = nullptr;
}

Trace TraceRecorder::Take() {
    // Stops recording before handing the trace over. The destructor's later reset finds nothing to
    // remove.
    impl_->scope.reset();
    g_recorder = nullptr;
    return std::move(impl_->trace);
}

}  // namespace dezorur::test
