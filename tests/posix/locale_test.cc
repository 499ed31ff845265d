// Names in the locales of Linux whose double-byte characters may end in an
// ASCII byte (Shift_JIS, GBK, Big5, UHC), and in those where they cannot.
// The locales are generated into the build tree by the test command that
// LOCPATH names; glibc builds them from its own charmaps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/locale_encoding.h"
#include "platform/process.h"
#include "posix/program_runner.h"
#include "posix/temp_tree.h"

namespace brackenwold {
namespace {

using testing_support::BrackenwoldPath;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;
using text::LeadBytes;

// Sets the process's locale for the test and puts the one before back.
class LocaleTest : public testing::Test {
 protected:
  void UseLocale(const std::string& name) {
    ASSERT_NE(std::getenv("LOCPATH"), nullptr)
        << "run through ctest, whose setup generates the locales";
    ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr) << name;
  }

  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

struct LeadBytesCase {
  const char* locale;
  // The lead bytes glibc's charmap has, within those Windows lists for the
  // matching code page.
  LeadBytes lead_bytes;
  LeadBytes code_page;
};

void PrintTo(const LeadBytesCase& c, std::ostream* out) { *out << c.locale; }

class LeadBytesTest : public LocaleTest,
                      public testing::WithParamInterface<LeadBytesCase> {};

TEST_P(LeadBytesTest, AreTheBytesThatLeadACharacterOfTheLocale) {
  UseLocale(GetParam().locale);
  const LeadBytes lead_bytes = platform::NameLeadBytes();
  EXPECT_EQ(lead_bytes, GetParam().lead_bytes);
  for (unsigned byte = 0; byte <= 0xFF; ++byte) {
    if (lead_bytes(static_cast<unsigned char>(byte))) {
      EXPECT_TRUE(GetParam().code_page(static_cast<unsigned char>(byte)))
          << "0x" << std::hex << byte << " leads no character of the code page";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LeadBytesTest,
    testing::Values(
        // glibc's Shift_JIS leaves out the rows Windows adds at 0xEB to
        // 0xFC.
        LeadBytesCase{"ja_JP.SJIS", LeadBytes({{0x81, 0x9F}, {0xE0, 0xEA}}),
                      LeadBytes({{0x81, 0x9F}, {0xE0, 0xFC}})},
        LeadBytesCase{"zh_CN.GBK", LeadBytes({{0x81, 0xFE}}),
                      LeadBytes({{0x81, 0xFE}})},
        LeadBytesCase{"ko_KR.CP949", LeadBytes({{0x81, 0xC8}, {0xCA, 0xFD}}),
                      LeadBytes({{0x81, 0xFE}})},
        LeadBytesCase{"zh_TW.BIG5", LeadBytes({{0xA1, 0xF9}}),
                      LeadBytes({{0x81, 0xFE}})},
        // Every byte of a longer character is above 0x7F in these.
        LeadBytesCase{"ja_JP.EUC-JP", LeadBytes(), LeadBytes()},
        LeadBytesCase{"C.UTF-8", LeadBytes(), LeadBytes()},
        LeadBytesCase{"C", LeadBytes(), LeadBytes()}),
    [](const auto& info) {
      std::string name = info.param.locale;
      std::erase_if(name, [](char c) { return c == '.' || c == '-'; });
      return name;
    });

struct TerminalCase {
  const char* locale;
  std::string text;
  std::string escaped;
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.locale; }

class LocaleTerminalTest : public LocaleTest,
                           public testing::WithParamInterface<TerminalCase> {};

TEST_P(LocaleTerminalTest, EscapesWhatTheLocaleDoesNotShow) {
  UseLocale(GetParam().locale);
  EXPECT_EQ(platform::LocaleTerminalEncoding().Escaped(GetParam().text),
            GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleTerminalTest,
    testing::Values(
        // テ whole, and a lead byte that would take an escape as its trail.
        TerminalCase{"ja_JP.SJIS", "\x83\x65\x83\x1b[2J",
                     "\x83\x65\\x83\\x1b[2J"},
        TerminalCase{"zh_TW.BIG5", "\xA5\x5C\x80", "\xA5\x5C\\x80"},
        TerminalCase{"C.UTF-8", "\xC3\xA9\xC2\x9B\x9B",
                     "\xC3\xA9\\xc2\\x9b\\x9b"},
        TerminalCase{"C", "\xC3\xA9\x1b", "\\xc3\\xa9\\x1b"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The columns of UTF-8 text are the locale's own: a rocket and a cup of
// coffee are emoji, two columns wide; an accent combines with the letter
// before it; a character the locale does not know prints nowhere, and is
// escaped.
struct LocaleColumnsCase {
  const char* name;
  std::string text;
  std::string escaped;
  std::size_t columns;
};

void PrintTo(const LocaleColumnsCase& c, std::ostream* out) { *out << c.name; }

class LocaleColumnsTest
    : public LocaleTest,
      public testing::WithParamInterface<LocaleColumnsCase> {};

TEST_P(LocaleColumnsTest, AreTheLocalesWidths) {
  UseLocale("C.UTF-8");
  const text::TerminalEncoding encoding = platform::LocaleTerminalEncoding();
  EXPECT_EQ(encoding.Escaped(GetParam().text), GetParam().escaped);
  EXPECT_EQ(encoding.Columns(GetParam().text), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, LocaleColumnsTest,
    testing::Values(
        LocaleColumnsCase{"Rocket", "a\xF0\x9F\x9A\x80", "a\xF0\x9F\x9A\x80",
                          3},
        LocaleColumnsCase{"HotBeverage", "\xE2\x98\x95.tmp", "\xE2\x98\x95.tmp",
                          6},
        LocaleColumnsCase{"CombiningAcute", "e\xCC\x81", "e\xCC\x81", 1},
        LocaleColumnsCase{"Ideographs", "\xE8\xA1\xA8\xE4\xB8\xAD",
                          "\xE8\xA1\xA8\xE4\xB8\xAD", 4},
        LocaleColumnsCase{"Unassigned", "x\xCD\xB8", "x\\xcd\\xb8", 9}),
    [](const auto& info) { return std::string(info.param.name); });

// テ is 0x83 0x65 in Shift_JIS: its second byte is an e, which the repair
// must not take for one. A run that did would rename テe.tmp to garbage,
// and every later run would print a rename again.
TEST_F(LocaleTest, ARunInShiftJisLeavesTrailBytesAlone) {
  TempTree tree;
  tree.AddFile(
      "mail/\x83\x65"
      "e.tmp");
  ProgramOptions options;
  options.working_directory = tree.root();
  options.environment = {"LC_ALL=ja_JP.SJIS"};

  const ProgramRun first = RunProgram(BrackenwoldPath(), {"mail"}, options);
  const ProgramRun second = RunProgram(BrackenwoldPath(), {"mail"}, options);

  EXPECT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.output,
            "mail/\x83\x65"
            "e.tmp => mail/\x83\x65"
            "0.tmp\r\n");
  EXPECT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(tree.Snapshot("mail").count("\x83\x65"
                                        "0.tmp"),
            1u);

  // The undo reads the journal by the same characters.
  tree.AddFile("journal", first.output);
  const ProgramRun undo =
      RunProgram(BrackenwoldPath(), {"--undo", "journal"}, options);
  EXPECT_EQ(undo.status, 0) << undo.errors;
  EXPECT_EQ(undo.output,
            "mail/\x83\x65"
            "0.tmp => mail/\x83\x65"
            "e.tmp\r\n");
  EXPECT_EQ(tree.Snapshot("mail").count("\x83\x65"
                                        "e.tmp"),
            1u);
}

}  // namespace
}  // namespace brackenwold
