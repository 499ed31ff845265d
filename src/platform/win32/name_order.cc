#include "platform/win32/name_order.h"

#include <windows.h>

namespace brackenwold::platform {

namespace {

bool AnsiCodePageHasLeadBytes() {
  CPINFO info;
  return ::GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
}

}  // namespace

UserLocaleNameOrder::UserLocaleNameOrder()
    : double_byte_code_page_(AnsiCodePageHasLeadBytes()) {}

std::string UserLocaleNameOrder::Key(std::string_view name) const {
  std::string key(name);
  if (double_byte_code_page_) {
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else if (!key.empty()) {
    ::CharLowerBuffA(key.data(), static_cast<DWORD>(key.size()));
  }
  return key;
}

int UserLocaleNameOrder::Compare(std::string_view key_a,
                                 std::string_view name_a,
                                 std::string_view key_b,
                                 std::string_view name_b) const {
  const int order = ::CompareStringA(
      LOCALE_USER_DEFAULT, 0, key_a.data(), static_cast<int>(key_a.size()),
      key_b.data(), static_cast<int>(key_b.size()));
  // CompareStringA answers 1, 2 or 3 for less, equal and greater; 0 means it
  // failed, and the raw bytes decide then as they do for a tie.
  if (order == CSTR_LESS_THAN) return -1;
  if (order == CSTR_GREATER_THAN) return 1;
  return name_a.compare(name_b);
}

}  // namespace brackenwold::platform
