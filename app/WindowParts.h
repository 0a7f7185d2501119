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

// Takes the list's subclass procedure out of the message path while a bulk change sends the list
// several messages per row: each message through a comctl32 subclass costs a window-property lookup
// (a server round trip under Wine), and none of these messages needs the subclass.
class ListSubclassPause {
public:
    ListSubclassPause();
    ~ListSubclassPause();
    ListSubclassPause(const ListSubclassPause&) = delete;
    ListSubclassPause& operator=(const ListSubclassPause&) = delete;

private:
    bool removed_;
};

}  // namespace app
