#include "platform/terminal.h"

#include <windows.h>

#include "platform/win32/code_page_encoding.h"

namespace brackenwold::platform {

using text::TerminalEncoding;

namespace {

// Used where the console does not tell its width.
constexpr int kUsualWidth = 80;

// The console of standard error. Where the console accepts virtual-terminal
// sequences only once asked to, it is asked, and its mode is put back when
// the run is over, since the console outlives the program. Its stream
// reads the bytes written to it in the ANSI code page, whatever code page
// the console has, and hands it the characters they make.
class ConsoleTerminal final : public Terminal {
 public:
  ConsoleTerminal(HANDLE handle, DWORD mode)
      : handle_(handle), mode_(mode), encoding_(CodePageEncoding(::GetACP())) {
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
      redraw_ = Redraw::kEraseSequence;
    } else if (::SetConsoleMode(handle,
                                mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      redraw_ = Redraw::kEraseSequence;
      mode_changed_ = true;
    }
  }

  ~ConsoleTerminal() override {
    if (mode_changed_) ::SetConsoleMode(handle_, mode_);
  }

  ConsoleTerminal(const ConsoleTerminal&) = delete;
  ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;

  Redraw redraw() const override { return redraw_; }

  int Width() const override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(handle_, &info)) return kUsualWidth;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? width : kUsualWidth;
  }

  // A process has one console, so standard output shows on it whenever it
  // is a console at all.
  bool ShowsStandardOutput() const override {
    DWORD mode;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  }

  const TerminalEncoding& encoding() const override { return encoding_; }

 private:
  HANDLE handle_;
  DWORD mode_;
  TerminalEncoding encoding_;
  Redraw redraw_ = Redraw::kOverwrite;
  bool mode_changed_ = false;
};

}  // namespace

std::unique_ptr<Terminal> OpenStandardErrorTerminal() {
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  if (!::GetConsoleMode(handle, &mode)) return nullptr;
  return std::make_unique<ConsoleTerminal>(handle, mode);
}

}  // namespace brackenwold::platform
