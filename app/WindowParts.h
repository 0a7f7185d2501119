// Pieces shared by the window's own source files only (not by the commands or the tests).
#pragma once

#include "DezorurApp.h"

namespace app {

// Layout.cpp: makes every child control in Tab order (the list view through CreateFileList).
void CreateControls(HWND window);
// Layout.cpp: lets go of the font made by CreateAppFont (WM_DESTROY).
void ReleaseAppFont();
// ListView.cpp: the report-mode list view with its columns, subclass and drop target.
HWND CreateFileList(HWND parent);

inline int Scale(int size) { return MulDiv(size, g_dpi, 96); }

}  // namespace app
