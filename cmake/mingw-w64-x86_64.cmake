# Cross-compiles the Windows program on Linux with Debian's MinGW-w64 (posix threads flavour)
# and runs test programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DEZORUR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DEZORUR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DEZORUR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DEZORUR_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${DEZORUR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# CTest prefixes every test command with this; the script picks the prefix from WINEPREFIX.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

# The program is stripped with objcopy (app/CMakeLists.txt), through a wrapper that keeps the PE header
# free of the build's time: the same commit gives the same exe.
set(DEZORUR_OBJCOPY ${CMAKE_CURRENT_LIST_DIR}/objcopy-reproducible.sh CACHE FILEPATH "objcopy for the program" FORCE)
