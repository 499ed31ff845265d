// Standard output failing in the middle of a run: the run ends at once with
// the failure report and status 1, the last line that reached the output is
// the last rename made, and nothing after it is renamed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"
#include "support/expected_texts.h"

namespace brackenwold {
namespace {

using testing_support::BrackenwoldPath;
using testing_support::ExpectedFailureReport;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;
using testing_support::WithoutCodeAddress;

// Files whose report lines all have the same length, in walk order.
class OutputFaultTest : public testing::Test {
 protected:
  void AddFiles(int count) {
    for (int i = 0; i < count; ++i) {
      tree_.AddFile("m/" + OldName(i));
    }
    count_ = count;
  }

  static std::string OldName(int i) { return Numbered(i) + "e.tmp"; }
  static std::string NewName(int i) {
    return Numbered(i) + std::to_string(i % 10) + ".tmp";
  }

  std::string Line(int i) const {
    return tree_.Path("m/" + OldName(i)) + " => " +
           tree_.Path("m/" + NewName(i)) + "\r\n";
  }

  ProgramRun Run(ProgramOptions options) {
    options.environment.push_back("LC_ALL=C");
    return RunProgram(BrackenwoldPath(), {tree_.Path("m")}, options);
  }

  // The number of files renamed, after checking that they are the first
  // ones in walk order, each with its content: no file after the first one
  // left alone was touched.
  std::size_t RenamedPrefix() const {
    const std::map<std::string, std::string> snapshot = tree_.Snapshot("m");
    int renamed = 0;
    while (renamed < count_ && snapshot.contains(NewName(renamed))) ++renamed;
    for (int i = 0; i < count_; ++i) {
      const std::string name = i < renamed ? NewName(i) : OldName(i);
      const auto it = snapshot.find(name);
      EXPECT_TRUE(it != snapshot.end() && it->second == "m/" + OldName(i))
          << name << (i < renamed ? " after the renamed ones" : "");
    }
    EXPECT_EQ(snapshot.size(), static_cast<std::size_t>(count_));
    return renamed;
  }

 private:
  static std::string Numbered(int i) {
    char name[16];
    std::snprintf(name, sizeof(name), "f%03d", i);
    return name;
  }

 protected:
  TempTree tree_;
  int count_ = 0;
};

struct SizeLimitCase {
  const char* name;
  int whole_lines;
  // How much of the next line still fits.
  std::size_t bytes_of_next_line;
};

void PrintTo(const SizeLimitCase& limit, std::ostream* out) {
  *out << limit.name;
}

class OutputSizeLimitTest : public OutputFaultTest,
                            public testing::WithParamInterface<SizeLimitCase> {
};

TEST_P(OutputSizeLimitTest, StopsAtTheFirstLineThatDoesNotFit) {
  const SizeLimitCase& limit = GetParam();
  AddFiles(200);
  std::string written;
  for (int i = 0; i < limit.whole_lines; ++i) written += Line(i);
  written += Line(limit.whole_lines).substr(0, limit.bytes_of_next_line);
  ProgramOptions options;
  options.output_file = tree_.Path("out.txt");
  options.file_size_limit = written.size();

  const ProgramRun run = Run(options);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutCodeAddress(run.errors),
            ExpectedFailureReport("EInOutError",
                                  testing_support::kFileTooLargeMessage));
  EXPECT_EQ(tree_.Snapshot().at("out.txt"), written);
  EXPECT_EQ(RenamedPrefix(), static_cast<std::size_t>(limit.whole_lines));
}

// Cuts after consecutive lines, at a line end and inside a line, so that a
// run that held back a line or two while renaming ahead is caught whatever
// the lines' length.
INSTANTIATE_TEST_SUITE_P(Limits, OutputSizeLimitTest,
                         testing::Values(SizeLimitCase{"InsideTheFirstLine", 0,
                                                       12},
                                         SizeLimitCase{"After55Lines", 55, 0},
                                         SizeLimitCase{"InsideLine56", 55, 30},
                                         SizeLimitCase{"After56Lines", 56, 0},
                                         SizeLimitCase{"InsideLine57", 56, 30},
                                         SizeLimitCase{"After57Lines", 57, 0},
                                         SizeLimitCase{"InsideLine58", 57, 30}),
                         [](const auto& info) { return info.param.name; });

TEST_F(OutputFaultTest, ReaderThatGoesAwayEndsTheRunAfterItsLines) {
  AddFiles(400);
  const std::size_t lines_read = 50;
  ProgramOptions options;
  options.close_output_after_lines = lines_read;

  const ProgramRun run = Run(options);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutCodeAddress(run.errors),
            ExpectedFailureReport("EInOutError",
                                  testing_support::kBrokenPipeMessage));
  // The reader saw the first lines in order, at least as many as it waited
  // for; each line it saw, even in part, had been written whole.
  const std::size_t line_size = Line(0).size();
  ASSERT_GE(run.output.size(), lines_read * line_size);
  std::string expected;
  while (expected.size() < run.output.size()) {
    expected += Line(static_cast<int>(expected.size() / line_size));
  }
  EXPECT_TRUE(expected.starts_with(run.output));
  // Behind them at most one pipe's worth lies unread, and the kernel sizes
  // the pipe in whole pages, which are not 4 KiB everywhere. Renames go
  // exactly as far as the lines written.
  const std::size_t pipe_size = run.output_pipe_size;
  ASSERT_GT(pipe_size, 0u);
  const std::size_t renamed = RenamedPrefix();
  EXPECT_GE(renamed, (run.output.size() + line_size - 1) / line_size);
  EXPECT_LE(renamed,
            (run.output.size() + pipe_size + line_size - 1) / line_size);
}

}  // namespace
}  // namespace brackenwold
