// The two-pass rename engine: every file first goes to a temporary name, then to its new name, so
// names may be swapped or shifted inside a folder. No move ever replaces an existing file, and any
// failed move puts every file back, newest move first.
#include "DezorurInternal.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace dezorur {
namespace {

constexpr int kMaxTemporaryCandidates = 4096;
constexpr std::size_t kMaxNameUnits = 255;
constexpr int kRollBackTries = 3;
constexpr DWORD kRollBackPauseMs = 120;

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Flags 0: the move is refused when `to` exists, so nothing is ever overwritten. On failure the
// error code is read at once, before any other call can change it.
bool MoveWithoutReplacing(const std::wstring& from, const std::wstring& to, DWORD* errorCode) {
    if (Os().moveFileEx(NormalizeWin32Path(from).c_str(), NormalizeWin32Path(to).c_str(), 0) != FALSE) return true;
    if (errorCode != nullptr) *errorCode = Os().getLastError();
    return false;
}

// A free name in the job's folder: the source name followed by ".vexor_<pid>_<counter>.tmp". The
// counter runs on across the jobs of one batch, so a batch in a clean folder uses 0, 1, 2, ... A name
// that some file already has is skipped, and the observer hears of it before any file moves there:
// the next start must never take that file for one of the batch's own.
std::wstring ChooseTemporaryPath(const MoveJob& job, std::size_t jobIndex, std::uint64_t& counter,
                                 BatchObserver* observer) {
    const std::wstring processId = std::to_wstring(Os().getCurrentProcessId());
    std::wstring candidate;
    for (int attempt = 0; attempt < kMaxTemporaryCandidates; ++attempt) {
        candidate = JoinPath(job.directory, TemporaryName(job.sourceName, processId, counter));
        if (Os().getFileAttributes(NormalizeWin32Path(candidate).c_str()) == INVALID_FILE_ATTRIBUTES) {
            ++counter;
            break;
        }
        if (observer != nullptr) observer->TemporaryNameTaken(jobIndex, counter);
        ++counter;
    }
    // When every candidate is taken the last one is used anyway: the move onto it is refused and the
    // batch stops like for any other failed move.
    return candidate;
}

bool MoveBackWithRetries(const std::wstring& from, const std::wstring& to) {
    for (int attempt = 1; attempt <= kRollBackTries; ++attempt) {
        if (MoveWithoutReplacing(from, to, nullptr)) return true;
        if (attempt < kRollBackTries) Os().sleep(kRollBackPauseMs);
    }
    return false;
}

}  // namespace

// The leading part of a name that leaves `room` units for the suffix. A cut between the two halves
// of a surrogate pair would leave half a character in the name, which file systems that store names
// as UTF-8 cannot represent; the whole character is dropped instead.
std::wstring TemporaryNameHead(const std::wstring& sourceName, std::size_t room) {
    if (sourceName.size() <= room) return sourceName;
    std::size_t keep = room;
    if (keep > 0 && IsHighSurrogate(sourceName[keep - 1])) --keep;
    return sourceName.substr(0, keep);
}

std::wstring TemporaryName(const std::wstring& sourceName, const std::wstring& processId, std::uint64_t counter) {
    const std::wstring suffix = L".vexor_" + processId + L"_" + std::to_wstring(counter) + L".tmp";
    const std::size_t room = suffix.size() <= kMaxNameUnits ? kMaxNameUnits - suffix.size() : 0;
    return TemporaryNameHead(sourceName, room) + suffix;
}

ExecResult RunTwoPassRename(const std::vector<MoveJob>& jobs, StrandedList* strandedOut, BatchObserver* observer) {
    ExecResult result;
    if (jobs.empty()) return result;

    std::vector<PathPair> completedMoves;
    completedMoves.reserve(jobs.size() * 2);
    std::vector<std::wstring> temporaryPaths(jobs.size());
    std::uint64_t counter = 0;

    const auto stopBatch = [&](const std::wstring& name, DWORD errorCode) {
        result.errors.push_back(name + L": " + DescribeError(errorCode));
        result.stopped = true;
        if (observer != nullptr) observer->RollBackBegins(completedMoves.size());
        RecordStranded(RollBackMoves(completedMoves, observer), result, strandedOut);
        result.renamed = 0;
        result.failed = static_cast<std::int32_t>(jobs.size());
    };

    // Every temporary name is chosen before the first move, so that the observer can make the names
    // (and the ones skipped because a file had them) durable at once: a file that was there before the
    // batch is then never taken for one of its own.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        temporaryPaths[i] = ChooseTemporaryPath(jobs[i], i, counter, observer);
        if (observer != nullptr) observer->TemporaryNameChosen(i, temporaryPaths[i]);
    }
    if (observer != nullptr) observer->TemporaryNamesChosen();

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const MoveJob& job = jobs[i];
        std::wstring sourcePath = JoinPath(job.directory, job.sourceName);
        DWORD errorCode = 0;
        if (!MoveWithoutReplacing(sourcePath, temporaryPaths[i], &errorCode)) {
            stopBatch(job.sourceName, errorCode);
            return result;
        }
        completedMoves.emplace_back(std::move(sourcePath), temporaryPaths[i]);
    }
    if (observer != nullptr) observer->FirstPassDone();

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const MoveJob& job = jobs[i];
        std::wstring targetPath = JoinPath(job.directory, job.targetName);
        DWORD errorCode = 0;
        if (!MoveWithoutReplacing(temporaryPaths[i], targetPath, &errorCode)) {
            stopBatch(job.targetName, errorCode);
            return result;
        }
        completedMoves.emplace_back(temporaryPaths[i], std::move(targetPath));
    }

    if (observer != nullptr) observer->AllMoved();
    result.renamed = static_cast<std::int32_t>(jobs.size());
    return result;
}

StrandedList RollBackMoves(const std::vector<PathPair>& completedMoves, BatchObserver* observer) {
    StrandedList stranded;
    // Rightful path of each stranded entry -> its position, so that an earlier move of the same file
    // finds its entry without scanning the whole list.
    std::unordered_map<std::wstring, std::size_t> entryByRightfulPath;

    for (std::size_t position = completedMoves.size(); position-- > 0;) {
        const std::wstring& from = completedMoves[position].first;
        const std::wstring& to = completedMoves[position].second;
        const auto entry = entryByRightfulPath.find(to);
        if (entry != entryByRightfulPath.end()) {
            // The file never got back to `to` because undoing a later move of it failed: it now
            // belongs where it was before this move, and no call is made.
            const std::size_t position = entry->second;
            entryByRightfulPath.erase(entry);
            stranded[position].second = from;
            entryByRightfulPath[from] = position;
            continue;
        }
        const bool movedBack = MoveBackWithRetries(to, from);
        if (!movedBack) {
            entryByRightfulPath[from] = stranded.size();
            stranded.emplace_back(to, from);
        }
        if (observer != nullptr) observer->RollBackMoveDone(position, movedBack);
    }

    // A file whose moves all led back to the very path it started from is where it belongs; calling
    // it "not put back" would send the user looking for a file that is fine.
    StrandedList reallyStranded;
    reallyStranded.reserve(stranded.size());
    for (PathPair& pair : stranded) {
        if (pair.first != pair.second) reallyStranded.push_back(std::move(pair));
    }
    return reallyStranded;
}

void RecordStranded(const StrandedList& stranded, ExecResult& result, StrandedList* strandedOut) {
    if (stranded.empty()) return;
    result.noneStranded = false;
    for (const PathPair& pair : stranded) {
        std::wstring line = L"Not put back: " + pair.first + L" should be " + pair.second + L".";
        result.errors.push_back(line);
        result.stranded.push_back(std::move(line));
    }
    if (strandedOut != nullptr) *strandedOut = stranded;
}

}  // namespace dezorur
