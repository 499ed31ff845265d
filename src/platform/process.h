#ifndef BRACKENWOLD_PLATFORM_PROCESS_H_
#define BRACKENWOLD_PLATFORM_PROCESS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brackenwold::platform {

// Prepares the process for a run: the user's locale for name ordering, and
// write failures on standard output reported as errors rather than signals.
void InitializeProcess();

// The run's arguments after the program itself, as the platform delivers
// them (POSIX: argv without empty strings; Windows: the raw command line
// split by the program's own rule). `argc` and `argv` are main's.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The file name, without directory, of the executable module.
std::string ModuleFileName();

// A code address as the failure report prints it: its offset inside the
// module that holds it, where the platform can tell, truncated to 32 bits.
std::uint32_t ReportedCodeAddress(const void* address);

// Converts text for display in the console's code page (the OEM code page on
// Windows; unchanged elsewhere).
std::string ToConsoleCodePage(std::string_view text);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_PROCESS_H_
