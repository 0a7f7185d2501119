// The file list's columns, one row each: everything that creates, fills, sizes or sorts a column reads
// this table, and a column's index is its place in it.
#pragma once

#include "Dezorur.h"

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <optional>

namespace app {

// What a column shows of its row's entry.
enum class ColumnRole { Number, CurrentName, NewName, DateModified, Size, Folder };

struct ColumnSpec {
    const wchar_t* title;
    ColumnRole role;
    int width;  // at 96 DPI: the fixed width, or for a shared column its width before the first layout
    int share;  // percent of the width the fixed columns leave; 0 for a fixed column, and the last
                // shared column takes whatever the others leave over
    int format;                               // LVCFMT_*
    std::optional<dezorur::SortKey> sortKey;  // what a click on its header sorts by; none: not sortable
};

inline constexpr ColumnSpec kColumns[] = {
    {L"#", ColumnRole::Number, 44, 0, LVCFMT_LEFT, std::nullopt},
    {L"Current Name", ColumnRole::CurrentName, 190, 34, LVCFMT_LEFT, dezorur::SortKey::Name},
    {L"New Name", ColumnRole::NewName, 200, 36, LVCFMT_LEFT, std::nullopt},
    {L"Date Modified", ColumnRole::DateModified, 126, 0, LVCFMT_LEFT, dezorur::SortKey::DateModified},
    {L"Size", ColumnRole::Size, 84, 0, LVCFMT_RIGHT, dezorur::SortKey::Size},
    {L"Folder", ColumnRole::Folder, 170, 30, LVCFMT_LEFT, dezorur::SortKey::Folder},
};
inline constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

// The index of the column with this role.
constexpr int ColumnOf(ColumnRole role) {
    for (int column = 0; column < kColumnCount; ++column) {
        if (kColumns[column].role == role) return column;
    }
    return -1;
}

// The index of the column whose header sorts by this key, or -1.
constexpr int ColumnSortedBy(dezorur::SortKey key) {
    for (int column = 0; column < kColumnCount; ++column) {
        if (kColumns[column].sortKey == key) return column;
    }
    return -1;
}

// What a click on this column's header sorts by; none for an index out of range or an unsortable column.
constexpr std::optional<dezorur::SortKey> SortKeyOfColumn(int column) {
    if (column < 0 || column >= kColumnCount) return std::nullopt;
    return kColumns[column].sortKey;
}

}  // namespace app
