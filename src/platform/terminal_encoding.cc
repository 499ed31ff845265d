#include "platform/terminal_encoding.h"

#include <algorithm>

namespace brackenwold::platform {
namespace {

// The escaped form of one byte, \xHH, takes as many columns as it has
// bytes.
constexpr std::size_t kEscapeLength = 4;

void AppendEscaped(unsigned char byte, std::string& text) {
  constexpr char kDigits[] = "0123456789abcdef";
  text += "\\x";
  text += kDigits[byte >> 4];
  text += kDigits[byte & 0x0F];
}

// The ranges of characters a terminal shows two columns wide: the East
// Asian wide and full-width blocks, and the pictographs shown as emoji.
struct WideRange {
  char32_t first;
  char32_t last;
};
constexpr WideRange kWideRanges[] = {
    {0x1100, 0x115F},   {0x2329, 0x232A},   {0x2E80, 0x303E},
    {0x3040, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

std::size_t ColumnsOf(char32_t code_point) {
  const bool wide = std::any_of(std::begin(kWideRanges), std::end(kWideRanges),
                                [code_point](const WideRange& range) {
                                  return code_point >= range.first &&
                                         code_point <= range.last;
                                });
  return wide ? 2 : 1;
}

// The length of the well-formed UTF-8 sequence that starts `text`, with its
// code point, or 0 where none does: no overlong form, no surrogate, nothing
// above U+10FFFF.
std::size_t Utf8Sequence(std::string_view text, char32_t* code_point) {
  const auto byte = [text](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char first = byte(0);
  if (first < 0x80) {
    *code_point = first;
    return 1;
  }
  std::size_t length;
  // The range of the second byte; every later one is 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    *code_point = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    *code_point = first & 0x0F;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    *code_point = first & 0x07;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (byte(i) < low || byte(i) > high) return 0;
    low = 0x80;
    high = 0xBF;
    *code_point = (*code_point << 6) | (byte(i) & 0x3F);
  }
  return length;
}

}  // namespace

TerminalEncoding TerminalEncoding::Utf8() {
  TerminalEncoding encoding;
  encoding.utf8_ = true;
  return encoding;
}

TerminalEncoding TerminalEncoding::Bytes(const ByteTable& bytes,
                                         const std::bitset<256>& trail_bytes) {
  TerminalEncoding encoding;
  encoding.bytes_ = bytes;
  encoding.trail_bytes_ = trail_bytes;
  return encoding;
}

TerminalEncoding::ByteTable TerminalEncoding::AsciiBytes() {
  ByteTable bytes;
  for (std::size_t byte = 0; byte < bytes.size(); ++byte) {
    bytes[byte] = IsControl(static_cast<char32_t>(byte)) ? Byte::kControl
                  : byte < 0x80                          ? Byte::kCharacter
                                                         : Byte::kInvalid;
  }
  return bytes;
}

std::string TerminalEncoding::Escaped(std::string_view text) const {
  std::string escaped;
  escaped.reserve(text.size());
  while (!text.empty()) {
    const Character character = Read(text);
    for (std::size_t i = 0; i < character.length; ++i) {
      if (character.shown) {
        escaped += text[i];
      } else {
        AppendEscaped(static_cast<unsigned char>(text[i]), escaped);
      }
    }
    text.remove_prefix(character.length);
  }
  return escaped;
}

std::size_t TerminalEncoding::Columns(std::string_view text) const {
  std::size_t columns = 0;
  while (!text.empty()) {
    const Character character = Read(text);
    columns += character.columns;
    text.remove_prefix(character.length);
  }
  return columns;
}

std::size_t TerminalEncoding::TailStart(std::string_view text,
                                        std::size_t columns) const {
  // Characters are told apart from the start only, so the columns left
  // after each one are counted down from the whole.
  std::size_t left = Columns(text);
  std::size_t start = 0;
  while (left > columns) {
    const Character character = Read(text.substr(start));
    left -= character.columns;
    start += character.length;
  }
  return start;
}

TerminalEncoding::Character TerminalEncoding::Read(
    std::string_view text) const {
  return utf8_ ? ReadUtf8(text) : ReadBytes(text);
}

TerminalEncoding::Character TerminalEncoding::ReadUtf8(
    std::string_view text) const {
  char32_t code_point = 0;
  const std::size_t length = Utf8Sequence(text, &code_point);
  if (length == 0) return {1, kEscapeLength, false};
  if (IsControl(code_point)) return {length, length * kEscapeLength, false};
  return {length, ColumnsOf(code_point), true};
}

TerminalEncoding::Character TerminalEncoding::ReadBytes(
    std::string_view text) const {
  switch (bytes_[static_cast<unsigned char>(text[0])]) {
    case Byte::kCharacter:
      return {1, 1, true};
    case Byte::kLead:
      if (text.size() >= 2 &&
          trail_bytes_.test(static_cast<unsigned char>(text[1]))) {
        return {2, 2, true};
      }
      break;
    case Byte::kControl:
    case Byte::kInvalid:
      break;
  }
  return {1, kEscapeLength, false};
}

}  // namespace brackenwold::platform
