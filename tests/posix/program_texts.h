#ifndef BRACKENWOLD_TESTS_POSIX_PROGRAM_TEXTS_H_
#define BRACKENWOLD_TESTS_POSIX_PROGRAM_TEXTS_H_

#include <string>
#include <string_view>

// The texts the program prints word for word. They are written out here
// rather than taken from the code that prints them, so that a changed text
// fails the tests instead of changing what they expect.
namespace brackenwold::testing_support {

inline constexpr std::string_view kExpectedUsageText =
    "Usage: Brackenwold {<root_directory>}\r\n"
    "\r\n"
    "Parameters:\r\n"
    "<root_directory> - directory where Brackenwold will start renaming files "
    "(will\r\n"
    "rename all files which cause the error described above). If this "
    "parameter is\r\n"
    "missing Brackenwold will automatically determine your mail directory (if "
    "Onvar\r\n"
    "Mail Server is installed)\r\n"
    "\r\n"
    "Example:\r\n"
    "\r\n"
    "brackenwold \"c:\\program files\\webmail\\users\\\"\r\n";

// Messages of the failure report for the faults the tests provoke.
inline constexpr std::string_view kDiskFullMessage = "Disk full";  // ENOSPC
inline constexpr std::string_view kBrokenPipeMessage = "I/O error 32";
// EFBIG has no wording of its own, only its number.
inline constexpr std::string_view kFileTooLargeMessage = "I/O error 27";
inline constexpr std::string_view kNoMailServerMessage = "Invalid class string";

// A regular expression that matches standard error holding exactly one
// failure report of `kind` with `message`. The code address in the report
// differs between builds, so any eight hexadecimal digits stand for it.
inline std::string FailureReportPattern(std::string_view kind,
                                        std::string_view message) {
  std::string quoted;
  for (const char c : message) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) {
      quoted += '\\';
    }
    quoted += c;
  }
  return "Exception " + std::string(kind) +
         " in module brackenwold at [0-9A-F]{8}\\.\r\n" + quoted +
         "\\.\r\n\r\n";
}

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_POSIX_PROGRAM_TEXTS_H_
