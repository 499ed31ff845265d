#include "platform/win32/code_page_encoding.h"

#include <climits>
#include <string_view>

#include "platform/process.h"

namespace brackenwold::platform {

using text::LeadBytes;
using text::TerminalEncoding;

namespace {

// The one character `bytes` make in `code_page`, or nothing where they make
// none or more than one.
bool ConvertsToOne(UINT code_page, std::string_view bytes, wchar_t* character) {
  return ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), character,
                               1) == 1;
}

// The bytes after `lead` that finish a character the console shows.
void AddTrailBytes(UINT code_page, char lead, std::bitset<256>& trail_bytes) {
  for (unsigned trail = 0; trail <= UCHAR_MAX; ++trail) {
    const char pair[] = {lead, static_cast<char>(trail)};
    wchar_t character;
    if (ConvertsToOne(code_page, std::string_view(pair, 2), &character) &&
        !TerminalEncoding::IsControl(character)) {
      trail_bytes.set(trail);
    }
  }
}

}  // namespace

// Names are spelled in the ANSI code page, whose lead bytes the system
// lists in ranges.
LeadBytes NameLeadBytes() {
  LeadBytes lead_bytes;
  CPINFO info;
  if (!::GetCPInfo(CP_ACP, &info)) return lead_bytes;
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
    for (unsigned byte = info.LeadByte[i]; byte <= info.LeadByte[i + 1];
         ++byte) {
      lead_bytes.Add(static_cast<unsigned char>(byte));
    }
  }
  return lead_bytes;
}

TerminalEncoding CodePageEncoding(UINT code_page) {
  if (code_page == CP_UTF8) return TerminalEncoding::Utf8();
  using Byte = TerminalEncoding::Byte;
  // Every code page of names and consoles agrees with ASCII below 0x80;
  // each byte above is looked up.
  TerminalEncoding::ByteTable bytes = TerminalEncoding::AsciiBytes();
  std::bitset<256> trail_bytes;
  for (unsigned byte = 0x80; byte <= UCHAR_MAX; ++byte) {
    const char alone = static_cast<char>(byte);
    wchar_t character;
    if (::IsDBCSLeadByteEx(code_page, static_cast<BYTE>(byte))) {
      bytes[byte] = Byte::kLead;
      AddTrailBytes(code_page, alone, trail_bytes);
    } else if (!ConvertsToOne(code_page, std::string_view(&alone, 1),
                              &character)) {
      bytes[byte] = Byte::kInvalid;
    } else if (TerminalEncoding::IsControl(character)) {
      bytes[byte] = Byte::kControl;
    } else {
      bytes[byte] = Byte::kCharacter;
    }
  }
  return TerminalEncoding::Bytes(bytes, trail_bytes);
}

}  // namespace brackenwold::platform
