#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/file_stream.h"
#include "platform/linux/system_error.h"
#include "streams/buffered_output_stream.h"

namespace brackenwold::platform {
namespace {

class DescriptorStream final : public streams::BufferedOutputStream {
 public:
  // An `owned` descriptor is closed with the stream; the standard streams
  // stay open for whatever the process writes last.
  explicit DescriptorStream(int descriptor, bool owned = false)
      : streams::BufferedOutputStream(::isatty(descriptor) == 1),
        descriptor_(descriptor),
        owned_(owned) {}
  ~DescriptorStream() override {
    if (owned_) ::close(descriptor_);
  }

 protected:
  Status WriteOut(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t count = ::write(descriptor_, bytes.data(), bytes.size());
      if (count < 0) {
        if (errno == EINTR) continue;
        // A descriptor inherited in non-blocking mode refuses a write while
        // its reader falls behind; the run waits for the reader rather than
        // ending.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          if (Status ready = AwaitWritable(); !ready.ok()) return ready;
          continue;
        }
        return ErrorFromErrno(errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return Status();
  }

 private:
  Status AwaitWritable() {
    pollfd waiting{descriptor_, POLLOUT, 0};
    while (::poll(&waiting, 1, -1) < 0) {
      if (errno != EINTR) return ErrorFromErrno(errno);
    }
    return Status();
  }

  int descriptor_;
  bool owned_;
};

}  // namespace

std::unique_ptr<OutputStream> MakeFileStream(int descriptor) {
  return std::make_unique<DescriptorStream>(descriptor, /*owned=*/true);
}

std::unique_ptr<OutputStream> MakeStandardOutput() {
  return std::make_unique<DescriptorStream>(STDOUT_FILENO);
}

std::unique_ptr<OutputStream> MakeStandardError() {
  return std::make_unique<DescriptorStream>(STDERR_FILENO);
}

}  // namespace brackenwold::platform
