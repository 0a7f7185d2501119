// The file list: adding files and folders, natural order, sorting, and moving a selection.
#include "DezorurInternal.h"

#include <algorithm>
#include <cstddef>
#include <cwctype>
#include <string_view>
#include <memory_resource>
#include <unordered_set>

namespace dezorur {
namespace {

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// towlower through the C library costs a call per character, which dominates sorting big lists.
// ASCII, by far the most common case, is served from a table filled by towlower itself, so the
// results are the same; everything else still asks towlower.
struct AsciiLowerTable {
    std::uint16_t lowered[128];
    AsciiLowerTable() {
        for (unsigned c = 0; c < 128; ++c) lowered[c] = static_cast<std::uint16_t>(std::towlower(static_cast<wint_t>(c)));
    }
};

std::uint16_t Lowered(wchar_t c) {
    static const AsciiLowerTable table;
    if (static_cast<std::uint16_t>(c) < 128) return table.lowered[static_cast<std::uint16_t>(c)];
    return static_cast<std::uint16_t>(std::towlower(c));
}

int CompareNaturally(std::wstring_view a, std::wstring_view b) {
    if (a.empty() || b.empty()) {
        if (!a.empty()) return 1;
        if (!b.empty()) return -1;
        return 0;
    }
    const std::size_t sizeA = a.size();
    const std::size_t sizeB = b.size();
    std::size_t i = 0;
    std::size_t j = 0;
    std::size_t zerosA = 0;  // leading zeros skipped: they break ties between equal numbers
    std::size_t zerosB = 0;
    while (i < sizeA && j < sizeB) {
        if (a[i] == b[j] && !IsAsciiDigit(a[i])) {  // the common prefix needs no lowering
            ++i;
            ++j;
        } else if (!IsAsciiDigit(a[i]) || !IsAsciiDigit(b[j])) {
            const std::uint16_t x = Lowered(a[i]);
            const std::uint16_t y = Lowered(b[j]);
            if (x != y) return x < y ? -1 : 1;
            ++i;
            ++j;
        } else {
            for (; i < sizeA && a[i] == L'0'; ++i) ++zerosA;
            for (; j < sizeB && b[j] == L'0'; ++j) ++zerosB;
            std::size_t endA = i;
            while (endA < sizeA && IsAsciiDigit(a[endA])) ++endA;
            std::size_t endB = j;
            while (endB < sizeB && IsAsciiDigit(b[endB])) ++endB;
            // Compared as digit strings, never converted, so runs of any length order correctly.
            const std::size_t lengthA = endA - i;
            const std::size_t lengthB = endB - j;
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            for (std::size_t k = 0; k < lengthA; ++k) {
                if (a[i + k] != b[j + k]) return a[i + k] < b[j + k] ? -1 : 1;
            }
            i = endA;
            j = endB;
        }
        if (i >= sizeA && j < sizeB) return -1;
        if (j >= sizeB && i < sizeA) return 1;
    }
    if (zerosA != zerosB) return zerosA < zerosB ? -1 : 1;
    // Only letter case (or the placement of zeros) differs: the code units decide, so that 0 means identical.
    const int ordinal = a.compare(b);
    if (ordinal == 0) return 0;
    return ordinal < 0 ? -1 : 1;
}

// Paths of "\\?\" form are already absolute and must not be reinterpreted by the OS.
bool HasLongPathPrefix(const std::wstring& path) { return path.size() > 3 && path.compare(0, 4, L"\\\\?\\") == 0; }

// The absolute form of a path the user gave; the path itself when the OS cannot resolve it.
std::wstring MakeAbsolute(const std::wstring& path) {
    if (HasLongPathPrefix(path)) return path;
    const DWORD needed = Os().getFullPathName(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring buffer(static_cast<std::size_t>(needed) + 1, L'\0');
    const DWORD written = Os().getFullPathName(path.c_str(), needed + 1, buffer.data(), nullptr);
    if (written < 1 || written > needed) return path;  // the path changed under us or the call failed
    buffer.resize(written);
    return buffer;
}

std::uint64_t Combine(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

std::uint64_t Ticks(const FILETIME& time) { return Combine(time.dwHighDateTime, time.dwLowDateTime); }

bool IsDirectory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool IsDotOrDotDot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// The positions of `files` in the natural order of their names. Names are copied side by side into
// one buffer and sorted as small (name, position) pairs: each comparison then reaches its text
// directly, close to the others, and each step moves a few bytes instead of whole entries.
std::vector<std::size_t> NaturalOrderOfNames(const std::vector<Entry>& files) {
    std::size_t totalLength = 0;
    for (const Entry& entry : files) totalLength += entry.name.size();
    std::wstring names;
    names.reserve(totalLength);
    for (const Entry& entry : files) names += entry.name;

    struct NamePosition {
        std::wstring_view name;
        std::size_t position;
    };
    std::vector<NamePosition> pairs;
    pairs.reserve(files.size());
    std::size_t offset = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::size_t length = files[k].name.size();
        pairs.push_back(NamePosition{std::wstring_view(names).substr(offset, length), k});
        offset += length;
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const NamePosition& x, const NamePosition& y) { return CompareNaturally(x.name, y.name) < 0; });

    std::vector<std::size_t> order;
    order.reserve(pairs.size());
    for (const NamePosition& pair : pairs) order.push_back(pair.position);
    return order;
}

class ListAdder {
public:
    ListAdder(std::vector<Entry>& list, std::size_t pathCount) : list_(list) {
        keys_.reserve(list.size() + pathCount);
        for (const Entry& entry : list) keys_.emplace(FoldPathKey(EntryPath(entry)));
    }

    void AddPath(const std::wstring& given) {
        if (given.empty()) {
            ++result_.unreadable;
            return;
        }
        const std::wstring path = TrimTrailingSeparator(MakeAbsolute(given));
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!Os().getFileAttributesEx(NormalizeWin32Path(path).c_str(), GetFileExInfoStandard, &data)) {
            ++result_.unreadable;
            return;
        }
        if (IsDirectory(data.dwFileAttributes)) {
            AddFolder(path);
        } else {
            AddFile(path, data);
        }
    }

    AddResult Result() const { return result_; }

private:
    void AddFile(const std::wstring& path, const WIN32_FILE_ATTRIBUTE_DATA& data) {
        Entry entry;
        SplitPathIntoDirectoryAndName(path, entry.directory, entry.name);
        if (entry.directory.empty() || entry.name.empty()) {
            ++result_.unreadable;
            return;
        }
        entry.size = Combine(data.nFileSizeHigh, data.nFileSizeLow);
        entry.modified = Ticks(data.ftLastWriteTime);
        const std::wstring key = FoldPathKey(EntryPath(entry));
        AppendIfNew(std::move(entry), key);
    }

    void AddFolder(const std::wstring& folder) {
        WIN32_FIND_DATAW found{};
        const FindHandle find(Os().findFirstFile(NormalizeWin32Path(JoinPath(folder, L"*")).c_str(), &found));
        if (!find.Valid()) {
            const DWORD error = Os().getLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) {
                ++result_.folders;  // a drive root with nothing on it
            } else {
                ++result_.unreadable;
            }
            return;
        }
        std::vector<Entry> files;
        do {
            if (IsDirectory(found.dwFileAttributes) || IsDotOrDotDot(found.cFileName)) continue;
            files.push_back(Entry{folder, found.cFileName, Combine(found.nFileSizeHigh, found.nFileSizeLow),
                                  Ticks(found.ftLastWriteTime)});
        } while (Os().findNextFile(find.Get(), &found));
        if (Os().getLastError() != ERROR_NO_MORE_FILES) {
            // The listing broke off (a network folder that went away, say). Adding part of a folder
            // would be reported as if the whole folder had been read, so none of it is added.
            ++result_.unreadable;
            return;
        }
        ++result_.folders;

        const std::vector<std::size_t> order = NaturalOrderOfNames(files);

        // Upper-casing maps every character on its own, so a file's key is its folder's key joined to
        // its name's key: the long folder part is folded once, not once per file.
        std::wstring key = FoldPathKey(folder);
        if (!IsPathSeparator(folder.back())) key += L'\\';
        const std::size_t folderKeyLength = key.size();
        MakeRoomFor(files.size());
        for (const std::size_t position : order) {
            Entry& entry = files[position];
            key.resize(folderKeyLength);
            key += FoldPathKey(entry.name);
            AppendIfNew(std::move(entry), key);
        }
    }

    // Room for `count` more entries and keys, growing at least geometrically so that many small
    // folders in one call do not grow the list a little at a time.
    void MakeRoomFor(std::size_t count) {
        const std::size_t entries = list_.size() + count;
        if (entries > list_.capacity()) list_.reserve(std::max(entries, 2 * list_.capacity()));
        const std::size_t keys = keys_.size() + count;
        if (static_cast<float>(keys) > static_cast<float>(keys_.bucket_count()) * keys_.max_load_factor()) {
            keys_.reserve(std::max(keys, 2 * keys_.size()));
        }
    }

    void AppendIfNew(Entry&& entry, const std::wstring& key) {
        if (keys_.emplace(key).second) {
            list_.push_back(std::move(entry));
            ++result_.added;
        } else {
            ++result_.duplicates;
        }
    }

    std::vector<Entry>& list_;
    // The keys live only as long as the call: taking them from one arena, released at once, spares a
    // big folder an allocation and a release per file.
    std::pmr::monotonic_buffer_resource arena_;
    std::pmr::unordered_set<std::pmr::wstring> keys_{&arena_};
    AddResult result_;
};

// One pass toward position 0. A selected entry packed against the top (or against selected entries
// already packed there) cannot move and blocks the next one.
bool MovePassUp(std::vector<Entry>& list, std::vector<std::size_t>& positions) {
    bool moved = false;
    std::size_t blocked = 0;
    for (std::size_t& position : positions) {
        if (position == blocked) {
            ++blocked;
            continue;
        }
        std::swap(list[position - 1], list[position]);
        --position;
        moved = true;
    }
    return moved;
}

// One pass toward the end, the mirror of MovePassUp.
bool MovePassDown(std::vector<Entry>& list, std::vector<std::size_t>& positions) {
    bool moved = false;
    std::size_t blocked = list.size() - 1;
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        std::size_t& position = *it;
        if (position == blocked) {
            if (blocked == 0) break;
            --blocked;
            continue;
        }
        std::swap(list[position], list[position + 1]);
        ++position;
        moved = true;
    }
    return moved;
}

}  // namespace

AddResult AddPaths(std::vector<Entry>& list, const std::vector<std::wstring>& paths) {
    ListAdder adder(list, paths.size());
    for (const std::wstring& path : paths) adder.AddPath(path);
    return adder.Result();
}

int NaturalCompare(const std::wstring& a, const std::wstring& b) { return CompareNaturally(a, b); }

void SortEntries(std::vector<Entry>& list, SortKey key, bool ascending) {
    switch (key) {
        case SortKey::Name:
        case SortKey::DateModified:
        case SortKey::Size:
        case SortKey::Folder:
            break;
        default:
            return;  // an unknown key orders nothing
    }
    // Descending mirrors the comparison, not the result, so equal entries keep their order both ways.
    const int wanted = ascending ? -1 : 1;
    const auto byNumber = [ascending, wanted](std::uint64_t x, std::uint64_t y, const Entry& ex, const Entry& ey) {
        if (x != y) return ascending ? x < y : x > y;
        return NaturalCompare(ex.name, ey.name) == wanted;
    };
    const auto comesBefore = [key, wanted, &byNumber](const Entry& x, const Entry& y) {
        switch (key) {
            case SortKey::DateModified:
                return byNumber(x.modified, y.modified, x, y);
            case SortKey::Size:
                return byNumber(x.size, y.size, x, y);
            case SortKey::Folder: {
                const int byFolder = NaturalCompare(x.directory, y.directory);
                if (byFolder != 0) return byFolder == wanted;
                return NaturalCompare(x.name, y.name) == wanted;
            }
            case SortKey::Name:
            default:
                return NaturalCompare(x.name, y.name) == wanted;
        }
    };
    std::stable_sort(list.begin(), list.end(), comesBefore);
}

bool MoveEntries(std::vector<Entry>& list, const std::vector<std::uint64_t>& selection, std::int32_t delta,
                 std::vector<std::uint64_t>* newPositions) {
    if (newPositions != nullptr) newPositions->clear();
    if (delta == 0 || list.empty() || selection.empty()) return false;

    std::vector<std::size_t> positions;
    positions.reserve(selection.size());
    for (const std::uint64_t position : selection) {
        if (position < list.size()) positions.push_back(static_cast<std::size_t>(position));
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (positions.empty()) return false;

    bool movedAny = false;
    if (positions.size() < list.size()) {  // with everything selected nothing can move
        // Widened before negating: the most negative delta has no positive counterpart in 32 bits.
        const std::uint64_t magnitude =
            delta < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(delta)) : static_cast<std::uint64_t>(delta);
        const std::uint64_t passes = std::min<std::uint64_t>(magnitude, list.size());
        for (std::uint64_t pass = 0; pass < passes; ++pass) {
            const bool moved = delta < 0 ? MovePassUp(list, positions) : MovePassDown(list, positions);
            if (!moved) break;
            movedAny = true;
        }
    }
    if (newPositions != nullptr) newPositions->assign(positions.begin(), positions.end());
    return movedAny;
}

}  // namespace dezorur
