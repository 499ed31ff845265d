#include <windows.h>

#include "platform/buffered_output_stream.h"
#include "platform/win32/file_stream.h"
#include "platform/win32/system_message.h"

namespace brackenwold::platform {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return ::GetConsoleMode(handle, &mode) != 0;
}

class HandleStream final : public BufferedOutputStream {
 public:
  // An `owned` handle is closed with the stream; the standard handles stay
  // open for whatever the process writes last.
  explicit HandleStream(HANDLE handle, bool owned = false)
      : BufferedOutputStream(IsConsole(handle)),
        handle_(handle),
        owned_(owned) {}
  ~HandleStream() override {
    if (owned_) ::CloseHandle(handle_);
  }

 protected:
  Status WriteOut(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD count = 0;
      if (!::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()),
                       &count, nullptr)) {
        return SystemErrorFrom(::GetLastError());
      }
      if (count == 0) {
        // A write that succeeds without taking a byte would repeat forever;
        // the run-time calls an incomplete write "disk full".
        return SystemError{ErrorKind::kDiskFull, ERROR_DISK_FULL,
                           "nothing was written"};
      }
      bytes.remove_prefix(count);
    }
    return Status();
  }

 private:
  HANDLE handle_;
  bool owned_;
};

}  // namespace

std::unique_ptr<OutputStream> MakeFileStream(HANDLE handle) {
  return std::make_unique<HandleStream>(handle, /*owned=*/true);
}

std::unique_ptr<OutputStream> MakeStandardOutput() {
  return std::make_unique<HandleStream>(::GetStdHandle(STD_OUTPUT_HANDLE));
}

std::unique_ptr<OutputStream> MakeStandardError() {
  return std::make_unique<HandleStream>(::GetStdHandle(STD_ERROR_HANDLE));
}

}  // namespace brackenwold::platform
