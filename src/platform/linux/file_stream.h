#ifndef BRACKENWOLD_PLATFORM_LINUX_FILE_STREAM_H_
#define BRACKENWOLD_PLATFORM_LINUX_FILE_STREAM_H_

#include <memory>

#include "platform/output_stream.h"

namespace brackenwold::platform {

// A stream to the open file `descriptor`, which it closes when it goes.
std::unique_ptr<OutputStream> MakeFileStream(int descriptor);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_FILE_STREAM_H_
