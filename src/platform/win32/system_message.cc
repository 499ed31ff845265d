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

SystemError SystemErrorFrom(unsigned long code) {
  return SystemError{ErrorKind::kOther, static_cast<int>(code),
                     SystemMessageText(code)};
}

}  // namespace brackenwold::platform
