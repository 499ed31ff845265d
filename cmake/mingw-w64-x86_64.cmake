# Cross-builds the 64-bit Windows executable with mingw-w64. Tests run under
# Wine, which executes the 64-bit build on this Linux machine. It runs on
# Windows XP x64 and Server 2003 x64 (5.2) and later.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BRACKENWOLD_MINGW_PREFIX x86_64-w64-mingw32)
set(BRACKENWOLD_WINDOWS_VERSION 5.2)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# Wine itself, for tests that hand the program to it directly, and the
# launcher that runs test programs through it, which starts again a program
# Wine failed to start at all (see the script).
set(BRACKENWOLD_WINE /usr/lib/wine/wine64)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-launch.sh ${BRACKENWOLD_WINE})
