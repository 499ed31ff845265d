#include "app/usage.h"

#include "app/version.h"

namespace brackenwold::app {

const std::string_view kUsageText =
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

const std::string_view kOptionsText =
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

// The conversion to std::string makes the first + yield a string to which the line end can be
// appended.
std::string VersionText() {
  return "brackenwold " + std::string(kVersion) + "\r\n";
}

// Matches the whole argument, case included: "-h" is a request, "-H" is not.
bool IsHelpRequest(std::string_view argument) {
  return argument == "--help" || argument == "-h" || argument == "/?";
}

}  // namespace brackenwold::app
