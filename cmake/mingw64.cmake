# Cross-build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::mutex and std::thread need).  Programs are linked
# statically, so that a built .exe runs without the compiler's DLLs beside
# it, and with an 8 MiB stack: the table tests keep 64 KiB images on the
# stack, which overflows Windows' 1 MiB default.  CTest runs the test
# programs under Wine (scripts/wine-run sets up the prefix and the server).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNIK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNIK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNIK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNIK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 and later: the API the platform files use (GetFileInformationByHandleEx,
# GetLocaleInfoEx, CancelIoEx).
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--stack,8388608")

find_program(TARNIK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TARNIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNIK_WINE})
endif()
