#include "app/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace brackenwold::app {
namespace {

using testing::ElementsAreArray;

struct SplitCase {
  const char* name;
  std::string_view line;
  std::vector<std::string> expected;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

bool NoLeadBytes(unsigned char) { return false; }

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsLikeTheRunTimeLibrary) {
  EXPECT_THAT(SplitCommandLine(GetParam().line, NoLeadBytes),
              ElementsAreArray(GetParam().expected));
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLineTest,
    testing::Values(
        SplitCase{"Plain", "prog a b", {"prog", "a", "b"}},
        SplitCase{"QuotedProgram",
                  "\"c:\\my tools\\brackenwold.exe\" d:\\mail",
                  {"c:\\my tools\\brackenwold.exe", "d:\\mail"}},
        // The example of the usage text: the backslash before the closing
        // quote is kept, and the quote still closes.
        SplitCase{"UsageExample",
                  "brackenwold \"c:\\program files\\webmail\\users\\\"",
                  {"brackenwold", "c:\\program files\\webmail\\users\\"}},
        SplitCase{"EmptyPairDoesNotCount",
                  "prog \"\" D:\\mail",
                  {"prog", "D:\\mail"}},
        SplitCase{"OnlyEmptyPair", "prog \"\"", {"prog"}},
        SplitCase{
            "SeveralEmptyPairs", "prog x \"\"\"\" \"\" y", {"prog", "x", "y"}},
        SplitCase{
            "QuotesInsideAnArgument", "prog a\"b c\"d", {"prog", "ab cd"}},
        SplitCase{"QuotedArgumentEndingInEmptyPair",
                  "prog \"\"\"a\"\"\"",
                  {"prog", "a"}},
        SplitCase{
            "UnterminatedQuoteRunsToTheEnd", "prog \"a b", {"prog", "a b"}},
        SplitCase{"QuotedBlankIsAnArgument",
                  "prog a \" \" b",
                  {"prog", "a", " ", "b"}},
        // A lone quote at the end reads as an empty argument, which ends
        // the reading.
        SplitCase{"LoneQuoteEndsReading", "prog a \"", {"prog", "a"}},
        SplitCase{"ControlCodesSeparate",
                  "  prog\ta\x01"
                  "b\x1f"
                  "c\r\n",
                  {"prog", "a", "b", "c"}},
        SplitCase{
            "HighBytesAreOrdinary", "prog \xe9t\xe9", {"prog", "\xe9t\xe9"}},
        SplitCase{"NulEndsTheLine", "prog a\0b c"sv, {"prog", "a"}},
        SplitCase{"EmptyLine", "", {""}}, SplitCase{"BlankLine", "   ", {""}}));

TEST(SplitCommandLineTest, CopiesDoubleByteCharactersWhole) {
  const auto lead_0x81 = [](unsigned char byte) { return byte == 0x81; };
  // The trail bytes here are a quote and a blank: as parts of a double-byte
  // character they neither toggle quoting nor separate.
  EXPECT_THAT(SplitCommandLine("prog \"\x81\"x\" \x81 y", lead_0x81),
              ElementsAreArray({"prog", "\x81\"x", "\x81 y"}));
  // A lead byte at the very end is copied alone.
  EXPECT_THAT(SplitCommandLine("prog a\x81", lead_0x81),
              ElementsAreArray({"prog", "a\x81"}));
}

TEST(RunArgumentsTest, SplitsARawLineAndDropsTheProgram) {
  const platform::CommandLine raw{"prog.exe \"\" \"d:\\mail\\\"", {}};
  EXPECT_THAT(RunArguments(raw, NoLeadBytes), ElementsAreArray({"d:\\mail\\"}));
}

TEST(RunArgumentsTest, TakesArgumentsTheShellSplitAsTheyAre) {
  const platform::CommandLine split{std::nullopt, {"a \"b\"", "c"}};
  EXPECT_THAT(RunArguments(split, NoLeadBytes),
              ElementsAreArray({"a \"b\"", "c"}));
}

}  // namespace
}  // namespace brackenwold::app
