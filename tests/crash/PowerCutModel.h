// A model of what a power cut can leave on the disk, in the manner of the crash-state explorers for
// file systems and the programs on top of them: the batch runs once through the OS seam, which
// records every change it makes to the file system (folders and files made and removed, moves, data
// written, flushes), and from that record every state of the disk that a power cut at any moment
// could leave is built.
//
// What may be lost (NTFS): each volume writes its metadata changes to its log in the order they were
// made, and a flush of any file of that volume makes every earlier change of the volume durable. So
// a cut keeps, per volume, every metadata change before that volume's last flush, plus a prefix of
// the ones after it. File data is durable only up to that file's own last flush; the data written
// after it may reach the disk in part (a prefix of its 512-byte sectors, so a write may be torn at
// a sector boundary), and the rest is lost or reads as zeros (the size got out, the data did not).
//
// What may be lost (FAT, exFAT: an unordered volume of the trace): there is no log; each change
// rewrites directory sectors that reach the disk in any order. So a cut keeps every metadata change
// before the volume's last flush plus ANY SUBSET of the ones after it. The model replays the subset
// in the recorded order, and a change that cannot apply to what is there then (a move whose file is
// not at its source, or whose target name is taken, a folder change or new file that finds its name
// taken, or its parent folder missing) is lost too: the disk stays a tree, as a disk check leaves it.
// A subset is explored over at most kMostUnorderedChanges changes, as crash explorers bound their
// workloads (a batch of 1-4 files); a volume with more keeps only prefixes of its later ones.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dezorur::test {

enum class EffectKind { MakeFolder, RemoveFolder, Create, Delete, Move, Write, Flush };

// One change the batch made, in the order it made it. Paths carry no long-path prefix.
struct Effect {
    EffectKind kind = EffectKind::Write;
    wchar_t volume = L'?';  // drive letter, upper case
    std::wstring path;
    std::wstring target;    // Move: where to
    int file = -1;          // Create, Delete, Write, Flush: which file (its identity in the model)
    std::uint64_t offset = 0;
    std::string bytes;      // Write
};

// A file's times, which recovery reads to tell a file of the batch from another one: a state is made
// on the disk with the times its files had before the batch.
struct FileTimes {
    std::uint64_t creation = 0;  // FILETIME ticks; 0: not known
    std::uint64_t lastWrite = 0;
};

struct StartFile {
    std::wstring path;
    std::string bytes;
    FileTimes times = {};
};

// Folders and files of the test's roots before the batch: all of it is on the disk for good.
struct StartState {
    std::vector<std::wstring> folders;
    std::vector<StartFile> files;
};

// Changes after the last flush of an unordered volume beyond which its subsets are not explored.
constexpr std::size_t kMostUnorderedChanges = 16;

struct Trace {
    StartState start;
    std::vector<Effect> effects;
    std::vector<wchar_t> unorderedVolumes;  // FAT-like: later metadata changes land in any subset
    std::vector<std::string> problems;  // what the recorder could not model (the sweep fails on them)
};

std::string Describe(const Effect& effect);
std::string PrintableBytes(const std::string& bytes, std::size_t limit);

// The folders and files of a state, as they would be on the disk after the cut.
struct DiskFile {
    std::wstring path;
    std::string bytes;
    FileTimes times = {};
};
struct DiskState {
    std::map<std::wstring, std::wstring> folders;  // folded path -> path
    std::map<std::wstring, DiskFile> files;        // folded path -> file
    std::string problem;                           // the model could not replay its own record
};

// One power cut: the effects before `killPoint` were made; per volume, `keptMetadata` of the
// metadata changes after its last flush reached the disk (the first ones; on an unordered volume with
// a `keptSubsets` entry, the ones whose bits are set there, bit 0 the first); per file with writes
// after its last flush, `keptWrites` sectors of those writes did, and the rest is lost or zeros.
struct CrashRecipe {
    std::size_t killPoint = 0;
    std::vector<std::size_t> keptMetadata;  // per volume of Trace (VolumesOf order)
    std::vector<std::uint64_t> keptSubsets; // per volume; read only for unordered volumes
    std::vector<std::size_t> keptWrites;    // per file that has unflushed writes: sectors of them kept
    std::vector<int> filesWithUnflushedWrites;
    bool zeros = false;
};

std::vector<wchar_t> VolumesOf(const Trace& trace);
bool IsUnordered(const Trace& trace, wchar_t volume);
DiskState BuildState(const Trace& trace, const CrashRecipe& recipe);
std::string Describe(const Trace& trace, const CrashRecipe& recipe);
std::string Show(const DiskState& state);

// A cut after the first `killPoint` changes that loses nothing (the process alone died).
CrashRecipe NothingLost(const Trace& trace, std::size_t killPoint);

// Every distinct state a cut anywhere in the trace allows (distinct by what is on the disk), the
// first recipe that leads to each.
std::vector<CrashRecipe> DistinctCrashStates(const Trace& trace);

// ---- Recording ----

struct RecorderOptions {
    int failMoveCall = 0;          // this move call fails with "access denied" (0: none)
    DWORD processId = 0;           // the process id the core sees (0: the real one)
    wchar_t unflushableVolume = 0; // flushes of files on this drive fail, as on a drive that cannot be
                                   // flushed; the trace takes it as an unordered volume (FAT)
};

// Records, while alive, every change the core makes through its OS seam, starting from `start`. A state
// is made again with new files, which keep their bytes and times but not their file index, so the
// recorder hides the indexes from the batch: its journal then tells its files by size and times, as it
// does on a volume that keeps no index across a rename. Real kills and the restart cases that keep the
// files themselves see the indexes.
class TraceRecorder {
public:
    TraceRecorder(const StartState& start, const RecorderOptions& options);
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;
    Trace Take();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// ---- Real files ----

std::wstring FoldPath(const std::wstring& path);
std::wstring WithoutLongPrefix(const std::wstring& path);
// The folders and files under `roots` (each root itself included when it exists).
StartState Snapshot(const std::vector<std::wstring>& roots);
// Makes `roots` hold exactly what `state` holds under them.
bool Materialize(const DiskState& state, const std::vector<std::wstring>& roots, std::string* problem);
// Files under `root`, by path relative to it, to their bytes.
std::map<std::wstring, std::string> FilesUnder(const std::wstring& root);

}  // namespace dezorur::test
