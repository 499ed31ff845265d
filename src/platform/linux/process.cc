#include "platform/process.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <clocale>
#include <csignal>

namespace brackenwold::platform {

void InitializeProcess() {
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

}  // namespace brackenwold::platform
