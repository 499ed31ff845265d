#ifndef BRACKENWOLD_TESTS_POSIX_PROGRAM_RUNNER_H_
#define BRACKENWOLD_TESTS_POSIX_PROGRAM_RUNNER_H_

#include <string>
#include <vector>

namespace brackenwold::testing_support {

struct ProgramRun {
  // The exit status, or 128 plus the signal number when a signal ended it.
  int status = -1;
  std::string output;
  std::string errors;
};

struct ProgramOptions {
  std::string working_directory;
  // Standard output goes to this file instead of being captured.
  std::string output_file;
  // Standard output is a pipe whose reading end is closed from the start.
  bool output_to_closed_pipe = false;
  // Runs the program without the capabilities that let root ignore file
  // permissions.
  bool without_permission_override = false;
  // Extra environment entries, NAME=value.
  std::vector<std::string> environment;
};

// Runs the program at `path` with `arguments` (argv[0] is added) and waits
// for it.
ProgramRun RunProgram(const std::string& path,
                      const std::vector<std::string>& arguments,
                      const ProgramOptions& options = {});

// The brackenwold executable built next to the tests.
std::string BrackenwoldPath();

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_POSIX_PROGRAM_RUNNER_H_
