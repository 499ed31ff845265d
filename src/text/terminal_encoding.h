#ifndef BRACKENWOLD_TEXT_TERMINAL_ENCODING_H_
#define BRACKENWOLD_TEXT_TERMINAL_ENCODING_H_

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brackenwold::text {

// How a terminal reads the bytes written to it, as far as names shown on it
// are concerned: which bytes would act on it rather than show, and how many
// columns what shows takes.
//
// A name may hold any byte. Shown as it is, an escape or a C1 control in it
// would move the cursor, clear the screen or set the clipboard, so every
// control and every byte that is no character of the encoding is written as
// \xHH instead, one such form for each of its bytes.
//
// In UTF-8 the columns of each character come from a CharacterColumns the
// platform supplies: on Linux the locale's own count, elsewhere
// TableColumns. In a byte encoding a double-byte character takes two
// columns, a single byte one.
class TerminalEncoding {
 public:
  // The columns `code_point`, a character that is no control, takes on the
  // terminal, or -1 where the terminal does not show it, so that it is
  // escaped like a control.
  using CharacterColumns = int (*)(char32_t code_point);

  // A count from a table: the East Asian wide and full-width ranges and the
  // pictographs shown as emoji take two columns, combining marks none,
  // every other character one. A mark the table does not know takes a
  // column of its own, so a line may come out a little shorter than it
  // could be; every wide range is listed, so never longer.
  static int TableColumns(char32_t code_point);

  // What a byte is when it stands alone in a byte encoding.
  enum class Byte : std::uint8_t {
    // A character of one column.
    kCharacter,
    // A control character: it acts on the terminal.
    kControl,
    // No character of the encoding.
    kInvalid,
    // The first byte of a double-byte character.
    kLead,
  };
  using ByteTable = std::array<Byte, 256>;

  static TerminalEncoding Utf8(CharacterColumns columns = TableColumns);

  // C0, DEL and C1: the characters that act on a terminal.
  static bool IsControl(char32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
  }

  // A code page of single bytes and double-byte characters: `bytes` tells
  // what each byte is alone, and a lead byte followed by one of
  // `trail_bytes` is a character of two columns. A lead byte followed by
  // anything else is invalid alone.
  static TerminalEncoding Bytes(const ByteTable& bytes,
                                const std::bitset<256>& trail_bytes);

  // The byte table of plain ASCII: printable characters, C0 controls and
  // DEL, and every byte above 0x7F invalid. Code page tables start from it.
  static ByteTable AsciiBytes();

  // `text` with every control and invalid byte written as \xHH.
  std::string Escaped(std::string_view text) const;

  // The columns `text` takes on the terminal once escaped.
  std::size_t Columns(std::string_view text) const;

  // Where the longest end of `text` that takes at most `columns` columns
  // once escaped starts: always between two characters.
  std::size_t TailStart(std::string_view text, std::size_t columns) const;

 private:
  struct Character {
    std::size_t length;
    std::size_t columns;
    bool shown;
  };

  TerminalEncoding() = default;

  // The character that starts `text`, which is not empty.
  Character Read(std::string_view text) const;
  Character ReadUtf8(std::string_view text) const;
  Character ReadBytes(std::string_view text) const;

  bool utf8_ = false;
  CharacterColumns character_columns_ = TableColumns;
  ByteTable bytes_{};
  std::bitset<256> trail_bytes_;
};

}  // namespace brackenwold::text

#endif  // BRACKENWOLD_TEXT_TERMINAL_ENCODING_H_
