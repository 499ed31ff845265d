#ifndef BRACKENWOLD_STREAMS_BUFFERED_OUTPUT_STREAM_H_
#define BRACKENWOLD_STREAMS_BUFFERED_OUTPUT_STREAM_H_

#include <string>
#include <string_view>

#include "platform/output_stream.h"

namespace brackenwold::streams {

// The buffering every standard stream shares: bytes collect in a 128-byte
// buffer that is written out when it fills and, on an interactive stream,
// at every line end. Each platform supplies only the write itself.
class BufferedOutputStream : public platform::OutputStream {
 public:
  explicit BufferedOutputStream(bool interactive) : interactive_(interactive) {}

  platform::Status Write(std::string_view bytes) final;
  platform::Status Flush() final;

 protected:
  // Hands all of `bytes` to the operating system, or says why it could not.
  virtual platform::Status WriteOut(std::string_view bytes) = 0;

 private:
  static constexpr std::size_t kBufferSize = 128;

  bool interactive_;
  std::string buffer_;
};

}  // namespace brackenwold::streams

#endif  // BRACKENWOLD_STREAMS_BUFFERED_OUTPUT_STREAM_H_
