#ifndef BRACKENWOLD_PLATFORM_OUTPUT_STREAM_H_
#define BRACKENWOLD_PLATFORM_OUTPUT_STREAM_H_

#include <memory>
#include <optional>
#include <string_view>

namespace brackenwold::platform {

// Why a write to a standard stream failed. `code` is the number the failure
// report shows. `has_fixed_text` is set when the code is one of the run-time
// I/O conditions that have their own wording (such as 101, disk full), as
// opposed to a raw system code that is printed as a number.
struct WriteFailure {
  int code = 0;
  bool has_fixed_text = false;
};

// A buffered byte stream to standard output or standard error.
class OutputStream {
 public:
  virtual ~OutputStream() = default;

  // Appends bytes; the stream may write them out at any time, for instance
  // when its buffer fills or, on a console, at a line end.
  virtual std::optional<WriteFailure> Write(std::string_view bytes) = 0;

  // Hands everything buffered to the operating system before returning.
  virtual std::optional<WriteFailure> Flush() = 0;
};

std::unique_ptr<OutputStream> MakeStandardOutput();
std::unique_ptr<OutputStream> MakeStandardError();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_OUTPUT_STREAM_H_
