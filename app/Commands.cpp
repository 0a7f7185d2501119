// List commands, Rename and Undo Last. (Being built; placeholders so the window links.)
#include "DezorurApp.h"

namespace app {
void AddFilesDialog(HWND) {}
void AddFolderDialog(HWND) {}
void MoveSelection(int) {}
void RemoveSelection() {}
void ApplySort(dezorur::SortKey) {}
void ClearList() {}
void SelectAll() {}
void ShowListContextMenu(HWND, LPARAM) {}
void DoRename(HWND) {}
void DoUndo(HWND) {}
}  // namespace app
