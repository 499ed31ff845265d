#include "platform/win32/system_message.h"

#include <windows.h>

namespace brackenwold::platform {

std::string SystemMessageText(unsigned long code) {
  char* buffer = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text(buffer == nullptr ? "" : buffer, length);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

namespace {

struct CodeKind {
  DWORD code;
  ErrorKind kind;
};

// Every system code that means one of the kinds the program tells apart.
// A failed write on a standard stream is reported by its kind's I/O
// condition, whose numbers are the codes 2 to 5 themselves; any other code
// is reported by its number, as the run-time reports it. So a code that
// only resembles a kind (a sharing or lock violation, a write-protected
// disk, a missing network path or share) is left out rather than reported
// under another code's wording, and so is a full disk: the run-time calls
// only a write that takes no byte "disk full", which the output stream
// tells itself.
constexpr CodeKind kKinds[] = {
    {ERROR_FILE_NOT_FOUND, ErrorKind::kNotFound},
    {ERROR_PATH_NOT_FOUND, ErrorKind::kPathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, ErrorKind::kTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, ErrorKind::kAccessDenied},
    {ERROR_FILE_EXISTS, ErrorKind::kExists},
    {ERROR_ALREADY_EXISTS, ErrorKind::kExists},
    // A path that names a file where a directory is expected.
    {ERROR_DIRECTORY, ErrorKind::kNotDirectory},
};

ErrorKind KindOf(unsigned long code) {
  for (const CodeKind& entry : kKinds) {
    if (entry.code == code) return entry.kind;
  }
  return ErrorKind::kOther;
}

}  // namespace

SystemError SystemErrorFrom(unsigned long code) {
  return SystemError{KindOf(code), static_cast<int>(code),
                     SystemMessageText(code)};
}

}  // namespace brackenwold::platform
