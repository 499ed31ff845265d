#include "app/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace brackenwold::app {

void PrintTo(const Argument& argument, std::ostream* out) {
  *out << (argument.exact ? "exact " : "inexact ") << argument.text;
}

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

struct SplitCase {
  const char* name;
  std::u16string_view line;
  std::vector<std::u16string> expected;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsByTheProgramsRule) {
  EXPECT_THAT(SplitCommandLine(GetParam().line),
              ElementsAreArray(GetParam().expected));
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLineTest,
    testing::Values(
        SplitCase{"Plain", u"prog a b", {u"prog", u"a", u"b"}},
        SplitCase{"QuotedProgram",
                  u"\"c:\\my tools\\brackenwold.exe\" d:\\mail",
                  {u"c:\\my tools\\brackenwold.exe", u"d:\\mail"}},
        // The example of the usage text: the backslash before the closing
        // quote is kept, and the quote still closes.
        SplitCase{"UsageExample",
                  u"brackenwold \"c:\\program files\\webmail\\users\\\"",
                  {u"brackenwold", u"c:\\program files\\webmail\\users\\"}},
        SplitCase{"EmptyPairDoesNotCount",
                  u"prog \"\" D:\\mail",
                  {u"prog", u"D:\\mail"}},
        SplitCase{"OnlyEmptyPair", u"prog \"\"", {u"prog"}},
        SplitCase{"SeveralEmptyPairs",
                  u"prog x \"\"\"\" \"\" y",
                  {u"prog", u"x", u"y"}},
        SplitCase{
            "QuotesInsideAnArgument", u"prog a\"b c\"d", {u"prog", u"ab cd"}},
        SplitCase{"QuotedArgumentEndingInEmptyPair",
                  u"prog \"\"\"a\"\"\"",
                  {u"prog", u"a"}},
        SplitCase{
            "UnterminatedQuoteRunsToTheEnd", u"prog \"a b", {u"prog", u"a b"}},
        SplitCase{"QuotedBlankIsAnArgument",
                  u"prog a \" \" b",
                  {u"prog", u"a", u" ", u"b"}},
        // A lone quote at the end reads as an empty argument, which ends
        // the reading.
        SplitCase{"LoneQuoteEndsReading", u"prog a \"", {u"prog", u"a"}},
        SplitCase{"ControlCodesSeparate",
                  u"  prog\ta\x01"
                  u"b\x1f"
                  u"c\r\n",
                  {u"prog", u"a", u"b", u"c"}},
        // Only the quote and the units up to 32 mean anything. A full-width
        // quote neither opens nor closes, a full-width backslash or a yen
        // sign is no separator of paths to the split, and blanks above 32
        // (no-break, ideographic) are characters.
        SplitCase{"OtherUnitsAreOrdinary",
                  u"prog \u00e9t\u00e9 \uff02a b\uff02 c\uff3c\u00a5 "
                  u"x\u00a0y\u3000z",
                  {u"prog", u"\u00e9t\u00e9", u"\uff02a", u"b\uff02",
                   u"c\uff3c\u00a5", u"x\u00a0y\u3000z"}},
        // 表 and ソ end in the byte 0x5C in code page 932, a backslash,
        // which the wide line does not hold.
        SplitCase{"FarEasternCharactersAreWhole",
                  u"prog \"\u8868\" \u30bd\"x y\"",
                  {u"prog", u"\u8868", u"\u30bdx y"}},
        SplitCase{"SurrogatesAreKept",
                  u"prog \U0001F600 a\xd800 \xdc00",
                  {u"prog", u"\U0001F600", u"a\xd800", u"\xdc00"}},
        SplitCase{"NulEndsTheLine", u"prog a\0b c"sv, {u"prog", u"a"}},
        SplitCase{"EmptyLine", u"", {u""}},
        SplitCase{"BlankLine", u"   ", {u""}}));

// Spells the units below 0x100 as the bytes of the same value, as a
// single-byte code page of names would; nothing else.
std::optional<std::string> Latin1Spelling(std::u16string_view text) {
  std::string spelled;
  for (const char16_t unit : text) {
    if (unit >= 0x100) return std::nullopt;
    spelled.push_back(static_cast<char>(unit));
  }
  return spelled;
}

platform::CommandLine WideLine(std::u16string text) {
  return platform::CommandLine{
      platform::CommandLine::WideLine{std::move(text), Latin1Spelling}, {}};
}

TEST(RunArgumentsTest, SplitsTheWideLineAndDropsTheProgram) {
  EXPECT_THAT(RunArguments(WideLine(u"prog.exe \"\" \"d:\\mail\\\"")),
              ElementsAre(Argument{"d:\\mail\\", true}));
}

TEST(RunArgumentsTest, SpellsEachArgumentInTheEncodingOfNames) {
  EXPECT_THAT(RunArguments(WideLine(u"\u03a9prog.exe \u00e9t\u00e9 "
                                    u"\u03a9store a\U0001F600b\xd800 \uff3c")),
              ElementsAre(Argument{"\xe9t\xe9", true},
                          // The program itself need not be spelled; in
                          // what cannot, each character is one mark, a
                          // surrogate pair too.
                          Argument{"?store", false}, Argument{"a?b?", false},
                          Argument{"?", false}));
}

TEST(RunArgumentsTest, TakesArgumentsTheShellSplitAsTheyAre) {
  const platform::CommandLine split{std::nullopt, {"a \"b\"", "c\xe9"}};
  EXPECT_THAT(RunArguments(split),
              ElementsAre(Argument{"a \"b\"", true}, Argument{"c\xe9", true}));
}

}  // namespace
}  // namespace brackenwold::app
