#include <windows.h>

#include "platform/buffered_output_stream.h"

namespace brackenwold::platform {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return ::GetConsoleMode(handle, &mode) != 0;
}

class HandleStream final : public BufferedOutputStream {
 public:
  explicit HandleStream(HANDLE handle)
      : BufferedOutputStream(IsConsole(handle)), handle_(handle) {}

 protected:
  std::optional<WriteFailure> WriteOut(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD count = 0;
      if (!::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()),
                       &count, nullptr)) {
        // The run-time's I/O conditions are numbered like the system's
        // errors, so the codes with a wording of their own (such as 5,
        // access denied) show it, and every other code its number.
        return WriteFailure{static_cast<int>(::GetLastError()), true};
      }
      if (count == 0) {
        // A write that succeeds without taking a byte would repeat forever;
        // the run-time calls an incomplete write "disk full".
        return WriteFailure{kDiskFull, true};
      }
      bytes.remove_prefix(count);
    }
    return std::nullopt;
  }

 private:
  static constexpr int kDiskFull = 101;

  HANDLE handle_;
};

}  // namespace

std::unique_ptr<OutputStream> MakeStandardOutput() {
  return std::make_unique<HandleStream>(::GetStdHandle(STD_OUTPUT_HANDLE));
}

std::unique_ptr<OutputStream> MakeStandardError() {
  return std::make_unique<HandleStream>(::GetStdHandle(STD_ERROR_HANDLE));
}

}  // namespace brackenwold::platform
