#ifndef BRACKENWOLD_TESTS_SUPPORT_EXPECTED_TEXTS_H_
#define BRACKENWOLD_TESTS_SUPPORT_EXPECTED_TEXTS_H_

#include <string>
#include <string_view>

namespace brackenwold::testing_support {

// The usage text as administrators know it, written out here rather than
// taken from the program, so that a changed text fails the tests.
inline constexpr std::string_view kExpectedUsage =
    "Usage: Brackenwold {<root_directory>}\r\n"
    "\r\n"
    "Parameters:\r\n"
    "<root_directory> - directory where Brackenwold will start renaming "
    "files (will\r\n"
    "rename all files which cause the error described above). If this "
    "parameter is\r\n"
    "missing Brackenwold will automatically determine your mail directory "
    "(if Onvar\r\n"
    "Mail Server is installed)\r\n"
    "\r\n"
    "Example:\r\n"
    "\r\n"
    "brackenwold \"c:\\program files\\webmail\\users\\\"\r\n";

// What --help prints after the usage text.
inline constexpr std::string_view kExpectedOptions =
    "\r\n"
    "Options (only as the first argument):\r\n"
    "--dry-run, -n [<root_directory>] - print the renames a run would make, "
    "and\r\n"
    "make none of them. It cannot foresee a rename the file system would "
    "refuse\r\n"
    "(permissions, a read-only mount, a full disk), a second mount of a "
    "folder\r\n"
    "that shows another device, or changes other programs make meanwhile.\r\n"
    "--journal <file> [<root_directory>] - repair as without it, and record "
    "each\r\n"
    "rename and its outcome in <file>, a new file, for --undo, and last how "
    "the run\r\n"
    "ended. Where <file> is a folder, the journal is a new file in it named\r\n"
    "brackenwold-YYYYMMDD-HHMMSS.journal (UTC; -2, -3, ... where taken).\r\n"
    "--undo <journal> - reverse the renames that a run recorded with "
    "--journal, or\r\n"
    "printed to standard output captured in the file <journal>, last first."
    "\r\n"
    "--version - print the program's name and version.\r\n";

// Messages of the failure report for the faults the tests provoke.
inline constexpr std::string_view kDiskFullMessage = "Disk full";  // ENOSPC
inline constexpr std::string_view kBrokenPipeMessage = "I/O error 32";
// EFBIG has no wording of its own, only its number.
inline constexpr std::string_view kFileTooLargeMessage = "I/O error 27";
inline constexpr std::string_view kNoMailServerMessage = "Invalid class string";

// Standard error holding exactly one failure report of `kind` with
// `message`, its code address written as WithoutCodeAddress leaves it.
inline std::string ExpectedFailureReport(std::string_view kind,
                                         std::string_view message) {
  return "Exception " + std::string(kind) +
         " in module brackenwold at ########.\r\n" + std::string(message) +
         ".\r\n\r\n";
}

// A failure report with its eight-digit code address replaced by
// "########", which differs from build to build; the text unchanged where
// it does not have that shape.
inline std::string WithoutCodeAddress(std::string report) {
  const std::string_view marker = " at ";
  const std::size_t at = report.find(marker);
  if (at == std::string::npos || report.size() < at + marker.size() + 8) {
    return report;
  }
  const std::size_t start = at + marker.size();
  for (std::size_t i = start; i < start + 8; ++i) {
    const char c = report[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return report;
  }
  report.replace(start, 8, "########");
  return report;
}

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_SUPPORT_EXPECTED_TEXTS_H_
