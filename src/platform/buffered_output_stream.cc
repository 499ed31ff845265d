#include "platform/buffered_output_stream.h"

namespace brackenwold::platform {

std::optional<WriteFailure> BufferedOutputStream::Write(
    std::string_view bytes) {
  buffer_.append(bytes);
  const bool line_end =
      interactive_ && bytes.find('\n') != std::string_view::npos;
  if (line_end || buffer_.size() >= kBufferSize) return Flush();
  return std::nullopt;
}

std::optional<WriteFailure> BufferedOutputStream::Flush() {
  if (buffer_.empty()) return std::nullopt;
  // What failed to go out is dropped with the failure: the run ends on it.
  std::optional<WriteFailure> failure = WriteOut(buffer_);
  buffer_.clear();
  return failure;
}

}  // namespace brackenwold::platform
