#ifndef BRACKENWOLD_APP_COMMAND_LINE_H_
#define BRACKENWOLD_APP_COMMAND_LINE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace brackenwold::app {

// Tells whether a byte starts a double-byte character of the system code
// page.
using LeadByteTest = std::function<bool(unsigned char)>;

// Splits a raw command line into the program and its arguments. Separators
// are the codes 1 to 32, and an empty quoted pair where an argument would
// start is skipped with them. A double quote opens a stretch, closed by the
// next double quote or the end of the line, in which separators are ordinary
// characters; the quotes themselves are dropped and nothing escapes them, so
// a backslash is always kept. A double-byte character is copied whole.
// Reading stops at the first argument that comes out empty; the line ends at
// its first NUL byte.
std::vector<std::string> SplitCommandLine(std::string_view line,
                                          const LeadByteTest& is_lead_byte);

// The run's arguments after the program itself: the raw line split by the
// rule above where the platform hands one over, else the platform's own.
std::vector<std::string> RunArguments(const platform::CommandLine& command_line,
                                      const LeadByteTest& is_lead_byte);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_COMMAND_LINE_H_
