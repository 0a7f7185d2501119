// The rename plan: every entry's new name, and why an entry cannot be renamed.
//
// Building a plan only reads the disk. Paths are compared by their case-folded keys, so the plan
// sees the same clashes as a case-insensitive file system. The plan is rebuilt while the user types,
// so the keys are made with few OS calls: a folder's key once per folder, names in batches, and a
// path's key is the folder's key joined with the name's key (case folding maps every character on
// its own, and a separator stands between the two, so this is the key of the joined path).
#include "DezorurInternal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace dezorur {
namespace {

const std::wstring kUnchangedMessage = L"The name is already what the pattern asks for.";
const std::wstring kDuplicateMessage = L"Another item in this folder would get the same name.";
const std::wstring kAlreadyExistsMessage = L"A file or folder with that name is already there.";

// From this many listed entries on, one folder listing is cheaper than asking for every name.
constexpr std::size_t kListingThreshold = 64;

// Forms new names as the template says; keeps its scratch strings from one entry to the next.
class NewNames {
public:
    explicit NewNames(const Options& options) : options_(options) {}
    std::wstring For(const Entry& entry, std::uint64_t position) {
        SplitName(entry.name, stem_, extension_);
        // Two's complement wrap-around on overflow, computed unsigned so it is well defined.
        const auto number = static_cast<std::int64_t>(static_cast<std::uint64_t>(options_.start) +
                                                      static_cast<std::uint64_t>(options_.step) * position);
        bool expandedExt = false;
        std::wstring newName = ExpandTemplateInternal(options_.pattern, stem_, extension_, number, options_.digits, &expandedExt);
        if (!expandedExt) newName += extension_;  // the extension stays unless the template places it
        return newName;
    }

private:
    const Options& options_;
    std::wstring stem_, extension_;
};

// Exact equality, unit by unit; compared as bytes because it runs several times per entry.
bool SameText(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(wchar_t)) == 0;
}

void SetStatus(PlanItem& item, PlanStatus status, const std::wstring& problem) {
    item.status = status;
    item.problem = problem;
}

// FNV-1a over UTF-16 units; it can be continued, so a folder's part is hashed once for all its names.
// Its low bits depend only on the low bits of the units, so tables take their slot from SlotHash.
constexpr std::uint64_t kHashStart = 14695981039346656037ull;
std::uint64_t ContinueHash(std::uint64_t hash, std::wstring_view text) {
    for (const wchar_t c : text) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Keys of many names with few OS calls: names are folded in batches, each name followed by a
// separator. The separator keeps neighbours apart: a name that ends in an unpaired high surrogate
// must not pair with a low surrogate at the start of the next one, which case mapping would then
// change as one character. Should a batch ever fold to another length, or move a separator, its
// names are folded one by one.
class NameKeyBatch {
public:
    // Queues a name (followed by `suffix`, if any); its key is Key(id) once Finish() has run.
    std::size_t Add(std::wstring_view name, std::wstring_view suffix = {}) {
        spans_.push_back({pending_.size(), name.size() + suffix.size()});
        pending_.append(name);
        pending_.append(suffix);
        pending_.push_back(kSeparator);
        if (pending_.size() >= kBatchLength) FoldPending();
        return spans_.size() - 1;
    }
    void Finish() { FoldPending(); }
    std::wstring_view Key(std::size_t id) const { return std::wstring_view(folded_).substr(spans_[id].first, spans_[id].second); }

private:
    static constexpr std::size_t kBatchLength = 16384;
    static constexpr wchar_t kSeparator = L'\\';  // in no name, and case mapping leaves it alone

    bool SeparatorsInPlace(const std::wstring& key) const {
        if (key.size() != pending_.size()) return false;
        for (std::size_t id = batchBegin_; id < spans_.size(); ++id) {
            if (key[spans_[id].first + spans_[id].second] != kSeparator) return false;
        }
        return true;
    }

    void FoldPending() {
        if (spans_.size() == batchBegin_) return;
        const std::size_t base = folded_.size();
        const std::wstring key = FoldPathKey(pending_);
        if (SeparatorsInPlace(key)) {
            folded_ += key;
            for (std::size_t id = batchBegin_; id < spans_.size(); ++id) spans_[id].first += base;
        } else {
            for (std::size_t id = batchBegin_; id < spans_.size(); ++id) {
                const std::wstring nameKey = FoldPathKey(pending_.substr(spans_[id].first, spans_[id].second));
                spans_[id] = {folded_.size(), nameKey.size()};
                folded_ += nameKey;
            }
        }
        pending_.clear();
        batchBegin_ = spans_.size();
    }

    std::wstring pending_;
    std::wstring folded_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;  // (offset, length): in pending_, then in folded_
    std::size_t batchBegin_ = 0;
};

// Every bit of the hash stirred into every other (the final mix of MurmurHash3), so that names that
// differ only in the high bits of their units do not all fall into one run of slots.
std::uint64_t SlotHash(std::uint64_t hash) {
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return hash;
}

// The key of a path as the key of its folder part and the key of its name: head + tail.
struct PathKey {
    std::wstring_view head;
    std::wstring_view tail;
    std::uint64_t hash = 0;
};

PathKey NameOnlyKey(std::wstring_view nameKey) { return {nameKey, {}, ContinueHash(kHashStart, nameKey)}; }

bool SameKey(const PathKey& a, const PathKey& b) {
    if (a.hash != b.hash || a.head.size() + a.tail.size() != b.head.size() + b.tail.size()) return false;
    if (a.head.size() == b.head.size()) return a.head == b.head && a.tail == b.tail;
    const std::wstring_view shortHead = a.head.size() < b.head.size() ? a.head : b.head;
    const PathKey& longer = a.head.size() < b.head.size() ? b : a;
    const PathKey& shorter = a.head.size() < b.head.size() ? a : b;
    const std::size_t split = longer.head.size() - shortHead.size();
    return longer.head.substr(0, shortHead.size()) == shortHead &&
           longer.head.substr(shortHead.size()) == shorter.tail.substr(0, split) &&
           longer.tail == shorter.tail.substr(split);
}

// Path keys by hash, in open addressing; each distinct key is held once, by the first item that
// has it. Hashes only find the candidates: the keys themselves decide.
class PathKeyTable {
public:
    PathKeyTable(const std::vector<PathKey>& keys, std::size_t expected) : keys_(keys) {
        std::size_t size = 16;
        while (size < 2 * expected) size *= 2;  // at most half full
        slots_.assign(size, kEmpty);
    }
    // The first item added whose key equals item's key; item itself if none (and it is added).
    std::size_t FindOrAdd(std::size_t item) {
        std::size_t slot = SlotHash(keys_[item].hash) & (slots_.size() - 1);
        for (; slots_[slot] != kEmpty; slot = (slot + 1) & (slots_.size() - 1)) {
            if (SameKey(keys_[slots_[slot]], keys_[item])) return slots_[slot];
        }
        slots_[slot] = item;
        return item;
    }
    bool Contains(const PathKey& key) const {
        for (std::size_t slot = SlotHash(key.hash) & (slots_.size() - 1); slots_[slot] != kEmpty; slot = (slot + 1) & (slots_.size() - 1)) {
            if (SameKey(keys_[slots_[slot]], key)) return true;
        }
        return false;
    }

private:
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
    const std::vector<PathKey>& keys_;
    std::vector<std::size_t> slots_;
};

// The names in a folder on disk, read once.
struct Listing {
    NameKeyBatch nameKeys;
    std::vector<PathKey> keys;  // the name keys as path keys without a folder part
    std::unique_ptr<PathKeyTable> table;
};

struct Folder {
    std::wstring_view key;     // key of the entries' directory
    std::wstring_view prefix;  // what a name's key is joined to: the key and, unless it ends in one, a separator
    std::uint64_t keyHash = 0;
    std::uint64_t prefixHash = 0;
    std::size_t entryCount = 0;
    bool tried = false;                // a listing was attempted
    std::unique_ptr<Listing> listing;  // set when the listing was read to the end
};

PathKey MakePathKey(const Folder& folder, std::wstring_view nameKey) {
    // Joining a folder with an empty name leaves the folder alone; an empty folder adds no separator.
    if (nameKey.empty()) return {folder.key, {}, folder.keyHash};
    return {folder.prefix, nameKey, ContinueHash(folder.prefixHash, nameKey)};
}

// Every folder of the list once, and the folder of every entry.
class Folders {
public:
    explicit Folders(const std::vector<Entry>& list) : folderOf_(list.size(), 0) {
        // Neighbours usually share a folder: one key per run of entries with the same directory. The
        // directory is folded with a separator after it, which gives both the key and the prefix.
        struct Run { std::size_t firstEntry, keyId; bool endsInSeparator; };
        std::vector<Run> runs;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::wstring& directory = list[i].directory;
            if (i > 0 && SameText(directory, list[i - 1].directory)) continue;
            const bool endsInSeparator = directory.empty() || IsPathSeparator(directory.back());
            runs.push_back({i, keys_.Add(directory, endsInSeparator ? L"" : L"\\"), endsInSeparator});
        }
        keys_.Finish();

        folders_.reserve(runs.size());
        std::vector<PathKey> runKeys(runs.size());
        std::vector<std::size_t> folderOfRun(runs.size(), 0);
        PathKeyTable byKey(runKeys, runs.size());
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const std::wstring_view prefix = keys_.Key(runs[r].keyId);
            const std::wstring_view key = runs[r].endsInSeparator ? prefix : prefix.substr(0, prefix.size() - 1);
            runKeys[r] = NameOnlyKey(key);
            const std::size_t sameFolderRun = byKey.FindOrAdd(r);
            if (sameFolderRun == r) {
                folderOfRun[r] = folders_.size();
                Folder& folder = folders_.emplace_back();
                folder.key = key;
                folder.prefix = prefix;
                folder.keyHash = runKeys[r].hash;
                folder.prefixHash = ContinueHash(folder.keyHash, prefix.substr(key.size()));
            } else {
                folderOfRun[r] = folderOfRun[sameFolderRun];
            }
            const std::size_t end = r + 1 < runs.size() ? runs[r + 1].firstEntry : list.size();
            for (std::size_t i = runs[r].firstEntry; i < end; ++i) folderOf_[i] = folderOfRun[r];
            folders_[folderOfRun[r]].entryCount += end - runs[r].firstEntry;
        }
    }
    Folder& Of(std::size_t entry) { return folders_[folderOf_[entry]]; }

private:
    NameKeyBatch keys_;  // the folders' keys and prefixes are views into it
    std::vector<Folder> folders_;
    std::vector<std::size_t> folderOf_;
};

// Flags every item whose target key occurs more than once, Unchanged items included.
void FlagDuplicates(std::vector<PlanItem>& items, const std::vector<PathKey>& targetKeys) {
    PathKeyTable table(targetKeys, items.size());
    auto flag = [&](std::size_t i) {
        if (items[i].status != PlanStatus::DuplicateName) SetStatus(items[i], PlanStatus::DuplicateName, kDuplicateMessage);
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].status == PlanStatus::InvalidName) continue;
        const std::size_t first = table.FindOrAdd(i);
        if (first != i) {
            flag(first);
            flag(i);
        }
    }
}

// The current path of every listed entry, made on first use.
class CurrentPaths {
public:
    CurrentPaths(const std::vector<Entry>& list, const std::vector<PlanItem>& items, const std::vector<PathKey>& targetKeys,
                 Folders& folders)
        : list_(list), items_(items), targetKeys_(targetKeys), folders_(folders) {}

    bool Contains(const PathKey& key) {
        if (!table_) Make();
        return table_->Contains(key);
    }

private:
    void Make() {
        std::vector<std::size_t> nameKeyId(list_.size(), 0);
        for (std::size_t i = 0; i < list_.size(); ++i) {
            if (!SameText(items_[i].newName, list_[i].name)) nameKeyId[i] = nameKeys_.Add(list_[i].name);
        }
        nameKeys_.Finish();
        keys_.resize(list_.size());
        for (std::size_t i = 0; i < list_.size(); ++i) {
            // An entry whose name stays already has its current key as its target key.
            const bool sameName = SameText(items_[i].newName, list_[i].name);
            keys_[i] = sameName ? targetKeys_[i] : MakePathKey(folders_.Of(i), nameKeys_.Key(nameKeyId[i]));
        }
        table_ = std::make_unique<PathKeyTable>(keys_, keys_.size());
        for (std::size_t i = 0; i < keys_.size(); ++i) table_->FindOrAdd(i);
    }

    const std::vector<Entry>& list_;
    const std::vector<PlanItem>& items_;
    const std::vector<PathKey>& targetKeys_;
    Folders& folders_;
    NameKeyBatch nameKeys_;
    std::vector<PathKey> keys_;
    std::unique_ptr<PathKeyTable> table_;
};

// Reads the name keys of everything in the folder. A listing that breaks off part way is no
// listing at all: a name it did not reach would look free.
std::unique_ptr<Listing> ReadListing(const std::wstring& directory) {
    WIN32_FIND_DATAW data{};
    const FindHandle find(Os().findFirstFile(NormalizeWin32Path(JoinPath(directory, L"*")).c_str(), &data));
    if (!find.Valid()) return nullptr;
    auto listing = std::make_unique<Listing>();
    std::size_t names = 0;
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        listing->nameKeys.Add(name);
        ++names;
    } while (Os().findNextFile(find.Get(), &data));
    if (Os().getLastError() != ERROR_NO_MORE_FILES) return nullptr;
    listing->nameKeys.Finish();
    listing->keys.reserve(names);
    for (std::size_t id = 0; id < names; ++id) listing->keys.push_back(NameOnlyKey(listing->nameKeys.Key(id)));
    listing->table = std::make_unique<PathKeyTable>(listing->keys, names);
    for (std::size_t id = 0; id < names; ++id) listing->table->FindOrAdd(id);
    return listing;
}

bool ExistsOnDisk(const std::wstring& directory, const std::wstring& name) {
    return Os().getFileAttributes(NormalizeWin32Path(JoinPath(directory, name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

Plan BuildPlan(const std::vector<Entry>& list, const Options& options) {
    Plan plan;
    std::vector<PlanItem>& items = plan.items;
    items.resize(list.size());
    Folders folders(list);

    // New names; unchanged and invalid ones.
    NewNames newNames(options);
    NameKeyBatch newNameKeys;
    std::vector<std::size_t> newNameKeyId(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        PlanItem& item = items[i];
        item.index = i;
        item.newName = newNames.For(list[i], i);
        if (SameText(item.newName, list[i].name)) {  // exact: a change of letter case is a rename
            SetStatus(item, PlanStatus::Unchanged, kUnchangedMessage);
        } else if (std::wstring reason; !IsValidFileName(item.newName, &reason)) {
            SetStatus(item, PlanStatus::InvalidName, reason);
            continue;  // takes no part in the duplicate search, nor in anything after it
        }
        newNameKeyId[i] = newNameKeys.Add(item.newName);
    }
    newNameKeys.Finish();

    std::vector<PathKey> targetKeys(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (items[i].status != PlanStatus::InvalidName) targetKeys[i] = MakePathKey(folders.Of(i), newNameKeys.Key(newNameKeyId[i]));
    }
    FlagDuplicates(items, targetKeys);

    const bool anyReady = std::any_of(items.begin(), items.end(), [](const PlanItem& item) { return item.status == PlanStatus::Ready; });
    if (anyReady) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            Folder& folder = folders.Of(i);
            if (items[i].status != PlanStatus::Ready || folder.entryCount < kListingThreshold || folder.tried) continue;
            folder.tried = true;
            folder.listing = ReadListing(list[i].directory);
        }

        // A target that is the current path of a listed entry is vacated by the rename (or is the
        // item itself in other letter case), so it is no obstacle. A listed folder answers the other
        // question for free, so it is asked first there: then the current paths are only needed for
        // names that are on disk.
        CurrentPaths currentPaths(list, items, targetKeys, folders);
        for (std::size_t i = 0; i < list.size(); ++i) {
            PlanItem& item = items[i];
            if (item.status != PlanStatus::Ready) continue;
            const Folder& folder = folders.Of(i);
            const bool taken = folder.listing
                                   ? folder.listing->table->Contains(NameOnlyKey(newNameKeys.Key(newNameKeyId[i]))) &&
                                         !currentPaths.Contains(targetKeys[i])
                                   : !currentPaths.Contains(targetKeys[i]) && ExistsOnDisk(list[i].directory, item.newName);
            if (taken) SetStatus(item, PlanStatus::AlreadyExists, kAlreadyExistsMessage);
        }
    }

    for (const PlanItem& item : items) {
        switch (item.status) {
            case PlanStatus::Ready: ++plan.renameCount; break;
            case PlanStatus::Unchanged: ++plan.unchangedCount; break;
            default: ++plan.problemCount; break;
        }
    }
    return plan;
}

}  // namespace dezorur
