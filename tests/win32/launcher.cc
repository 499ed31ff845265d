#include "tests/win32/launcher.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brackenwold::testing_support {
namespace {

// A file that catches one standard stream of the child. It is deleted when
// the test closes it.
class CaptureFile {
 public:
  CaptureFile() {
    char directory[MAX_PATH];
    char path[MAX_PATH];
    ::GetTempPathA(MAX_PATH, directory);
    ::GetTempFileNameA(directory, "bwo", 0, path);
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    handle_ = ::CreateFileA(
        path, GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
        CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "cannot create " << path;
  }
  ~CaptureFile() { ::CloseHandle(handle_); }
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  HANDLE handle() const { return handle_; }

  std::string Contents() const {
    std::string contents;
    ::SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD count = 0;
    while (::ReadFile(handle_, buffer, sizeof(buffer), &count, nullptr) &&
           count > 0) {
      contents.append(buffer, count);
    }
    return contents;
  }

 private:
  HANDLE handle_;
};

// Sets environment variables for as long as it lives, then restores them.
class EnvironmentScope {
 public:
  explicit EnvironmentScope(
      const std::vector<std::pair<std::string, std::string>>& variables) {
    for (const auto& [name, value] : variables) {
      char old_value[32768];
      const DWORD length =
          ::GetEnvironmentVariableA(name.c_str(), old_value, sizeof(old_value));
      saved_.push_back({name, std::string(old_value, length), length > 0});
      ::SetEnvironmentVariableA(name.c_str(), value.c_str());
    }
  }
  ~EnvironmentScope() {
    for (const Saved& saved : saved_) {
      ::SetEnvironmentVariableA(saved.name.c_str(),
                                saved.existed ? saved.value.c_str() : nullptr);
    }
  }

 private:
  struct Saved {
    std::string name;
    std::string value;
    bool existed;
  };
  std::vector<Saved> saved_;
};

}  // namespace

namespace {

// The Windows form of a path of the build, which Wine shows on drive Z:.
std::string OnDriveZ(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

}  // namespace

std::string ProgramPath() { return OnDriveZ(BRACKENWOLD_PROGRAM); }

namespace {

// Starts the program through `create`, which is given the startup
// information of the kind it takes, with the standard handles set, and
// fills in the process; then waits for it.
template <typename StartupInfo, typename Create>
RunOutput LaunchBy(const LaunchOptions& options, Create create) {
  CaptureFile output;
  CaptureFile errors;
  const EnvironmentScope environment(options.environment);
  const HANDLE output_handle =
      options.output != nullptr ? options.output : output.handle();
  ::SetHandleInformation(output_handle, HANDLE_FLAG_INHERIT,
                         HANDLE_FLAG_INHERIT);

  StartupInfo startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output_handle;
  startup.hStdError = errors.handle();
  PROCESS_INFORMATION process{};
  RunOutput result;
  // Under a loaded Wine, starting a process now and then fails with an
  // internal error before the program runs at all; such a start is tried
  // again, any other failure is the test's.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = create(startup, process);
    if (!started && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    ADD_FAILURE() << "cannot start " << ProgramPath() << ": "
                  << ::GetLastError();
    return result;
  }
  if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the program did not end within a minute";
    ::TerminateProcess(process.hProcess, 255);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  ::GetExitCodeProcess(process.hProcess, &result.status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  result.output = output.Contents();
  result.errors = errors.Contents();
  return result;
}

// Text of the build's own, plain ASCII, as the wide services take it.
std::wstring Widened(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace

RunOutput Launch(const std::string& command_line,
                 const LaunchOptions& options) {
  std::string line = command_line;
  const std::string program = ProgramPath();
  return LaunchBy<STARTUPINFOA>(
      options, [&](STARTUPINFOA& startup, PROCESS_INFORMATION& process) {
        return ::CreateProcessA(
            program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
            options.directory.empty() ? nullptr : options.directory.c_str(),
            &startup, &process);
      });
}

RunOutput LaunchWide(const std::wstring& command_line,
                     const LaunchOptions& options) {
  std::wstring line = command_line;
  const std::wstring program = Widened(ProgramPath());
  const std::wstring directory = Widened(options.directory);
  return LaunchBy<STARTUPINFOW>(options, [&](STARTUPINFOW& startup,
                                             PROCESS_INFORMATION& process) {
    return ::CreateProcessW(
        program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
        directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  });
}

RunOutput LaunchWithArguments(const std::string& arguments,
                              const LaunchOptions& options) {
  return Launch("\"" + ProgramPath() + "\" " + arguments, options);
}

RunOutput LaunchWithWideArguments(const std::wstring& arguments,
                                  const LaunchOptions& options) {
  return LaunchWide(L"\"" + Widened(ProgramPath()) + L"\" " + arguments,
                    options);
}

}  // namespace brackenwold::testing_support
