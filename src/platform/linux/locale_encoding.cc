#include "platform/linux/locale_encoding.h"

#include <langinfo.h>

#include <climits>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include "platform/process.h"

namespace brackenwold::platform {

using text::LeadBytes;
using text::TerminalEncoding;

namespace {

constexpr std::size_t kIncomplete = static_cast<std::size_t>(-2);
constexpr std::size_t kInvalid = static_cast<std::size_t>(-1);

// How many bytes of `bytes` the locale takes for its first character, as
// mbrtowc counts them, and the character.
std::size_t Convert(std::string_view bytes, wchar_t* character) {
  std::mbstate_t state{};
  return std::mbrtowc(character, bytes.data(), bytes.size(), &state);
}

bool StartsIncomplete(char byte) {
  wchar_t character;
  return Convert(std::string_view(&byte, 1), &character) == kIncomplete;
}

// Whether a character of two bytes starts with `first` and ends in a
// printable ASCII byte.
bool TakesAsciiTrail(char first) {
  for (char trail = '!'; trail <= '~'; ++trail) {
    const char pair[] = {first, trail};
    wchar_t character;
    if (Convert(std::string_view(pair, 2), &character) == 2) return true;
  }
  return false;
}

// The bytes after `lead` that finish a character a terminal shows.
void AddTrailBytes(char lead, std::bitset<256>& trail_bytes) {
  for (unsigned trail = 0; trail <= UCHAR_MAX; ++trail) {
    const char pair[] = {lead, static_cast<char>(trail)};
    wchar_t character;
    if (Convert(std::string_view(pair, 2), &character) == 2 &&
        !TerminalEncoding::IsControl(static_cast<char32_t>(character))) {
      trail_bytes.set(trail);
    }
  }
}

// The columns the locale gives a character, -1 for one it does not print.
// The C library's wide characters are the code points themselves
// (__STDC_ISO_10646__), so a character read from UTF-8 is asked about as it
// is.
int LocaleColumns(char32_t code_point) {
  return ::wcwidth(static_cast<wchar_t>(code_point));
}

}  // namespace

// The process reads names in its locale's encoding (InitializeProcess took
// the user's). A byte with which the locale's conversion starts a character
// it has not yet finished leads a double-byte character, but it only needs
// telling apart in an encoding where such a character may end in an ASCII
// byte (Shift_JIS, GBK, Big5, UHC): in UTF-8 and the EUC encodings every
// byte of a longer character is above 0x7F.
LeadBytes NameLeadBytes() {
  if (MB_CUR_MAX == 1) return LeadBytes();
  LeadBytes lead_bytes;
  bool ascii_trails = false;
  for (unsigned byte = 0x80; byte <= UCHAR_MAX; ++byte) {
    const char first = static_cast<char>(byte);
    if (!StartsIncomplete(first)) continue;
    lead_bytes.Add(static_cast<unsigned char>(byte));
    ascii_trails = ascii_trails || TakesAsciiTrail(first);
  }
  return ascii_trails ? lead_bytes : LeadBytes();
}

TerminalEncoding LocaleTerminalEncoding() {
  if (std::string_view(::nl_langinfo(CODESET)) == "UTF-8") {
    return TerminalEncoding::Utf8(LocaleColumns);
  }
  using Byte = TerminalEncoding::Byte;
  TerminalEncoding::ByteTable bytes;
  std::bitset<256> trail_bytes;
  for (unsigned byte = 0; byte <= UCHAR_MAX; ++byte) {
    const char alone = static_cast<char>(byte);
    wchar_t character = 0;
    const std::size_t length = Convert(std::string_view(&alone, 1), &character);
    if (length == kIncomplete) {
      bytes[byte] = Byte::kLead;
      AddTrailBytes(alone, trail_bytes);
    } else if (length == kInvalid) {
      bytes[byte] = Byte::kInvalid;
    } else {
      bytes[byte] =
          TerminalEncoding::IsControl(static_cast<char32_t>(character))
              ? Byte::kControl
              : Byte::kCharacter;
    }
  }
  return TerminalEncoding::Bytes(bytes, trail_bytes);
}

}  // namespace brackenwold::platform
