#ifndef BRACKENWOLD_TESTS_SUPPORT_CODE_PAGE_932_H_
#define BRACKENWOLD_TESTS_SUPPORT_CODE_PAGE_932_H_

#include <bitset>

#include "text/terminal_encoding.h"

namespace brackenwold::testing_support {

// Code page 932 as a console reads it, from its published tables: lead
// bytes 0x81 to 0x9F and 0xE0 to 0xFC, trail bytes 0x40 to 0x7E and 0x80
// to 0xFC, half-width katakana at 0xA1 to 0xDF, and 0x80, 0xA0 and 0xFD to
// 0xFF no characters.
inline text::TerminalEncoding CodePage932() {
  using Byte = text::TerminalEncoding::Byte;
  text::TerminalEncoding::ByteTable bytes =
      text::TerminalEncoding::AsciiBytes();
  std::bitset<256> trail_bytes;
  for (unsigned byte = 0x40; byte <= 0xFC; ++byte) {
    if (byte != 0x7F) trail_bytes.set(byte);
  }
  for (unsigned byte = 0x81; byte <= 0xFC; ++byte) {
    const bool lead = byte <= 0x9F || byte >= 0xE0;
    bytes[byte] = lead                           ? Byte::kLead
                  : byte >= 0xA1 && byte <= 0xDF ? Byte::kCharacter
                                                 : Byte::kInvalid;
  }
  return text::TerminalEncoding::Bytes(bytes, trail_bytes);
}

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_SUPPORT_CODE_PAGE_932_H_
