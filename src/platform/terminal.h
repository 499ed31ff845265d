#ifndef BRACKENWOLD_PLATFORM_TERMINAL_H_
#define BRACKENWOLD_PLATFORM_TERMINAL_H_

#include <memory>

#include "text/terminal_encoding.h"

namespace brackenwold::platform {

// The terminal or console that standard error writes to, as far as a status
// line redrawn in place on it is concerned.
class Terminal {
 public:
  // How a line that is still being shown is taken back.
  enum class Redraw {
    // Not at all: the terminal only takes whole lines.
    kNone,
    // A carriage return and the sequence that erases to the end of the line.
    kEraseSequence,
    // A carriage return, blanks over what was shown, and a carriage return.
    kOverwrite,
  };

  virtual ~Terminal() = default;

  virtual Redraw redraw() const = 0;

  // The number of columns the terminal shows now; it can change while the
  // program runs.
  virtual int Width() const = 0;

  // True when standard output writes to this terminal as well.
  virtual bool ShowsStandardOutput() const = 0;

  // How the terminal reads the bytes written to it.
  virtual const text::TerminalEncoding& encoding() const = 0;
};

// The terminal of standard error, or null when standard error is not one
// (a file, a pipe, nothing).
std::unique_ptr<Terminal> OpenStandardErrorTerminal();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_TERMINAL_H_
