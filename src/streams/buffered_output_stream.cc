#include "streams/buffered_output_stream.h"

namespace brackenwold::streams {

using platform::Status;

Status BufferedOutputStream::Write(std::string_view bytes) {
  // What would fill the buffer at once goes out as it is, with nothing
  // copied: a batch handed over at the end of a run that ran out of memory
  // must not need any.
  if (buffer_.empty() && bytes.size() >= kBufferSize) return WriteOut(bytes);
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
