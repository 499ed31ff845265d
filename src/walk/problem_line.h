#ifndef BRACKENWOLD_WALK_PROBLEM_LINE_H_
#define BRACKENWOLD_WALK_PROBLEM_LINE_H_

#include <string>
#include <string_view>

#include "platform/output_stream.h"
#include "text/terminal_encoding.h"

namespace brackenwold::walk {

// `text` with its carriage returns and line feeds written \x0d and \x0a,
// so that it stays one line wherever it is read. A name may hold both;
// left as they are, a problem line captured with the report (2>&1) could
// be read back as report lines of someone else's files.
inline std::string OnOneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    if (c == '\r') {
      line += "\\x0d";
    } else if (c == '\n') {
      line += "\\x0a";
    } else {
      line += c;
    }
  }
  return line;
}

// Standard error as the run's problem lines go to it. The run decides once
// what standard error is: where it shows on a terminal, the text of a line
// is escaped for that terminal (see text::TerminalEncoding), so that no
// name in it acts on the terminal; a file or a pipe gets every byte as it
// is but for line breaks, so that each problem line is one line there.
class ProblemLines {
 public:
  // `terminal` is how the terminal that shows standard error reads it, or
  // null where standard error is no terminal.
  explicit ProblemLines(platform::OutputStream& errors,
                        const text::TerminalEncoding* terminal = nullptr)
      : errors_(errors), terminal_(terminal) {}

  // Writes "brackenwold: TEXT" and CR LF at once. A failing standard error
  // cannot be reported anywhere; the exit status still tells.
  void Write(std::string_view text) {
    static_cast<void>(errors_.Write("brackenwold: "));
    if (terminal_ != nullptr) {
      static_cast<void>(errors_.Write(terminal_->Escaped(text)));
    } else {
      static_cast<void>(errors_.Write(OnOneLine(text)));
    }
    static_cast<void>(errors_.Write("\r\n"));
    static_cast<void>(errors_.Flush());
  }

 private:
  platform::OutputStream& errors_;
  const text::TerminalEncoding* terminal_;
};

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_PROBLEM_LINE_H_
