#ifndef BRACKENWOLD_TESTS_WIN32_REPORT_H_
#define BRACKENWOLD_TESTS_WIN32_REPORT_H_

#include <string>
#include <string_view>

namespace brackenwold::testing {

// The usage text as the program must print it, written out here rather
// than taken from the code that prints it, so that a changed text fails the
// tests instead of changing what they expect.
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

// A report line of a rename: old path, " => ", new path, CR LF.
std::string RenameLine(const std::string& old_path,
                       const std::string& new_path);

// `text` with every "{root}" replaced by `root`.
std::string FillRoot(std::string text, const std::string& root);

// Standard error with exactly one failure report, of the given kind and
// message, by the program under test; anything else gives the reason why
// not.
std::string CheckFailureReport(const std::string& errors,
                               const std::string& kind,
                               const std::string& message);

}  // namespace brackenwold::testing

#endif  // BRACKENWOLD_TESTS_WIN32_REPORT_H_
