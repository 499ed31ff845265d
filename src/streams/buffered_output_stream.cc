#include "streams/buffered_output_stream.h"

namespace brackenwold::streams {

using platform::Status;

Status BufferedOutputStream::Write(std::string_view bytes) {
  buffer_.append(bytes);
  const bool line_end =
      interactive_ && bytes.find('\n') != std::string_view::npos;
  if (line_end || buffer_.size() >= kBufferSize) return Flush();
  return Status();
}

Status BufferedOutputStream::Flush() {
  if (buffer_.empty()) return Status();
  // What failed to go out is dropped with the failure: the run ends on it.
  Status status = WriteOut(buffer_);
  buffer_.clear();
  return status;
}

}  // namespace brackenwold::streams
