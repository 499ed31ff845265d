#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/output_stream.h"

namespace brackenwold::platform {
namespace {

// Writes to a file descriptor through a small buffer that is written out
// when it fills and, when the descriptor is a terminal, at every line end.
class DescriptorStream final : public OutputStream {
 public:
  explicit DescriptorStream(int descriptor)
      : descriptor_(descriptor), line_buffered_(::isatty(descriptor) == 1) {}

  std::optional<WriteFailure> Write(std::string_view bytes) override {
    buffer_.append(bytes);
    const bool line_end =
        line_buffered_ && bytes.find('\n') != std::string_view::npos;
    if (line_end || buffer_.size() >= kBufferSize) return Flush();
    return std::nullopt;
  }

  std::optional<WriteFailure> Flush() override {
    std::size_t written = 0;
    while (written < buffer_.size()) {
      const ssize_t count = ::write(descriptor_, buffer_.data() + written,
                                    buffer_.size() - written);
      if (count < 0) {
        if (errno == EINTR) continue;
        buffer_.clear();
        return FailureFromErrno(errno);
      }
      written += static_cast<std::size_t>(count);
    }
    buffer_.clear();
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kBufferSize = 128;

  static WriteFailure FailureFromErrno(int code) {
    // A full device is the run-time's own "disk full" condition; every
    // other error is shown by its system number.
    if (code == ENOSPC || code == EDQUOT) return WriteFailure{101, true};
    return WriteFailure{code, false};
  }

  int descriptor_;
  bool line_buffered_;
  std::string buffer_;
};

}  // namespace

std::unique_ptr<OutputStream> MakeStandardOutput() {
  return std::make_unique<DescriptorStream>(STDOUT_FILENO);
}

std::unique_ptr<OutputStream> MakeStandardError() {
  return std::make_unique<DescriptorStream>(STDERR_FILENO);
}

}  // namespace brackenwold::platform
