#ifndef BRACKENWOLD_PLATFORM_PROCESS_H_
#define BRACKENWOLD_PLATFORM_PROCESS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/lead_bytes.h"

namespace brackenwold::platform {

// Prepares the process for a run: the user's locale for name ordering,
// write failures on standard output reported as errors rather than signals,
// and no file the run opens taking the place of a standard stream that the
// caller closed.
void InitializeProcess();

// The spelling of wide text in the narrow encoding of names, or nothing
// where that encoding has no exact spelling of it.
using NameSpelling =
    std::function<std::optional<std::string>(std::u16string_view)>;

// The command line as the platform hands it over. Where the process gets
// one raw line (Windows), `wide_line` holds it in the UTF-16 form the system
// keeps, for the program's own splitting rule; where the shell has split it
// already (POSIX), `arguments` holds the arguments after the program itself,
// empty ones dropped, since an empty quoted pair never counts as an argument.
struct CommandLine {
  struct WideLine {
    std::u16string text;
    // How a part of the line is spelled in the encoding of names.
    NameSpelling spelling;
  };
  std::optional<WideLine> wide_line;
  std::vector<std::string> arguments;
};

// `argc` and `argv` are main's.
CommandLine ReadCommandLine(int argc, char** argv);

// The bytes that start a double-byte character in the narrow encoding of
// names: the ANSI code page on Windows, the locale's encoding elsewhere.
text::LeadBytes NameLeadBytes();

// The file name, without directory, of the executable module.
std::string ModuleFileName();

// A code address as the failure report prints it: its offset inside the
// module that holds it, where the platform can tell, truncated to 32 bits.
std::uint32_t ReportedCodeAddress(const void* address);

// Converts text in the narrow encoding of names to the code page in which
// standard error is read. On Windows a file or a pipe gets the OEM code
// page, as the consoles of old read it; a console gets the text unchanged,
// since its stream shows the characters of the ANSI code page themselves.
// Unchanged elsewhere.
std::string ToStandardErrorCodePage(std::string_view text);

// Writes `text` to standard error at once, unbuffered, allocating nothing:
// for the one report a process makes when it could not get any memory at
// all. False where the write failed.
bool WriteToStandardErrorUnbuffered(std::string_view text);

// The working directory as an absolute path in the narrow encoding of
// names; nothing where it cannot be read (it was removed) or spelled
// exactly in that encoding.
std::optional<std::string> WorkingFolder();

// The name of the locale whose collation orders the names of a listing
// group: the LC_COLLATE locale in effect on POSIX ("en_US.UTF-8", "C"),
// the user's default locale on Windows ("en-US").
std::string CollationName();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_PROCESS_H_
