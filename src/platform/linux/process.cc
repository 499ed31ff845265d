#include "platform/process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>

namespace brackenwold::platform {
namespace {

// A standard descriptor the caller closed would be the number the next file
// opened takes: the journal would become standard output and receive the
// report lines, or standard error and receive the problem lines. Each
// closed one is taken first by /dev/null opened for reading only (or, where
// that cannot be opened, by the reading end of a pipe), on which a write
// fails with EBADF as it did on the closed descriptor: a run without
// standard output still ends with the failure report before its first
// rename, and one without standard error only loses what it would have
// written there.
void HoldClosedStandardDescriptors() {
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open by now, so the lowest free number is this one.
    if (::open("/dev/null", O_RDONLY | O_NOCTTY) == standard) continue;
    int ends[2];
    if (::pipe(ends) == 0) ::close(ends[1]);
  }
}

}  // namespace

void InitializeProcess() {
  HoldClosedStandardDescriptors();
  std::setlocale(LC_ALL, "");
  // A reader that went away, or a file size limit that a write would cross,
  // must show up as a failed write (EPIPE, EFBIG), which ends the run
  // through the failure report, not as a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

CommandLine ReadCommandLine(int argc, char** argv) {
  // The shell has already split the line. An empty argument is what an
  // empty quoted pair becomes, and such a pair never counts.
  CommandLine command_line;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') command_line.arguments.emplace_back(argv[i]);
  }
  return command_line;
}

std::string ModuleFileName() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return "brackenwold";
  const std::string_view whole(path, static_cast<std::size_t>(length));
  return std::string(whole.substr(whole.rfind('/') + 1));
}

std::uint32_t ReportedCodeAddress(const void* address) {
  Dl_info info;
  std::uintptr_t value = reinterpret_cast<std::uintptr_t>(address);
  if (::dladdr(address, &info) != 0 && info.dli_fbase != nullptr) {
    value -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  return static_cast<std::uint32_t>(value);
}

std::string ToStandardErrorCodePage(std::string_view text) {
  return std::string(text);
}

bool WriteToStandardErrorUnbuffered(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::string> WorkingFolder() {
  char* working = ::getcwd(nullptr, 0);
  if (working == nullptr) return std::nullopt;
  std::string folder(working);
  std::free(working);
  return folder;
}

std::string CollationName() {
  const char* name = std::setlocale(LC_COLLATE, nullptr);
  return name != nullptr ? name : "C";
}

}  // namespace brackenwold::platform
