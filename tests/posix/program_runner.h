#ifndef BRACKENWOLD_TESTS_POSIX_PROGRAM_RUNNER_H_
#define BRACKENWOLD_TESTS_POSIX_PROGRAM_RUNNER_H_

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brackenwold::testing_support {

struct ProgramRun {
  // The exit status, or 128 plus the signal number when a signal ended it.
  int status = -1;
  std::string output;
  std::string errors;
  // How much the pipe that was standard output holds, as the kernel set it;
  // 0 when standard output was a file.
  std::size_t output_pipe_size = 0;
  // The most memory the program's process had resident at once, in bytes.
  std::size_t peak_resident_bytes = 0;
};

struct ProgramOptions {
  std::string working_directory;
  // Standard output goes to this file instead of being captured.
  std::string output_file;
  // Standard error goes where standard output goes (2>&1), so that
  // ProgramRun::output holds both in the order they were written.
  bool errors_with_output = false;
  // Standard output is a pipe whose reading end is closed from the start.
  bool output_to_closed_pipe = false;
  // Runs the program without the capabilities that let root ignore file
  // permissions.
  bool without_permission_override = false;
  // Every opening of a file in the program, its worker threads' too, is
  // slowed by `opening_delay` (a millisecond) by a tracer, as on a network
  // store, so that the program opens folders ahead of its walk from its
  // first folders on.
  bool slow_openings = false;
  std::chrono::microseconds opening_delay{1000};
  // Extra environment entries, NAME=value.
  std::vector<std::string> environment;
  // The soft and hard limit on open files in the program's process.
  std::optional<rlim_t> open_file_limit;
  // The soft and hard limit on the program's address space, in bytes.
  std::optional<rlim_t> address_space_limit;
  // The largest file the program may write, with SIGXFSZ ignored, so that a
  // write past it fails with EFBIG instead of killing the program.
  std::optional<rlim_t> file_size_limit;
  // Standard output is a pipe of the smallest size the kernel allows, whose
  // reader closes it as soon as it has read this many complete lines.
  std::optional<std::size_t> close_output_after_lines;
  // Standard error is a pseudo-terminal of `terminal_columns` columns that
  // passes bytes unchanged; ProgramRun::errors then holds what it received.
  bool errors_to_terminal = false;
  unsigned short terminal_columns = 80;
  // Standard output goes to that terminal as well, and ProgramRun::output
  // stays empty.
  bool output_to_terminal = false;
  // The terminal is left unread this long from the start, so that a program
  // that writes much to it waits meanwhile.
  std::chrono::milliseconds terminal_unread_for{0};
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
