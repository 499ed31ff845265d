#include "platform/win32/name_order.h"

#include <windows.h>

#include "platform/process.h"

namespace brackenwold::platform {

namespace {

// True where a character of the ANSI code page may take more than one byte:
// the double-byte code pages, and UTF-8, which lists no lead bytes.
bool AnsiCodePageHasMultiByteCharacters() {
  CPINFO info;
  return ::GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
}

}  // namespace

UserLocaleNameOrder::UserLocaleNameOrder()
    : lead_bytes_(NameLeadBytes()),
      multi_byte_(AnsiCodePageHasMultiByteCharacters()) {}

std::string UserLocaleNameOrder::Lowered(std::string_view name) const {
  std::string lowered(name);
  if (!multi_byte_) {
    if (!lowered.empty()) {
      ::CharLowerBuffA(lowered.data(), static_cast<DWORD>(lowered.size()));
    }
    return lowered;
  }
  // Double-byte characters keep their case, and the second byte of one,
  // which may lie from 0x41 to 0x5A, is no capital letter: the name is read
  // character by character, and only the ASCII letters among them are
  // lowered. A lead byte is never one, nor is any byte of a UTF-8 sequence
  // of more than one.
  for (std::size_t at = 0; at < lowered.size();
       at = lead_bytes_.CharacterEnd(lowered, at)) {
    char& c = lowered[at];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string UserLocaleNameOrder::Key(std::string_view name) const {
  const std::string lowered = Lowered(name);
  const int length = static_cast<int>(lowered.size());
  // A key takes a few bytes per character; one call fills it where the
  // guess is large enough, and a second, sized one where it is not.
  std::string key(lowered.size() * 4 + 16, '\0');
  int size = ::LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, lowered.data(),
                            length, key.data(), static_cast<int>(key.size()));
  if (size == 0) {
    size = ::LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, lowered.data(),
                          length, nullptr, 0);
    // A name the mapping refuses gets the empty key, and its raw bytes
    // decide among such names.
    if (size <= 0) return std::string();
    key.resize(static_cast<std::size_t>(size));
    ::LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, lowered.data(), length,
                   key.data(), size);
  }
  key.resize(static_cast<std::size_t>(size));
  // The key ends in a zero byte, which adds nothing to the order.
  key.pop_back();
  return key;
}

int UserLocaleNameOrder::Compare(std::string_view key_a,
                                 std::string_view name_a,
                                 std::string_view key_b,
                                 std::string_view name_b) {
  if (const int order = key_a.compare(key_b); order != 0) return order;
  return name_a.compare(name_b);
}

}  // namespace brackenwold::platform
