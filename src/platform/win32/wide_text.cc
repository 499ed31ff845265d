/*
 * Converts in two calls, one measuring the result and one filling it.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

namespace brackenwold::platform {

std::wstring ToWide(std::string_view text) {
  // MultiByteToWideChar fails on a size of zero, so empty text returns first.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace brackenwold::platform
