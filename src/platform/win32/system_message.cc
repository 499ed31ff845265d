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

ErrorKind KindOf(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return ErrorKind::kNotFound;
    case ERROR_PATH_NOT_FOUND:
      return ErrorKind::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return ErrorKind::kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return ErrorKind::kAccessDenied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorKind::kExists;
    default:
      return ErrorKind::kOther;
  }
}

}  // namespace

SystemError SystemErrorFrom(unsigned long code) {
  return SystemError{KindOf(code), static_cast<int>(code),
                     SystemMessageText(code)};
}

}  // namespace brackenwold::platform
