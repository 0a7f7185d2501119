// Helpers shared inside the engine library and seen by its tests, never by the window.
#pragma once

#include "Dezorur.h"
#include "DezorurOs.h"
#include "UniqueHandle.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dezorur {

// ---- Paths and text ----
void SplitPathIntoDirectoryAndName(const std::wstring& path, std::wstring& directory, std::wstring& name);
std::wstring TrimTrailingSeparator(const std::wstring& path);
std::wstring FoldPathKey(const std::wstring& pathOrName);
int CompareIgnoreCase(const std::wstring& a, const std::wstring& b);
bool IsPathSeparator(wchar_t c);

// ---- Naming template ----
std::wstring ExpandTemplateInternal(const std::wstring& pattern, const std::wstring& name, const std::wstring& ext,
                                    std::int64_t number, int digits, bool* expandedExt);
std::wstring FormatPadded(std::uint64_t value, std::uint64_t width);

// ---- Rename engine ----
struct MoveJob { std::wstring directory; std::wstring sourceName; std::wstring targetName; };
using PathPair = std::pair<std::wstring, std::wstring>;  // (from, to) or (current, rightful)
using StrandedList = std::vector<PathPair>;

ExecResult RunTwoPassRename(const std::vector<MoveJob>& jobs, StrandedList* strandedOut);
StrandedList RollBackMoves(const std::vector<PathPair>& completedMoves);
void RecordStranded(const StrandedList& stranded, ExecResult& result, StrandedList* strandedOut);
std::wstring DescribeError(std::uint32_t code);
void WriteRecoveryLog(const StrandedList& stranded, const std::wstring& undoDir, ExecResult& result);

// ---- Undo logs ----
inline constexpr wchar_t kUndoHeader[] = L"Tamberly File Dezorur undo log";
inline constexpr std::uint64_t kMaxUndoLogBytes = 33554432;  // 32 MiB
bool EnsureDirectory(const std::wstring& path);

// ---- Owners for OS handles (closed through the seam on every path) ----
struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    // CreateFile fails with INVALID_HANDLE_VALUE; a replaced OS table may hand back null as well.
    static bool IsValid(Handle handle) noexcept { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    static void Close(Handle handle) noexcept { Os().closeHandle(handle); }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) noexcept { Os().findClose(handle); }
};
using FindHandle = UniqueHandle<FindHandleTraits>;

}  // namespace dezorur
