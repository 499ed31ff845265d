#ifndef BRACKENWOLD_PLATFORM_WIN32_FILE_STREAM_H_
#define BRACKENWOLD_PLATFORM_WIN32_FILE_STREAM_H_

#include <windows.h>

#include <memory>

#include "platform/output_stream.h"

namespace brackenwold::platform {

// A stream to the open file `handle`, which it closes when it goes.
std::unique_ptr<OutputStream> MakeFileStream(HANDLE handle);

// A stream to the standard handle `handle`, which stays open. A console is
// shown the characters the bytes written make in the ANSI code page,
// pushed out at every line end; a file or a pipe gets the bytes as they
// are.
std::unique_ptr<OutputStream> MakeStandardStream(HANDLE handle);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_FILE_STREAM_H_
