# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX
# thread model, which std::thread and std::mutex need). Libraries built
# for the target (ICU, GoogleTest, staged headers) are looked for under
# HITNAME_WINDOWS_PREFIX and the toolchain's own root only; programs run
# under wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HITNAME_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HITNAME_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HITNAME_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HITNAME_MINGW_TRIPLE}-windres)

# Try-compile projects re-read this file; they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HITNAME_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${HITNAME_MINGW_TRIPLE} ${HITNAME_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe each: no libstdc++, libgcc or winpthread DLLs to
# ship beside it or to find under wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(HITNAME_WINE NAMES wine wine64)
if(HITNAME_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HITNAME_WINE})
endif()
