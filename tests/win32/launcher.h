#ifndef BRACKENWOLD_TESTS_WIN32_LAUNCHER_H_
#define BRACKENWOLD_TESTS_WIN32_LAUNCHER_H_

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace brackenwold::testing_support {

// The Windows form of the path of the program under test, which the build
// names by its Linux path; Wine shows the Linux root as drive Z:.
std::string ProgramPath();

// What a finished run left behind.
struct RunOutput {
  std::string output;  // Standard output, unless it was redirected.
  std::string errors;
  DWORD status = 0;
};

struct LaunchOptions {
  // The process's current directory; empty for the caller's own.
  std::string directory;
  // Replaces the captured standard output, such as a full device.
  HANDLE output = nullptr;
  // Environment variables the process gets on top of the caller's.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Starts the program with exactly `command_line` as its raw command line
// (the program's own path first, quoted or not, as the caller writes it)
// and waits for it.
RunOutput Launch(const std::string& command_line,
                 const LaunchOptions& options = {});

// Starts the program with its quoted path and then `arguments` as written.
RunOutput LaunchWithArguments(const std::string& arguments,
                              const LaunchOptions& options = {});

// As Launch, with a wide command line: the program gets it as it is, where
// the narrow one is converted from the ANSI code page on the way. Only
// `options.directory` of plain ASCII is taken.
RunOutput LaunchWide(const std::wstring& command_line,
                     const LaunchOptions& options = {});

// As LaunchWithArguments, with wide arguments.
RunOutput LaunchWithWideArguments(const std::wstring& arguments,
                                  const LaunchOptions& options = {});

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_WIN32_LAUNCHER_H_
