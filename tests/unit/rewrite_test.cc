#include "walk/rewrite.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace brackenwold::walk {
namespace {

struct RewriteCase {
  const char* path;
  char digit_before;
  const char* expected;  // nullptr: the path is left alone.
  char digit_after;
};

void PrintTo(const RewriteCase& c, std::ostream* out) {
  *out << '"' << c.path << "\" from " << c.digit_before;
}

class RewritePathTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(RewritePathTest, RewritesNameAndAdvancesDigit) {
  const RewriteCase& c = GetParam();
  const std::optional<Rewrite> result =
      RewritePath(c.path, c.digit_before, '/');
  if (c.expected == nullptr) {
    EXPECT_FALSE(result.has_value()) << result->NewName;
    return;
  }
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->NewName, c.expected);
  EXPECT_EQ(result->NextDigit, c.digit_after);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, RewritePathTest,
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
        RewriteCase{"/m/e.dir/abc.tmp", '0', nullptr, '0'}));

INSTANTIATE_TEST_SUITE_P(
    Qualification, RewritePathTest,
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
                    RewriteCase{"", '0', nullptr, '0'}));

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, RewritePathTest,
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
                    "/m/\xc3\xa9t\xc3\xa9.imap", '0'}));

TEST(RewritePathTest, StopsAtTheGivenSeparatorOnly) {
  const std::optional<Rewrite> windows =
      RewritePath("D:\\m\\e.dir\\abe.tmp", '0', '\\');
  ASSERT_TRUE(windows.has_value());
  EXPECT_EQ(windows->NewName, "D:\\m\\e.dir\\ab0.tmp");
  // A slash is an ordinary byte when the separator is a backslash.
  const std::optional<Rewrite> slash = RewritePath("e/e.tmp", '0', '\\');
  ASSERT_TRUE(slash.has_value());
  EXPECT_EQ(slash->NewName, "1/0.tmp");
}

TEST(RewritePathTest, CounterRunsOnAcrossFiles) {
  char digit = '8';
  std::optional<Rewrite> first = RewritePath("/a/ee.tmp", digit, '/');
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->NewName, "/a/98.tmp");
  digit = first->NextDigit;
  std::optional<Rewrite> second = RewritePath("/a/Ex.imap", digit, '/');
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->NewName, "/a/0x.imap");
  EXPECT_EQ(second->NextDigit, '1');
}

}  // namespace
}  // namespace brackenwold::walk
