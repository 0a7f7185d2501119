// Program entry: everything else lives in the window library.
#include "DezorurApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    return app::RunApplication(instance, showCommand);
}
