// The rename plan: every entry's new name, and why an entry cannot be renamed.
//
// Building a plan only reads the disk. Names are compared by their case-folded keys, so the plan
// sees the same clashes as a case-insensitive file system.
#include "DezorurInternal.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace dezorur {
namespace {

const wchar_t kUnchangedMessage[] = L"The name is already what the pattern asks for.";
const wchar_t kDuplicateMessage[] = L"Another item in this folder would get the same name.";
const wchar_t kAlreadyExistsMessage[] = L"A file or folder with that name is already there.";

// From this many listed entries on, one folder listing is cheaper than asking for every name.
constexpr std::size_t kListingThreshold = 64;

std::wstring NewNameFor(const Entry& entry, std::uint64_t position, const Options& options) {
    std::wstring stem, extension;
    SplitName(entry.name, stem, extension);
    // Two's complement wrap-around on overflow, computed unsigned so it is well defined.
    const auto number = static_cast<std::int64_t>(static_cast<std::uint64_t>(options.start) +
                                                  static_cast<std::uint64_t>(options.step) * position);
    bool expandedExt = false;
    std::wstring newName = ExpandTemplateInternal(options.pattern, stem, extension, number, options.digits, &expandedExt);
    if (!expandedExt) newName += extension;  // the extension stays unless the template places it
    return newName;
}

void SetStatus(PlanItem& item, PlanStatus status, const std::wstring& problem) {
    item.status = status;
    item.problem = problem;
}

// Flags every item whose target key occurs more than once. Sorting brings equal keys together.
void FlagDuplicates(std::vector<PlanItem>& items, const std::vector<std::wstring>& targetKeys) {
    std::vector<std::pair<std::wstring_view, std::size_t>> pairs;
    pairs.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].status != PlanStatus::InvalidName) pairs.emplace_back(targetKeys[i], i);
    }
    std::sort(pairs.begin(), pairs.end());
    const std::wstring duplicate = kDuplicateMessage;
    for (std::size_t runBegin = 0; runBegin < pairs.size();) {
        std::size_t runEnd = runBegin + 1;
        while (runEnd < pairs.size() && pairs[runEnd].first == pairs[runBegin].first) ++runEnd;
        if (runEnd - runBegin > 1) {
            for (std::size_t k = runBegin; k < runEnd; ++k) SetStatus(items[pairs[k].second], PlanStatus::DuplicateName, duplicate);
        }
        runBegin = runEnd;
    }
}

struct Folder {
    std::size_t entryCount = 0;
    bool tried = false;      // a listing was attempted
    bool hasListing = false; // and it read to the end
    std::unordered_set<std::wstring> nameKeys;
};

// Reads the name keys of everything in the folder. A listing that breaks off part way is no
// listing at all: a missing name would otherwise look free.
bool ReadListing(const std::wstring& directory, std::unordered_set<std::wstring>& nameKeys) {
    WIN32_FIND_DATAW data{};
    const FindHandle find(Os().findFirstFile(NormalizeWin32Path(JoinPath(directory, L"*")).c_str(), &data));
    if (!find.Valid()) return false;
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        nameKeys.insert(FoldPathKey(std::wstring(name)));
    } while (Os().findNextFile(find.Get(), &data));
    if (Os().getLastError() != ERROR_NO_MORE_FILES) {
        nameKeys.clear();
        return false;
    }
    return true;
}

bool ExistsOnDisk(const std::wstring& directory, const std::wstring& name) {
    return Os().getFileAttributes(NormalizeWin32Path(JoinPath(directory, name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Steps that ask the disk, for the items that are still Ready.
void CheckDisk(const std::vector<Entry>& list, std::vector<PlanItem>& items, const std::vector<std::wstring>& targetKeys,
               const std::vector<bool>& nameUnchanged) {
    // Current paths of every listed entry: a target among them is vacated by the rename (or is the
    // item itself in other letter case), so it is no obstacle.
    std::vector<std::wstring> currentKeys(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        // An entry whose name stays already has its current key as its target key.
        currentKeys[i] = nameUnchanged[i] && items[i].status != PlanStatus::InvalidName ? targetKeys[i]
                                                                                       : FoldPathKey(EntryPath(list[i]));
    }
    std::sort(currentKeys.begin(), currentKeys.end());

    // Entries per folder, over the whole list. Neighbours usually share a folder, so its key is reused.
    std::unordered_map<std::wstring, Folder> folders;
    std::vector<Folder*> folderOf(list.size(), nullptr);
    const std::wstring* previousDirectory = nullptr;
    Folder* previousFolder = nullptr;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (previousDirectory == nullptr || *previousDirectory != list[i].directory) {
            previousFolder = &folders[FoldPathKey(list[i].directory)];
            previousDirectory = &list[i].directory;
        }
        folderOf[i] = previousFolder;
        ++previousFolder->entryCount;
    }

    for (std::size_t i = 0; i < items.size(); ++i) {
        Folder& folder = *folderOf[i];
        if (items[i].status != PlanStatus::Ready || folder.entryCount < kListingThreshold || folder.tried) continue;
        folder.tried = true;
        folder.hasListing = ReadListing(list[i].directory, folder.nameKeys);
    }

    const std::wstring alreadyExists = kAlreadyExistsMessage;
    for (std::size_t i = 0; i < items.size(); ++i) {
        PlanItem& item = items[i];
        if (item.status != PlanStatus::Ready) continue;
        if (std::binary_search(currentKeys.begin(), currentKeys.end(), targetKeys[i])) continue;
        const Folder& folder = *folderOf[i];
        const bool taken = folder.hasListing ? folder.nameKeys.count(FoldPathKey(item.newName)) != 0
                                             : ExistsOnDisk(list[i].directory, item.newName);
        if (taken) SetStatus(item, PlanStatus::AlreadyExists, alreadyExists);
    }
}

}  // namespace

Plan BuildPlan(const std::vector<Entry>& list, const Options& options) {
    Plan plan;
    std::vector<PlanItem>& items = plan.items;
    items.resize(list.size());
    std::vector<std::wstring> targetKeys(list.size());
    std::vector<bool> nameUnchanged(list.size(), false);
    const std::wstring unchanged = kUnchangedMessage;

    for (std::size_t i = 0; i < list.size(); ++i) {
        const Entry& entry = list[i];
        PlanItem& item = items[i];
        item.index = i;
        item.newName = NewNameFor(entry, i, options);
        if (item.newName == entry.name) {  // exact: a change of letter case is a rename
            nameUnchanged[i] = true;
            SetStatus(item, PlanStatus::Unchanged, unchanged);
        } else if (std::wstring reason; !IsValidFileName(item.newName, &reason)) {
            SetStatus(item, PlanStatus::InvalidName, reason);
            continue;  // takes no part in the duplicate search
        }
        targetKeys[i] = FoldPathKey(JoinPath(entry.directory, item.newName));
    }

    FlagDuplicates(items, targetKeys);

    const bool anyReady = std::any_of(items.begin(), items.end(), [](const PlanItem& item) { return item.status == PlanStatus::Ready; });
    if (anyReady) CheckDisk(list, items, targetKeys, nameUnchanged);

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
