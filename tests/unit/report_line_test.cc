#include "walk/report_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "walk/rewrite.h"

namespace brackenwold::walk {

// Found by argument-dependent lookup, so beside the type.
void PrintTo(const ReportPaths& paths, std::ostream* out) {
  *out << "{" << testing::PrintToString(std::string(paths.old_path)) << ", "
       << testing::PrintToString(std::string(paths.new_path)) << "}";
}

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A name of random bytes, a separator never among them, that the repair
// changes: " => ", CR, LF and every other byte may stand anywhere in it.
std::string RandomName(std::mt19937& random) {
  static const std::string kTails[] = {"e.tmp", "-x.imap", "E.imap", "ee-tmp",
                                       "tmp"};
  std::string name;
  const int length = std::uniform_int_distribution<int>(0, 12)(random);
  for (int i = 0; i < length; ++i) {
    if (std::uniform_int_distribution<int>(0, 7)(random) == 0) {
      name += kReportArrow;
      continue;
    }
    char byte;
    do {
      byte =
          static_cast<char>(std::uniform_int_distribution<int>(1, 255)(random));
    } while (byte == '/');
    name += byte;
  }
  const std::size_t tail = std::uniform_int_distribution<std::size_t>(
      0, std::size(kTails) - 1)(random);
  return name + kTails[tail];
}

// Whatever the names hold, the line a run prints splits back into its two
// paths one way only, whether names are read byte by byte or by the
// characters of a double-byte code page (932), whose second bytes may look
// like an "e", a dot or a blank of the arrow.
TEST(ReportLineTest, RoundTripsNamesOfAnyBytes) {
  const text::LeadBytes code_page_932({{0x81, 0x9F}, {0xE0, 0xFC}});
  for (const text::LeadBytes& lead_bytes : {text::LeadBytes(), code_page_932}) {
    std::mt19937 random(20261215);
    int lines = 0;
    std::string line;
    for (int i = 0; i < 20000; ++i) {
      const std::string folder =
          i % 3 == 0 ? "" : (i % 3 == 1 ? "m/" : "a => b/e => 0.tmp/");
      const std::string old_path = folder + RandomName(random);
      const char digit = static_cast<char>('0' + i % 10);
      const std::optional<Rewrite> rewrite =
          RewritePath(old_path, digit, '/', lead_bytes);
      if (!rewrite) continue;
      ++lines;
      FormatReportLine(old_path, rewrite->new_path, &line);
      ASSERT_EQ(line, old_path + " => " + rewrite->new_path + "\r\n");
      line.resize(line.size() - kReportLineEnd.size());
      ASSERT_THAT(ReportLineSplits(line, '/', lead_bytes),
                  ElementsAre(ReportPaths{old_path, rewrite->new_path}))
          << testing::PrintToString(line);
    }
    EXPECT_GT(lines, 10000);
  }
}

// Every split the repair relation allows, found the slow way: at each
// " => " in turn.
std::vector<ReportPaths> SplitsAtEveryArrow(std::string_view line,
                                            const text::LeadBytes& lead_bytes) {
  std::vector<ReportPaths> splits;
  for (std::size_t arrow = line.find(kReportArrow);
       arrow != std::string_view::npos;
       arrow = line.find(kReportArrow, arrow + 1)) {
    const std::string_view old_path = line.substr(0, arrow);
    const std::string_view new_path = line.substr(arrow + kReportArrow.size());
    for (char digit = '0'; digit <= '9'; ++digit) {
      const std::optional<Rewrite> rewrite =
          RewritePath(old_path, digit, '/', lead_bytes);
      if (rewrite && rewrite->new_path == new_path) {
        splits.push_back({old_path, new_path});
        break;
      }
    }
  }
  return splits;
}

// Lines made of the pieces the split turns on, so that arrows, hyphens,
// letters, dots and separators meet in every order: the places the split
// looks at are the only ones any line can split at.
TEST(ReportLineTest, FindsEverySplitAnyArrowAllows) {
  static const std::string kPieces[] = {
      " => ", "e", "E",    "-",     ".",       "/",     "tmp", "imap", "a",
      "0",    "1", "\x81", "\x81/", "-1.imap", "e.tmp", "m/",  "\r\n"};
  const text::LeadBytes code_page_932({{0x81, 0x9F}, {0xE0, 0xFC}});
  std::mt19937 random(20240611);
  int split = 0;
  for (const text::LeadBytes& lead_bytes : {text::LeadBytes(), code_page_932}) {
    for (int i = 0; i < 200000; ++i) {
      std::string line;
      const int pieces = std::uniform_int_distribution<int>(1, 10)(random);
      for (int p = 0; p < pieces; ++p) {
        line += kPieces[std::uniform_int_distribution<std::size_t>(
            0, std::size(kPieces) - 1)(random)];
      }
      // Half the lines are a path and its repair, some of them cut, with
      // more around them.
      if (i % 2 == 0) {
        const std::string old_path = line + (i % 4 == 0 ? "e.tmp" : "-1.imap");
        if (std::optional<Rewrite> rewrite =
                RewritePath(old_path, '3', '/', lead_bytes)) {
          line = old_path + " => " + rewrite->new_path;
        }
      }
      const std::vector<ReportPaths> expected =
          SplitsAtEveryArrow(line, lead_bytes);
      split += !expected.empty();
      ASSERT_EQ(ReportLineSplits(line, '/', lead_bytes), expected)
          << testing::PrintToString(line);
    }
  }
  EXPECT_GT(split, 50000);
}

struct SplitCase {
  const char* name;
  const char* line;
  // The old path of the one split, or null where none works.
  const char* old_path;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class ReportLineSplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(ReportLineSplitTest, SplitsWhereTheRepairRelationHolds) {
  const std::string_view line = GetParam().line;
  const std::vector<ReportPaths> splits =
      ReportLineSplits(line, '/', text::LeadBytes());
  if (GetParam().old_path == nullptr) {
    EXPECT_THAT(splits, IsEmpty());
    return;
  }
  const std::string_view old_path = GetParam().old_path;
  EXPECT_THAT(splits, ElementsAre(ReportPaths{
                          old_path, line.substr(old_path.size() + 4)}));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReportLineSplitTest,
    testing::Values(SplitCase{"Plain", "m/e.tmp => m/0.tmp", "m/e.tmp"},
                    SplitCase{"ArrowInTheName",
                              "m/x => ye.tmp => m/x => y0.tmp",
                              "m/x => ye.tmp"},
                    SplitCase{"ArrowInTheFolder",
                              "a => b/e.tmp => a => b/3.tmp", "a => b/e.tmp"},
                    SplitCase{"Unchanged", "x.-tmp => x.-tmp", "x.-tmp"},
                    SplitCase{"OtherFolder", "m/e.tmp => n/0.tmp", nullptr},
                    SplitCase{"NotTheRepair", "m/secrEt => m/secret", nullptr},
                    SplitCase{"NotQualifying", "m/e.txt => m/0.txt", nullptr},
                    SplitCase{"NoArrow", "m/e.tmp", nullptr},
                    SplitCase{"TwoArrowsNoSplit",
                              "m/e.tmp => m/0.tmp => m/0.tmp", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackenwold::walk
