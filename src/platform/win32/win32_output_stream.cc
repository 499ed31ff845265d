#include <windows.h>

#include <string>

#include "platform/output_stream.h"

namespace brackenwold::platform {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// Writes to a standard handle through a 128-byte buffer that is written out
// when it fills and, when the handle is a console, at every line end.
class HandleStream final : public OutputStream {
 public:
  explicit HandleStream(DWORD which)
      : handle_(::GetStdHandle(which)), console_(IsConsole(handle_)) {}

  std::optional<WriteFailure> Write(std::string_view bytes) override {
    buffer_.append(bytes);
    const bool line_end =
        console_ && bytes.find('\n') != std::string_view::npos;
    if (line_end || buffer_.size() >= kBufferSize) return Flush();
    return std::nullopt;
  }

  std::optional<WriteFailure> Flush() override {
    std::size_t written = 0;
    while (written < buffer_.size()) {
      DWORD count = 0;
      if (!::WriteFile(handle_, buffer_.data() + written,
                       static_cast<DWORD>(buffer_.size() - written), &count,
                       nullptr)) {
        buffer_.clear();
        // The run-time's I/O conditions are numbered like the system's
        // errors, so the codes with a wording of their own (such as 5,
        // access denied) show it, and every other code its number.
        return WriteFailure{static_cast<int>(::GetLastError()), true};
      }
      if (count == 0) {
        // A write that succeeds without taking a byte would repeat forever;
        // the run-time calls an incomplete write "disk full".
        buffer_.clear();
        return WriteFailure{kDiskFull, true};
      }
      written += count;
    }
    buffer_.clear();
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kBufferSize = 128;
  static constexpr int kDiskFull = 101;

  HANDLE handle_;
  bool console_;
  std::string buffer_;
};

}  // namespace

std::unique_ptr<OutputStream> MakeStandardOutput() {
  return std::make_unique<HandleStream>(STD_OUTPUT_HANDLE);
}

std::unique_ptr<OutputStream> MakeStandardError() {
  return std::make_unique<HandleStream>(STD_ERROR_HANDLE);
}

}  // namespace brackenwold::platform
