// How the code pages are read: every character above ASCII shows as
// itself; in the double-byte code pages a character whose trail byte looks
// like ASCII shows whole, and a lead byte before a control or at the end is
// shown escaped along with the control.
#include "platform/win32/code_page_encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace brackenwold::platform {

using text::TerminalEncoding;

namespace {

struct CodePageCase {
  UINT code_page;
  // A character of the code page whose trail byte is ASCII.
  std::string character;
};

void PrintTo(const CodePageCase& c, std::ostream* out) { *out << c.code_page; }

// The escaped form of one byte.
std::string EscapedByte(char byte) {
  char text[5];
  std::snprintf(text, sizeof(text), "\\x%02x",
                static_cast<unsigned char>(byte));
  return text;
}

class CodePageEncodingTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageEncodingTest, EscapesControlsAndHalfCharacters) {
  const TerminalEncoding encoding = CodePageEncoding(GetParam().code_page);
  const std::string& character = GetParam().character;
  const char lead = character[0];

  EXPECT_EQ(encoding.Escaped(character + "e"), character + "e");
  EXPECT_EQ(encoding.Columns(character), 2u);
  EXPECT_EQ(encoding.Escaped(std::string(1, lead) + "\x1b[2J"),
            EscapedByte(lead) + "\\x1b[2J");
  EXPECT_EQ(encoding.Escaped("a" + std::string(1, lead)),
            "a" + EscapedByte(lead));
}

INSTANTIATE_TEST_SUITE_P(
    DoubleByte, CodePageEncodingTest,
    ::testing::Values(CodePageCase{932, "\x83\x65"},  // テ
                      CodePageCase{936, "\xB1\x41"},
                      CodePageCase{949, "\xB0\x41"},
                      CodePageCase{950, "\xA5\x5C"}),  // 功
    [](const ::testing::TestParamInfo<CodePageCase>& info) {
      return "CodePage" + std::to_string(info.param.code_page);
    });

struct SingleByteCase {
  const char* name;
  UINT code_page;
  std::string text;
  std::string escaped;
  std::size_t columns;
};

class SingleByteTest : public ::testing::TestWithParam<SingleByteCase> {};

TEST_P(SingleByteTest, ShowsCharactersAndEscapesControls) {
  const TerminalEncoding encoding = CodePageEncoding(GetParam().code_page);
  EXPECT_EQ(encoding.Escaped(GetParam().text), GetParam().escaped);
  EXPECT_EQ(encoding.Columns(GetParam().text), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, SingleByteTest,
    ::testing::Values(
        SingleByteCase{"Cafe1252", 1252, "caf\xe9", "caf\xe9", 4},
        // The euro sign stands where ISO 8859-1 has a C1 control; 0x81 is
        // the C1 control itself.
        SingleByteCase{"EuroAndC1In1252", 1252, "\x80\x81", "\x80\\x81", 5},
        SingleByteCase{"EscapeIn1252", 1252, "a\x1b[2J", "a\\x1b[2J", 8},
        SingleByteCase{"Cafe437", 437, "caf\x82", "caf\x82", 4},
        // Half-width katakana are single bytes of one column.
        SingleByteCase{"HalfWidthKatakana932", 932, "\xb1\xdd", "\xb1\xdd", 2}),
    [](const ::testing::TestParamInfo<SingleByteCase>& info) {
      return std::string(info.param.name);
    });

TEST(CodePageEncodingTest, Utf8ConsoleEscapesEncodedC1) {
  EXPECT_EQ(CodePageEncoding(CP_UTF8).Escaped("\xC3\xA9\xC2\x9B"),
            "\xC3\xA9\\xc2\\x9b");
}

// Windows says of no character how many columns a console gives it; what
// it does say, the character types of the basic plane, must agree with the
// table the console's line is counted by: a mark that does not advance the
// cursor takes no column in the table's combining blocks, and every
// ideograph takes two. (Its full-width type is no guide: it marks the
// quotation marks that double-byte code pages hold, which a console shows
// one column wide.)
TEST(CodePageEncodingTest, TheColumnTableAgreesWithTheSystemsCharacterTypes) {
  int checked_marks = 0;
  int checked_wide = 0;
  for (char32_t code_point = 0x20; code_point < 0xD800; ++code_point) {
    const wchar_t character = static_cast<wchar_t>(code_point);
    WORD type = 0;
    ASSERT_TRUE(::GetStringTypeW(CT_CTYPE3, &character, 1, &type));
    const int columns = TerminalEncoding::TableColumns(code_point);
    const bool combining_block =
        (code_point >= 0x0300 && code_point <= 0x036F) ||
        (code_point >= 0x20D0 && code_point <= 0x20FF);
    if (combining_block && (type & C3_NONSPACING) != 0) {
      ++checked_marks;
      EXPECT_EQ(columns, 0) << std::hex << "U+" << unsigned{code_point};
    }
    if ((type & C3_IDEOGRAPH) != 0 && (type & C3_NONSPACING) == 0) {
      ++checked_wide;
      EXPECT_EQ(columns, 2) << std::hex << "U+" << unsigned{code_point};
    }
  }
  // The system knew the types at all.
  EXPECT_GT(checked_marks, 0);
  EXPECT_GT(checked_wide, 0);
}

}  // namespace
}  // namespace brackenwold::platform
