/*
 * Converts narrow text to UTF-16 by calling the system's converter twice, first to measure the
 * result and then to fill it.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

namespace brackenwold::platform {

std::wstring ToWide(std::string_view text) { return ToWide(text, CP_ACP); }

std::wstring ToWide(std::string_view text, unsigned code_page) {
  // The converter rejects a length of zero, so empty text returns early.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length =
      ::MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace brackenwold::platform
