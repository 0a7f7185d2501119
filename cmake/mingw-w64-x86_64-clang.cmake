# Cross-compiles the Windows program on Linux with clang and lld for x86_64-w64-mingw32, against the
# same MinGW-w64 headers, import libraries and posix-threads libstdc++ as the GCC toolchain file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DEZORUR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${DEZORUR_MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${DEZORUR_MINGW_PREFIX})
# binutils' windres reads the resource scripts exactly as in the GCC build.
set(CMAKE_RC_COMPILER ${DEZORUR_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${DEZORUR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# clang does not find Debian's MinGW GCC by itself (its folder is named like "12-posix") and would
# search the host's headers: the MinGW-w64 tree is the sysroot, and GCC's C++ headers and libraries
# are named here.
set(CMAKE_SYSROOT /usr/${DEZORUR_MINGW_PREFIX})
file(GLOB DEZORUR_MINGW_GCC_DIRS LIST_DIRECTORIES true /usr/lib/gcc/${DEZORUR_MINGW_PREFIX}/*-posix)
list(SORT DEZORUR_MINGW_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET DEZORUR_MINGW_GCC_DIRS 0 DEZORUR_MINGW_GCC_DIR)
if(NOT IS_DIRECTORY "${DEZORUR_MINGW_GCC_DIR}/include/c++")
  message(FATAL_ERROR "No MinGW-w64 posix GCC found under /usr/lib/gcc/${DEZORUR_MINGW_PREFIX}: "
                      "install g++-mingw-w64-x86-64-posix (scripts/install-deps.sh does).")
endif()
set(DEZORUR_CXX_HEADERS "${DEZORUR_MINGW_GCC_DIR}/include/c++")
string(CONCAT CMAKE_CXX_FLAGS_INIT "-isystem ${DEZORUR_CXX_HEADERS} "
              "-isystem ${DEZORUR_CXX_HEADERS}/${DEZORUR_MINGW_PREFIX} -isystem ${DEZORUR_CXX_HEADERS}/backward")
# lld resolves symbols across archives in any order, so the posix-threads library libstdc++ needs can
# simply be named once.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${DEZORUR_MINGW_GCC_DIR} -lpthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -L${DEZORUR_MINGW_GCC_DIR} -lpthread")

# CTest prefixes every test command with this; the script picks the prefix from WINEPREFIX.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

# The program is stripped with objcopy (app/CMakeLists.txt), through a wrapper that keeps the PE header
# free of the build's time: the same commit gives the same exe.
set(DEZORUR_OBJCOPY ${CMAKE_CURRENT_LIST_DIR}/objcopy-reproducible.sh CACHE FILEPATH "objcopy for the program" FORCE)
