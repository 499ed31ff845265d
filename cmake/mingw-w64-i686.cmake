# Cross-builds the 32-bit Windows executable with mingw-w64. Tests run under
# the 32-bit Wine, where the kernel runs 32-bit programs (see
# scripts/test-windows.sh). It runs on Windows XP (5.1) and later.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BRACKENWOLD_MINGW_PREFIX i686-w64-mingw32)
set(BRACKENWOLD_WINDOWS_VERSION 5.1)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# Wine itself, for tests that hand the program to it directly, and the
# launcher that runs test programs through it, which starts again a program
# Wine failed to start at all (see the script).
set(BRACKENWOLD_WINE /usr/lib/wine/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-launch.sh ${BRACKENWOLD_WINE})
