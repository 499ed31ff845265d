#ifndef BRACKENWOLD_WALK_PROBLEM_LINE_H_
#define BRACKENWOLD_WALK_PROBLEM_LINE_H_

#include <string_view>

#include "platform/output_stream.h"

namespace brackenwold::walk {

// Writes "brackenwold: TEXT" and CR LF to standard error at once. A failing
// standard error cannot be reported anywhere; the exit status still tells.
inline void WriteProblemLine(platform::OutputStream& problems,
                             std::string_view text) {
  static_cast<void>(problems.Write("brackenwold: "));
  static_cast<void>(problems.Write(text));
  static_cast<void>(problems.Write("\r\n"));
  static_cast<void>(problems.Flush());
}

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_PROBLEM_LINE_H_
