#include "files/journal_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace brackenwold::files {
namespace {

using platform::Result;

constexpr JournalRefusalCodes kCodes{1, 2, 3};

// A journal whose system says `facts` of it and hands out `content` at most
// `chunk` bytes at a time.
class ScriptedJournalFile final : public OpenJournalFile {
 public:
  ScriptedJournalFile(Facts facts, std::string content, std::size_t chunk)
      : facts_(facts), content_(std::move(content)), chunk_(chunk) {}

  Result<Facts> Examine() override { return facts_; }
  Result<std::size_t> ReadNext(char* buffer, std::size_t count) override {
    ++reads_;
    const std::size_t taken =
        std::min({count, chunk_, content_.size() - offset_});
    std::copy_n(content_.data() + offset_, taken, buffer);
    offset_ += taken;
    return taken;
  }
  int reads() const { return reads_; }

 private:
  Facts facts_;
  std::string content_;
  std::size_t chunk_;
  std::size_t offset_ = 0;
  int reads_ = 0;
};

struct ReadCase {
  const char* name;
  OpenJournalFile::Facts facts;
  std::string content;
  std::uint64_t memory;
  // The content read, or the code and reason it is refused with.
  std::string expected;
  int expected_code;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadJournalTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadJournalTest, ReadsWhatTheRulesAllowAndSaysWhyNot) {
  const ReadCase& c = GetParam();
  // Two bytes at a time: the reader must go on until the size is read.
  ScriptedJournalFile file(c.facts, c.content, 2);
  Result<std::string> read = ReadJournal(file, c.memory, kCodes);
  if (c.expected_code == 0) {
    ASSERT_TRUE(read.ok()) << read.error().reason;
    EXPECT_EQ(read.value(), c.expected);
  } else {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, c.expected_code);
    EXPECT_EQ(read.error().reason, c.expected);
    // A refused file is never read.
    EXPECT_EQ(file.reads(), 0);
  }
}

constexpr std::uint64_t kPlenty = 1 << 20;
constexpr std::uint64_t kBeyondAnyString =
    std::numeric_limits<std::uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Files, ReadJournalTest,
    testing::Values(
        ReadCase{"Whole", {true, 5, false}, "abcde", kPlenty, "abcde", 0},
        ReadCase{"Empty", {true, 0, false}, "", kPlenty, "", 0},
        // What was appended after it was examined is not read.
        ReadCase{"Grown", {true, 3, false}, "abcdef", kPlenty, "abc", 0},
        ReadCase{"Shrunk", {true, 6, false}, "abc", kPlenty, "abc", 0},
        ReadCase{"NotRegular",
                 {false, 0, false},
                 "",
                 kPlenty,
                 "it is not a regular file",
                 1},
        ReadCase{"LargerThanMemory",
                 {true, 5, false},
                 "abcde",
                 4,
                 "it is larger than the memory there is to read it in",
                 2},
        ReadCase{"LargerThanAnyString",
                 {true, kBeyondAnyString, false},
                 "",
                 kBeyondAnyString,
                 "it is larger than the memory there is to read it in",
                 2},
        ReadCase{"Holed",
                 {true, 5, true},
                 "abcde",
                 kPlenty,
                 "it has holes, which read as NUL bytes",
                 3}),
    [](const testing::TestParamInfo<ReadCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace brackenwold::files
