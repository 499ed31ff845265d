#include "text/terminal_encoding.h"

#include <algorithm>
#include <iterator>

namespace brackenwold::text {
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

// Ranges of characters, first and last.
struct Range {
  char32_t first;
  char32_t last;
};

// The East Asian wide and full-width blocks, and the pictographs shown as
// emoji, which Unicode gives the East Asian width W.
constexpr Range kWideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},
    {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},
    {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},
    {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},
    {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x18CFF},
    {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// The combining marks of the blocks that hold nothing else, drawn over the
// character before them, and the zero-width space, joiners and
// variation selectors.
constexpr Range kZeroWidthRanges[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200D},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

template <std::size_t kSize>
bool InRanges(char32_t code_point, const Range (&ranges)[kSize]) {
  return std::any_of(
      std::begin(ranges), std::end(ranges), [code_point](const Range& range) {
        return code_point >= range.first && code_point <= range.last;
      });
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

int TerminalEncoding::TableColumns(char32_t code_point) {
  if (InRanges(code_point, kZeroWidthRanges)) return 0;
  return InRanges(code_point, kWideRanges) ? 2 : 1;
}

TerminalEncoding TerminalEncoding::Utf8(CharacterColumns columns) {
  TerminalEncoding encoding;
  encoding.utf8_ = true;
  encoding.character_columns_ = columns;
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
  // A mark of no columns is drawn over the character before it, which the
  // cut left out.
  while (start < text.size()) {
    const Character character = Read(text.substr(start));
    if (character.columns != 0) break;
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
  const int columns =
      IsControl(code_point) ? -1 : character_columns_(code_point);
  if (columns < 0) return {length, length * kEscapeLength, false};
  return {length, static_cast<std::size_t>(columns), true};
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

}  // namespace brackenwold::text
