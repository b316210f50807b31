# Cross build of the 32-bit Windows kernel with Debian's mingw-w64 (the POSIX thread model, for
# the standard library's threads and mutexes). Programs built here run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RAZUD_MINGW_PREFIX i686-w64-mingw32)

set(CMAKE_C_COMPILER ${RAZUD_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RAZUD_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RAZUD_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${RAZUD_MINGW_PREFIX}-dlltool)
set(CMAKE_NM ${RAZUD_MINGW_PREFIX}-nm)
set(CMAKE_OBJDUMP ${RAZUD_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${RAZUD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and the DLL carry their runtime (no libstdc++, libgcc or winpthread DLLs to ship).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and their discovery) run through Wine, headless and in a prefix of the build.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
