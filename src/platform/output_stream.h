#ifndef BRACKENWOLD_PLATFORM_OUTPUT_STREAM_H_
#define BRACKENWOLD_PLATFORM_OUTPUT_STREAM_H_

#include <memory>
#include <string_view>

#include "platform/status.h"

namespace brackenwold::platform {

// A buffered byte stream to standard output or standard error.
class OutputStream {
 public:
  virtual ~OutputStream() = default;

  // Appends bytes; the stream may write them out at any time, for instance
  // when its buffer fills or, on a console, at a line end. A failed write
  // reports the kind of error it meets, with the raw system code.
  virtual Status Write(std::string_view bytes) = 0;

  // Hands everything buffered to the operating system before returning.
  virtual Status Flush() = 0;
};

std::unique_ptr<OutputStream> MakeStandardOutput();
std::unique_ptr<OutputStream> MakeStandardError();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_OUTPUT_STREAM_H_
