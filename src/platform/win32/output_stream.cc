#include <windows.h>

#include "platform/win32/code_page_decoder.h"
#include "platform/win32/file_stream.h"
#include "platform/win32/system_message.h"
#include "streams/buffered_output_stream.h"

namespace brackenwold::platform {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// A write that succeeds without taking anything would repeat forever; the
// run-time calls an incomplete write "disk full".
SystemError NothingWritten() {
  return SystemError{ErrorKind::kDiskFull, ERROR_DISK_FULL,
                     "nothing was written"};
}

// A file or a pipe: it gets the bytes as they are.
class HandleStream final : public streams::BufferedOutputStream {
 public:
  // An `owned` handle is closed with the stream; the standard handles stay
  // open for whatever the process writes last.
  explicit HandleStream(HANDLE handle, bool owned = false)
      : streams::BufferedOutputStream(/*interactive=*/false),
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
      if (count == 0) return NothingWritten();
      bytes.remove_prefix(count);
    }
    return Status();
  }

 private:
  HANDLE handle_;
  bool owned_;
};

// A console: the names' bytes are characters of the ANSI code page, and
// the console would read bytes in a code page of its own, so it is handed
// the characters themselves.
class ConsoleStream final : public streams::BufferedOutputStream {
 public:
  explicit ConsoleStream(HANDLE handle)
      : streams::BufferedOutputStream(/*interactive=*/true),
        handle_(handle),
        decoder_(::GetACP()) {}

 protected:
  Status WriteOut(std::string_view bytes) override {
    const std::wstring characters = decoder_.Decode(bytes);
    std::wstring_view left = characters;
    while (!left.empty()) {
      DWORD count = 0;
      if (!::WriteConsoleW(handle_, left.data(),
                           static_cast<DWORD>(left.size()), &count, nullptr)) {
        return SystemErrorFrom(::GetLastError());
      }
      if (count == 0) return NothingWritten();
      left.remove_prefix(count);
    }
    return Status();
  }

 private:
  HANDLE handle_;
  CodePageDecoder decoder_;
};

}  // namespace

std::unique_ptr<OutputStream> MakeFileStream(HANDLE handle) {
  return std::make_unique<HandleStream>(handle, /*owned=*/true);
}

std::unique_ptr<OutputStream> MakeStandardStream(HANDLE handle) {
  if (IsConsole(handle)) return std::make_unique<ConsoleStream>(handle);
  return std::make_unique<HandleStream>(handle);
}

std::unique_ptr<OutputStream> MakeStandardOutput() {
  return MakeStandardStream(::GetStdHandle(STD_OUTPUT_HANDLE));
}

std::unique_ptr<OutputStream> MakeStandardError() {
  return MakeStandardStream(::GetStdHandle(STD_ERROR_HANDLE));
}

}  // namespace brackenwold::platform
