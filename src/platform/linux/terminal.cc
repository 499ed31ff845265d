#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/linux/locale_encoding.h"

namespace brackenwold::platform {

using text::TerminalEncoding;

namespace {

// Used where the terminal does not tell its width.
constexpr int kUsualWidth = 80;

class DescriptorTerminal final : public Terminal {
 public:
  DescriptorTerminal(Redraw redraw, bool shows_output)
      : redraw_(redraw),
        shows_output_(shows_output),
        encoding_(LocaleTerminalEncoding()) {}

  Redraw redraw() const override { return redraw_; }

  int Width() const override {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
      return kUsualWidth;
    }
    return size.ws_col;
  }

  bool ShowsStandardOutput() const override { return shows_output_; }

  const TerminalEncoding& encoding() const override { return encoding_; }

 private:
  Redraw redraw_;
  bool shows_output_;
  TerminalEncoding encoding_;
};

// A terminal that does not say what it is, or says it is dumb, may not know
// the erase sequence; it is given whole lines only.
Terminal::Redraw RedrawOfTerminalType() {
  const char* type = std::getenv("TERM");
  if (type == nullptr || std::string_view(type).empty() ||
      std::string_view(type) == "dumb") {
    return Terminal::Redraw::kNone;
  }
  return Terminal::Redraw::kEraseSequence;
}

// Both descriptors lead to the same terminal device.
bool SameTerminal(int first, int second) {
  struct stat first_status;
  struct stat second_status;
  return ::isatty(second) == 1 && ::fstat(first, &first_status) == 0 &&
         ::fstat(second, &second_status) == 0 &&
         first_status.st_rdev == second_status.st_rdev;
}

}  // namespace

std::unique_ptr<Terminal> OpenStandardErrorTerminal() {
  if (::isatty(STDERR_FILENO) != 1) return nullptr;
  return std::make_unique<DescriptorTerminal>(
      RedrawOfTerminalType(), SameTerminal(STDERR_FILENO, STDOUT_FILENO));
}

}  // namespace brackenwold::platform
