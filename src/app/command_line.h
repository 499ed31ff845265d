#ifndef BRACKENWOLD_APP_COMMAND_LINE_H_
#define BRACKENWOLD_APP_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

#include "app/invocation.h"
#include "platform/process.h"

namespace brackenwold::app {

// Splits a raw command line, in UTF-16 code units, into the program and its
// arguments. Separators are the units 1 to 32, and an empty quoted pair
// where an argument would start is skipped with them. A double quote opens a
// stretch, closed by the next double quote or the end of the line, in which
// separators are ordinary characters; the quotes themselves are dropped and
// nothing escapes them, so a backslash is always kept. No other unit means
// anything: a full-width quote or backslash is a character like any other.
// Reading stops at the first argument that comes out empty; the line ends
// at its first NUL.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

// The run's arguments after the program itself: the wide line split by the
// rule above and each argument spelled in the encoding of names, where the
// platform hands one over; else the platform's own, as they are.
std::vector<Argument> RunArguments(const platform::CommandLine& command_line);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_COMMAND_LINE_H_
