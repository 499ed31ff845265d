#include "walk/rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace brackenwold::walk {
namespace {

using text::LeadBytes;

// The lead bytes of the Windows double-byte code pages, as the system lists
// them for each.
struct CodePage {
  const char* name;
  LeadBytes lead_bytes;
  // A lead byte of the code page that starts common characters.
  char lead;
};

const CodePage kCodePages[] = {
    {"CodePage932", LeadBytes({{0x81, 0x9F}, {0xE0, 0xFC}}), '\x83'},
    {"CodePage936", LeadBytes({{0x81, 0xFE}}), '\x81'},
    {"CodePage949", LeadBytes({{0x81, 0xFE}}), '\xB0'},
    {"CodePage950", LeadBytes({{0x81, 0xFE}}), '\xA5'},
};

void PrintTo(const CodePage& c, std::ostream* out) { *out << c.name; }

struct RewriteCase {
  const char* path;
  char digit_before;
  const char* expected;  // nullptr: the path is left alone.
  char digit_after;
};

void PrintTo(const RewriteCase& c, std::ostream* out) {
  *out << '"' << c.path << "\" from " << c.digit_before;
}

// Paths of single bytes, read with no lead bytes and with those of code
// page 932, whose reading of ASCII is the same.
class RewritePathTest
    : public testing::TestWithParam<std::tuple<RewriteCase, LeadBytes>> {};

TEST_P(RewritePathTest, RewritesNameAndAdvancesDigit) {
  const auto& [c, lead_bytes] = GetParam();
  const std::optional<Rewrite> result =
      RewritePath(c.path, c.digit_before, '/', lead_bytes);
  if (c.expected == nullptr) {
    EXPECT_FALSE(result.has_value()) << result->new_path;
    return;
  }
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->new_path, c.expected);
  EXPECT_EQ(result->next_digit, c.digit_after);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, RewritePathTest,
    testing::Combine(
        testing::Values(
            RewriteCase{"/m/dom/user/4e12-7.imap", '0', "/m/dom/user/4012.imap",
                        '1'},
            // The right-hand e gets 9, then the counter wraps for the E.
            RewriteCase{"/m/x/Ee.tmp", '9', "/m/x/09.tmp", '1'},
            // The leftmost hyphen decides what is left.
            RewriteCase{"/m/a-b-c.imap", '4', "/m/a.imap", '4'},
            // The e takes a digit before the cut removes it.
            RewriteCase{"/m/ab-ce.imap", '2', "/m/ab.imap", '3'},
            // The fifth byte from the end of a .tmp name is not a dot.
            RewriteCase{"/m/a-b.tmp", '0', nullptr, '0'},
            RewriteCase{"/m/x-y.imap", '7', "/m/x.imap", '7'},
            RewriteCase{"/m/e.dir/abc.tmp", '0', nullptr, '0'},
            // Only the name counts: an e or a hyphen in a folder changes
            // nothing.
            RewriteCase{"/m-e/ab.imap", '0', nullptr, '0'}),
        testing::Values(LeadBytes(), kCodePages[0].lead_bytes)));

INSTANTIATE_TEST_SUITE_P(
    Qualification, RewritePathTest,
    testing::Combine(
        testing::Values(RewriteCase{"/m/data.IMAP", '0', nullptr, '0'},
                        RewriteCase{"/m/e.TMP", '0', nullptr, '0'},
                        RewriteCase{"/m/calendar.tmp", '0', nullptr, '0'},
                        RewriteCase{"/m/mycalendar.tmp", '0', nullptr, '0'},
                        RewriteCase{"/m/note.txt", '0', nullptr, '0'},
                        // No dot is needed before the suffix.
                        RewriteCase{"/m/extmp", '0', "/m/0xtmp", '1'},
                        RewriteCase{"/m/eimap", '5', "/m/5imap", '6'},
                        RewriteCase{"/m/xcalendar.tmpe", '0', nullptr, '0'},
                        RewriteCase{"tmp", '0', nullptr, '0'},
                        RewriteCase{"mp", '0', nullptr, '0'},
                        RewriteCase{"", '0', nullptr, '0'}),
        testing::Values(LeadBytes(), kCodePages[0].lead_bytes)));

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, RewritePathTest,
    testing::Combine(
        testing::Values(
            // Eleven letters, scanned from the right: digits 0 to 9, then 0
            // again.
            RewriteCase{"/eeeeeeeeeee.tmp", '0', "/09876543210.tmp", '1'},
            // No separator: the scan runs to the first byte.
            RewriteCase{"ee-x.imap", '3', "43.imap", '5'},
            // A hyphen inside the last five bytes cuts nothing but counts.
            RewriteCase{"/m/ab.-imap", '0', nullptr, '0'},
            RewriteCase{"/m/ab-.imap", '0', "/m/ab.imap", '0'},
            RewriteCase{"/x/-.imap", '0', "/x/.imap", '0'},
            RewriteCase{"/x/a.-tmp", '0', "/x/a.-tmp", '0'},
            // Fewer than five bytes never cut.
            RewriteCase{"-tmp", '0', nullptr, '0'},
            // A qualified name without e, E or a counted hyphen stays.
            RewriteCase{"/m/12345.imap", '0', nullptr, '0'},
            RewriteCase{"/m/a-b.tmp", '0', nullptr, '0'},
            // Only the last component is scanned.
            RewriteCase{"/e-e/E/ab-c.imap", '0', "/e-e/E/ab.imap", '0'},
            // Bytes outside ASCII pass through untouched.
            RewriteCase{"/m/\xc3\xa9t\xc3\xa9-1.imap", '0',
                        "/m/\xc3\xa9t\xc3\xa9.imap", '0'}),
        testing::Values(LeadBytes(), kCodePages[0].lead_bytes)));

TEST(RewritePathTest, StopsAtTheGivenSeparatorOnly) {
  const std::optional<Rewrite> windows =
      RewritePath("D:\\m\\e.dir\\abe.tmp", '0', '\\', LeadBytes());
  ASSERT_TRUE(windows.has_value());
  EXPECT_EQ(windows->new_path, "D:\\m\\e.dir\\ab0.tmp");
  // A slash is an ordinary byte when the separator is a backslash.
  const std::optional<Rewrite> slash =
      RewritePath("e/e.tmp", '0', '\\', LeadBytes());
  ASSERT_TRUE(slash.has_value());
  EXPECT_EQ(slash->new_path, "1/0.tmp");
}

TEST(RewritePathTest, CounterRunsOnAcrossFiles) {
  char digit = '8';
  std::optional<Rewrite> first =
      RewritePath("/a/ee.tmp", digit, '/', LeadBytes());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->new_path, "/a/98.tmp");
  digit = first->next_digit;
  std::optional<Rewrite> second =
      RewritePath("/a/Ex.imap", digit, '/', LeadBytes());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->new_path, "/a/0x.imap");
  EXPECT_EQ(second->next_digit, '1');
}

// Whether a file's name alone says it is left alone must agree with the
// rewrite of its whole path, in every folder: every short name made of the
// bytes the rules look at, with each tail that qualifies or nearly does,
// below folders whose names end in those bytes too.
TEST(NameNeverChangesTest, AgreesWithTheRewriteOfTheWholePath) {
  constexpr std::string_view kBytes = "eE-.tmpia";
  std::vector<std::string> cores = {""};
  for (std::size_t start = 0, length = 1; length <= 4; ++length) {
    const std::size_t end = cores.size();
    for (std::size_t i = start; i < end; ++i) {
      for (const char byte : kBytes) cores.push_back(cores[i] + byte);
    }
    start = end;
  }
  // The long tails put the bytes that matter past the first eight bytes of
  // a name, and past the last whole eight.
  const char* const kTails[] = {"",
                                "p",
                                "tmp",
                                "imap",
                                ".tmp",
                                ".imap",
                                "ar.tmp",
                                "calendar.tmp",
                                "x.TMP",
                                "-x.imap",
                                "0123456789ab.imap",
                                "0123456789E.tmp",
                                "0123456789-x.imap",
                                "0123456789abcd-tmp"};
  const char* const kFolders[] = {"r",   "r/calend", "r/x.", "r/e-",
                                  "r/t", "r/i",      "/"};
  std::size_t left_alone = 0;
  std::size_t changed = 0;
  for (const std::string& core : cores) {
    for (const char* tail : kTails) {
      const std::string name = core + tail;
      if (name.empty()) continue;
      const bool never = NameNeverChanges(name);
      ++(never ? left_alone : changed);
      for (const std::string folder : kFolders) {
        const std::string path =
            folder.ends_with('/') ? folder + name : folder + "/" + name;
        ASSERT_EQ(never, !RewritePath(path, '0', '/', LeadBytes()).has_value())
            << path;
      }
    }
  }
  // Both answers came up many times, so neither side was left untried.
  EXPECT_GT(left_alone, 1000u);
  EXPECT_GT(changed, 1000u);
}

// A path with double-byte characters in it: "L" in `path` and `expected`
// stands for the code page's lead byte, and the byte after it is its trail
// byte, which no rule may match.
struct DoubleByteCase {
  const char* name;
  const char* path;
  char separator;
  const char* expected;  // nullptr: the path is left alone.
};

void PrintTo(const DoubleByteCase& c, std::ostream* out) { *out << c.name; }

std::string WithLead(std::string text, char lead) {
  std::replace(text.begin(), text.end(), 'L', lead);
  return text;
}

class DoubleByteRewriteTest
    : public testing::TestWithParam<std::tuple<CodePage, DoubleByteCase>> {};

TEST_P(DoubleByteRewriteTest, TrailBytesMatchNoRule) {
  const auto& [code_page, c] = GetParam();
  const std::string path = WithLead(c.path, code_page.lead);
  const std::optional<Rewrite> result =
      RewritePath(path, '0', c.separator, code_page.lead_bytes);
  if (c.expected == nullptr) {
    EXPECT_FALSE(result.has_value()) << result->new_path;
    return;
  }
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->new_path, WithLead(c.expected, code_page.lead));
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, DoubleByteRewriteTest,
    testing::Combine(
        testing::ValuesIn(kCodePages),
        testing::Values(
            DoubleByteCase{"TrailE",
                           "m/Le"
                           "e.tmp",
                           '/',
                           "m/Le"
                           "0.tmp"},
            DoubleByteCase{"TrailCapitalE", "m/LEx.imap", '/', nullptr},
            // A lead byte after a lead byte is that character's trail.
            DoubleByteCase{"TrailIsALeadByte", "m/LLe.tmp", '/', "m/LL0.tmp"},
            // The name starts after the last separator of its own, so the
            // e before the trail backslash is in it.
            DoubleByteCase{"TrailSeparator", "j\\eL\\x.tmp", '\\',
                           "j\\0L\\x.tmp"},
            DoubleByteCase{"TrailSuffixTmp", "m/eLtmp", '/', nullptr},
            DoubleByteCase{"TrailSuffixImap", "m/eLimap", '/', nullptr},
            // "calendar.tmp" whose c is a trail byte is not the excluded
            // name; it ends in "tmp" and is repaired.
            DoubleByteCase{"TrailExcludedSuffix", "m/eLcalendar.tmp", '/',
                           "m/1Lcal0ndar.tmp"},
            DoubleByteCase{"TrailHyphen", "m/aL-b.imap", '/', nullptr},
            DoubleByteCase{"TrailDot", "m/a-bL.imap", '/', nullptr},
            // A cut keeps the whole character before the extension.
            DoubleByteCase{"CutAfterCharacter", "m/La-L1.imap", '/',
                           "m/La.imap"},
            // A lead byte at the very end is a character of its own.
            DoubleByteCase{"LeadAtEnd", "m/e.tmpL", '/', nullptr})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace brackenwold::walk
