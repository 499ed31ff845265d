# What both mingw-w64 toolchains share. The compilers with the POSIX thread
# model are used because GoogleTest needs std::thread and std::mutex.
set(CMAKE_C_COMPILER ${BRACKENWOLD_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRACKENWOLD_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${BRACKENWOLD_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BRACKENWOLD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link the C++ run-time and the thread library statically, so that every
# executable and DLL needs nothing beyond the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
