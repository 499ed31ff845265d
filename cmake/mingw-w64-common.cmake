# What both mingw-w64 toolchains share. The compilers with the Win32 thread
# model are used: their run-time needs no threading library (the program
# starts its read-ahead threads with the system's own services, see
# platform/threads.h), where the POSIX model's imports GetTickCount64, with
# which no Windows older than Vista would even start the program.
set(CMAKE_C_COMPILER ${BRACKENWOLD_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${BRACKENWOLD_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${BRACKENWOLD_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BRACKENWOLD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link the C++ run-time statically, so that every executable and DLL needs
# nothing beyond the system's own DLLs, and write the oldest Windows the
# build runs on (BRACKENWOLD_WINDOWS_VERSION, major.minor, set by each
# toolchain) into the PE header as the system and subsystem version: an
# older system's loader then refuses the program plainly.
string(REPLACE "." ";" windows_version ${BRACKENWOLD_WINDOWS_VERSION})
list(GET windows_version 0 windows_major)
list(GET windows_version 1 windows_minor)
string(CONCAT windows_version_flags
  "-Wl,--major-os-version,${windows_major},--minor-os-version,${windows_minor}"
  ",--major-subsystem-version,${windows_major}"
  ",--minor-subsystem-version,${windows_minor}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static ${windows_version_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static ${windows_version_flags}")
# A release executable is linked without symbols or debug information: the
# static run-time libraries would otherwise bring theirs along.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
