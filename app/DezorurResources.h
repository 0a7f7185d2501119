// Resource ids shared by Dezorur.rc and the window code.
#pragma once

// The program icon. The lowest id of the executable's icon groups, so Explorer, shortcuts and the
// Start menu show it as the program's icon.
#define DEZORUR_ICON_ID 1
