#!/bin/sh
# binutils' objcopy writes the current time into the header of a PE file it rewrites (app/CMakeLists.txt
# strips the program with it) unless SOURCE_DATE_EPOCH is set; 0 gives the same "no time stamp" as the
# linker's --no-insert-timestamp, in every build.
SOURCE_DATE_EPOCH=0 exec x86_64-w64-mingw32-objcopy "$@"
