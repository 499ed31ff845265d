#ifndef BRACKENWOLD_PLATFORM_WIN32_FILE_STREAM_H_
#define BRACKENWOLD_PLATFORM_WIN32_FILE_STREAM_H_

#include <windows.h>

#include <memory>

#include "platform/output_stream.h"

namespace brackenwold::platform {

// A stream to the open file `handle`, which it closes when it goes.
std::unique_ptr<OutputStream> MakeFileStream(HANDLE handle);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_FILE_STREAM_H_
