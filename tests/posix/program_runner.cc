#include "posix/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace brackenwold::testing_support {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + strerror(errno));
}

// Reads both pipes until the program has closed them, or, for standard
// output, until `output_lines` complete lines have arrived.
void Drain(int output, int errors, std::optional<std::size_t> output_lines,
           ProgramRun& run) {
  pollfd fds[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  std::string* sinks[2] = {&run.output, &run.errors};
  int open = (output >= 0) + (errors >= 0);
  if (output < 0) fds[0].fd = -1;
  while (open > 0) {
    Check(::poll(fds, 2, -1) >= 0 || errno == EINTR, "poll");
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = ::read(fds[i].fd, buffer, sizeof(buffer));
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(count));
      }
      const bool enough_lines =
          i == 0 && output_lines &&
          static_cast<std::size_t>(std::count(
              run.output.begin(), run.output.end(), '\n')) >= *output_lines;
      if (count <= 0 || enough_lines) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

std::vector<std::string> CommandLine(const std::string& path,
                                     const std::vector<std::string>& arguments,
                                     const ProgramOptions& options) {
  std::vector<std::string> command;
  if (options.without_permission_override) {
    const char* caps = "-dac_override,-dac_read_search";
    command = {"/usr/bin/setpriv", std::string("--inh-caps=") + caps,
               std::string("--bounding-set=") + caps, "--"};
  }
  if (options.slow_openings) {
    command.insert(command.end(),
                   {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e",
                    "trace=openat", "-e",
                    "inject=openat:delay_exit=" +
                        std::to_string(options.opening_delay.count())});
  }
  command.push_back(path);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// Applies the options that belong to the program's own process. Runs in the
// child between fork and exec.
bool ApplyLimits(const ProgramOptions& options) {
  if (options.open_file_limit) {
    const rlimit limit{*options.open_file_limit, *options.open_file_limit};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  if (options.address_space_limit) {
    const rlimit limit{*options.address_space_limit,
                       *options.address_space_limit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return false;
  }
  if (options.file_size_limit) {
    // An ignored signal stays ignored across exec.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  }
  return true;
}

// The test's environment with the given entries in place of any inherited
// ones of the same name: the C library answers with the first entry of a
// name, so an entry added after an inherited one would go unseen.
std::vector<std::string> Environment(const ProgramOptions& options) {
  std::vector<std::string> given = options.environment;
  // The leak checker of a sanitizer build cannot run in a traced process;
  // the sanitizers themselves still do.
  if (options.slow_openings) given.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view inherited(*entry);
    const std::string_view name = inherited.substr(0, inherited.find('=') + 1);
    const bool replaced = std::any_of(
        given.begin(), given.end(),
        [name](const std::string& g) { return g.starts_with(name); });
    if (!replaced) environment.emplace_back(inherited);
  }
  environment.insert(environment.end(), given.begin(), given.end());
  return environment;
}

// Opens a pseudo-terminal of `columns` columns that passes bytes unchanged,
// as `ends[0]` (the side the test reads) and `ends[1]` (the side the
// program writes to).
void OpenTerminal(int ends[2], unsigned short columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  Check(::openpty(&ends[0], &ends[1], nullptr, nullptr, &size) == 0, "openpty");
  termios settings;
  Check(::tcgetattr(ends[1], &settings) == 0, "tcgetattr");
  ::cfmakeraw(&settings);
  Check(::tcsetattr(ends[1], TCSANOW, &settings) == 0, "tcsetattr");
  for (int i = 0; i < 2; ++i) {
    Check(::fcntl(ends[i], F_SETFD, FD_CLOEXEC) == 0, "F_SETFD");
  }
}

}  // namespace

ProgramRun RunProgram(const std::string& path,
                      const std::vector<std::string>& arguments,
                      const ProgramOptions& options) {
  int output_pipe[2];
  int error_pipe[2];
  Check(::pipe2(output_pipe, O_CLOEXEC) == 0, "pipe");
  Check(::pipe2(error_pipe, O_CLOEXEC) == 0, "pipe");
  if (options.close_output_after_lines) {
    // The smallest pipe the kernel allows (it rounds the size up to a page
    // at least), so that little more than the lines read can be written
    // before the reader goes away.
    Check(::fcntl(output_pipe[1], F_SETPIPE_SZ, 1) >= 0, "F_SETPIPE_SZ");
  }
  const int pipe_size = ::fcntl(output_pipe[1], F_GETPIPE_SZ);
  Check(pipe_size > 0, "F_GETPIPE_SZ");
  if (options.output_to_closed_pipe) {
    ::close(output_pipe[0]);
    output_pipe[0] = -1;
  }
  int terminal[2] = {-1, -1};
  if (options.errors_to_terminal) {
    OpenTerminal(terminal, options.terminal_columns);
  }
  const int output_end =
      options.output_to_terminal ? terminal[1] : output_pipe[1];
  const int errors_end =
      options.errors_to_terminal ? terminal[1] : error_pipe[1];
  const std::vector<std::string> command =
      CommandLine(path, arguments, options);
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<std::string> environment = Environment(options);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const pid_t child = ::fork();
  Check(child >= 0, "fork");
  if (child == 0) {
    int output = output_end;
    if (!options.output_file.empty()) {
      output = ::open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                      0644);
    }
    if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(options.errors_with_output ? output : errors_end,
               STDERR_FILENO) < 0 ||
        (!options.working_directory.empty() &&
         ::chdir(options.working_directory.c_str()) != 0) ||
        !ApplyLimits(options)) {
      ::_exit(127);
    }
    // The program starts with standard input, output and error only, as
    // from a shell, whatever the test runner left open: the tests of
    // open-file limits count on it.
    ::close_range(3, ~0U, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(output_pipe[1]);
  ::close(error_pipe[1]);
  if (options.errors_to_terminal) {
    ::close(terminal[1]);
    ::close(error_pipe[0]);
    error_pipe[0] = terminal[0];
  }
  if (options.output_to_terminal) {
    ::close(output_pipe[0]);
    output_pipe[0] = -1;
  }
  std::this_thread::sleep_for(options.terminal_unread_for);
  ProgramRun run;
  if (options.output_file.empty()) {
    run.output_pipe_size = static_cast<std::size_t>(pipe_size);
  }
  Drain(output_pipe[0], error_pipe[0], options.close_output_after_lines, run);
  int wait_status = 0;
  rusage usage{};
  Check(::wait4(child, &wait_status, 0, &usage) == child, "wait4");
  // The kernel counts it in kilobytes.
  run.peak_resident_bytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                      : 128 + WTERMSIG(wait_status);
  return run;
}

std::string BrackenwoldPath() { return BRACKENWOLD_EXECUTABLE; }

}  // namespace brackenwold::testing_support
