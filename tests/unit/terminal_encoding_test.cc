#include "text/terminal_encoding.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/code_page_932.h"

namespace brackenwold::text {
namespace {

using Byte = TerminalEncoding::Byte;

// ISO 8859-1 as a Linux locale reads it: C1 controls at 0x80 to 0x9F, and
// a character at every byte from 0xA0.
TerminalEncoding Latin1() {
  TerminalEncoding::ByteTable bytes = TerminalEncoding::AsciiBytes();
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    bytes[byte] = byte <= 0x9F ? Byte::kControl : Byte::kCharacter;
  }
  return TerminalEncoding::Bytes(bytes, {});
}

const TerminalEncoding kUtf8 = TerminalEncoding::Utf8();
const TerminalEncoding kLatin1 = Latin1();
const TerminalEncoding kCodePage932 = testing_support::CodePage932();
const TerminalEncoding kAscii =
    TerminalEncoding::Bytes(TerminalEncoding::AsciiBytes(), {});

struct EscapeCase {
  const char* name;
  const TerminalEncoding& encoding;
  std::string text;
  std::string escaped;
  std::size_t columns;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class EscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, ShowsEveryControlAndInvalidByteEscaped) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(c.encoding.Escaped(c.text), c.escaped);
  EXPECT_EQ(c.encoding.Columns(c.text), c.columns);
  // What is escaped shows as it is, in the same columns.
  EXPECT_EQ(c.encoding.Escaped(c.escaped), c.escaped);
  EXPECT_EQ(c.encoding.Columns(c.escaped), c.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, EscapeTest,
    testing::Values(
        EscapeCase{"Plain", kUtf8, "m/a-1.imap", "m/a-1.imap", 10},
        EscapeCase{"Clipboard", kUtf8, "\x1b]52;c;aGk=\x07",
                   "\\x1b]52;c;aGk=\\x07", 18},
        EscapeCase{"ClearScreen", kUtf8, "\x1b[2J", "\\x1b[2J", 7},
        EscapeCase{"LineEndsAndDelete", kUtf8, "a\r\n\x7f", "a\\x0d\\x0a\\x7f",
                   13},
        // C1 controls encoded as UTF-8, CSI and OSC.
        EscapeCase{"EncodedC1", kUtf8,
                   "\xC2\x9B"
                   "2J\xC2\x9D",
                   "\\xc2\\x9b2J\\xc2\\x9d", 18},
        // The same controls as raw bytes are no UTF-8 at all.
        EscapeCase{"RawC1", kUtf8,
                   "\x9B"
                   "2J\x9D",
                   "\\x9b2J\\x9d", 10},
        EscapeCase{"Invalid", kUtf8, "\xFF\xC0\xAF", "\\xff\\xc0\\xaf", 12},
        EscapeCase{"Surrogate", kUtf8, "\xED\xA0\x80", "\\xed\\xa0\\x80", 12},
        EscapeCase{"CutShort", kUtf8, "a\xE8\xA1", "a\\xe8\\xa1", 9},
        // é takes one column, 表 two, an emoji two.
        EscapeCase{"Characters", kUtf8,
                   "\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80\xC2\xA0",
                   "\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80\xC2\xA0", 6},
        // The table's widths where the simpler count went wrong: a rocket
        // and a hot beverage are emoji of two columns, an accent that
        // combines with the e before it takes none.
        EscapeCase{"Emoji", kUtf8, "\xF0\x9F\x9A\x80\xE2\x98\x95",
                   "\xF0\x9F\x9A\x80\xE2\x98\x95", 4},
        EscapeCase{"CombiningMark", kUtf8, "e\xCC\x81", "e\xCC\x81", 1}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Bytes, EscapeTest,
    testing::Values(
        EscapeCase{"Latin1RawC1", kLatin1,
                   "\x9B"
                   "2J\xE9",
                   "\\x9b2J\xE9", 7},
        EscapeCase{"Latin1Escape", kLatin1, "\x1b[2J", "\\x1b[2J", 7},
        // No byte above 0x7F is a character of ASCII.
        EscapeCase{"AsciiHighBytes", kAscii, "\xC3\xA9", "\\xc3\\xa9", 8},
        // テ, whose trail byte is an e, and a half-width katakana.
        EscapeCase{"CodePage932Characters", kCodePage932, "\x83\x65\xB1",
                   "\x83\x65\xB1", 3},
        // A lead byte takes no control as its trail byte.
        EscapeCase{"CodePage932LeadBeforeEscape", kCodePage932, "\x83\x1b[2J",
                   "\\x83\\x1b[2J", 11},
        EscapeCase{"CodePage932LeadAtEnd", kCodePage932, "a\x83", "a\\x83", 5},
        EscapeCase{"CodePage932Invalid", kCodePage932, "\x80\xFF", "\\x80\\xff",
                   8}),
    [](const auto& info) { return std::string(info.param.name); });

struct TailCase {
  const char* name;
  const TerminalEncoding& encoding;
  std::string text;
  std::size_t columns;
  std::size_t start;
};

void PrintTo(const TailCase& c, std::ostream* out) { *out << c.name; }

class TailStartTest : public testing::TestWithParam<TailCase> {};

TEST_P(TailStartTest, CutsBetweenCharacters) {
  const TailCase& c = GetParam();
  EXPECT_EQ(c.encoding.TailStart(c.text, c.columns), c.start);
}

INSTANTIATE_TEST_SUITE_P(
    Tails, TailStartTest,
    testing::Values(
        TailCase{"Fits", kUtf8, "abc", 3, 0},
        TailCase{"Ascii", kUtf8, "abcdef", 2, 4},
        // Two columns do not hold 表 and é: é alone is left.
        TailCase{"WideCharacterLeftOut", kUtf8, "\xE8\xA1\xA8\xC3\xA9", 2, 3},
        TailCase{"WideCharacterKept", kUtf8, "a\xE8\xA1\xA8\xC3\xA9", 3, 1},
        // The accent would be drawn over the ellipsis the cut puts before
        // the tail: it goes with the e it belongs to.
        TailCase{"CombiningMarkGoesWithItsLetter", kUtf8,
                 "ae\xCC\x81"
                 "b",
                 1, 4},
        // テテ in three columns keeps the second whole, from its lead byte.
        TailCase{"DoubleByte", kCodePage932, "\x83\x65\x83\x65", 3, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackenwold::text
