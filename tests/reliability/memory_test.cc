// The memory a run takes, and what it does when there is no more: a chain
// of folders as deep as any user who can write to the store can build takes
// what its open levels really hold, and running out of memory, at start-up
// or in the middle of a walk, ends the run with the failure report and
// status 1 after the last rename it made, never by a signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"
#include "reliability/descriptor_tree.h"
#include "support/expected_texts.h"

namespace brackenwold {
namespace {

using testing_support::BrackenwoldPath;
using testing_support::DirectoryAt;
using testing_support::ExpectedFailureReport;
using testing_support::FolderChain;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::WithoutCodeAddress;

constexpr char kOutOfMemoryMessage[] = "Out of memory";

// The address sanitizer reserves terabytes of address space for its shadow
// memory, and counts what it holds as resident.
bool Sanitized() {
#ifdef __SANITIZE_ADDRESS__
  return true;
#else
  return false;
#endif
}

// Below "m", the folder "a" with three files to rename, walked first, and
// a chain of 100,000 folders "d" with a file at the bottom. It lies on the
// disk the temporary folder is on, where a folder's size is a whole block
// even when it holds one entry, as on the disks mail stores live on.
class HundredThousandLevelsTest : public testing::Test {
 protected:
  static constexpr int kLevels = 100000;
  const FolderChain chain_{kLevels};

  void SetUp() override {
    if (Sanitized()) GTEST_SKIP() << "the sanitizer's memory is not the run's";
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brackenwold-memory-XXXXXX")
            .string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::unique_ptr<DirectoryAt> level =
        std::make_unique<DirectoryAt>(nullptr, root_);
    level->MakeDirectory("m");
    level = std::make_unique<DirectoryAt>(level.get(), "m");
    level->MakeDirectory("a");
    DirectoryAt a(level.get(), "a");
    for (const char* name : {"1e.tmp", "2e.tmp", "3e.tmp"}) {
      a.WriteFile(name, name);
    }
    chain_.MakeBelow(*level)->WriteFile("e.tmp", "bottom");
  }

  void TearDown() override {
    if (!root_.empty()) chain_.RemoveWith(root_, root_ + "/m");
  }

  std::unique_ptr<DirectoryAt> OpenBottom() const {
    return chain_.OpenBottom(root_ + "/m");
  }

  std::string Files() const {
    DirectoryAt a(nullptr, root_ + "/m/a");
    std::string found;
    for (const char* name :
         {"1e.tmp", "2e.tmp", "3e.tmp", "10.tmp", "21.tmp", "32.tmp"}) {
      if (a.ReadFile(name)) found += std::string(name) + " ";
    }
    return found;
  }

  ProgramOptions Options() const {
    ProgramOptions options;
    options.working_directory = root_;
    options.environment.push_back("LC_ALL=C");
    return options;
  }

  static constexpr char kRenamesInA[] =
      "m/a/1e.tmp => m/a/10.tmp\r\n"
      "m/a/2e.tmp => m/a/21.tmp\r\n"
      "m/a/3e.tmp => m/a/32.tmp\r\n";

  std::string root_;
};

TEST_F(HundredThousandLevelsTest, TakesWhatItsOpenLevelsHold) {
  const ProgramRun run = RunProgram(BrackenwoldPath(), {"m"}, Options());

  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(run.output.starts_with(kRenamesInA));
  EXPECT_EQ(OpenBottom()->ReadFile("3.tmp"), "bottom");
  EXPECT_LT(run.peak_resident_bytes, std::size_t{100} << 20);
}

// A limit the walk reaches on its way down the chain, after renaming the
// files of "a".
TEST_F(HundredThousandLevelsTest, RunningOutOfMemoryEndsWithTheReport) {
  ProgramOptions options = Options();
  options.address_space_limit = rlim_t{30} << 20;

  const ProgramRun run =
      RunProgram(BrackenwoldPath(), {"--journal", "j", "m"}, options);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, kRenamesInA);
  EXPECT_EQ(WithoutCodeAddress(run.errors),
            ExpectedFailureReport("EOutOfMemory", kOutOfMemoryMessage));
  EXPECT_EQ(Files(), "10.tmp 21.tmp 32.tmp ");
  EXPECT_EQ(OpenBottom()->ReadFile("e.tmp"), "bottom");

  const ProgramRun undo =
      RunProgram(BrackenwoldPath(), {"--undo", "j"}, Options());
  EXPECT_EQ(undo.status, 0) << undo.errors;
  EXPECT_EQ(undo.output,
            "m/a/32.tmp => m/a/3e.tmp\r\n"
            "m/a/21.tmp => m/a/2e.tmp\r\n"
            "m/a/10.tmp => m/a/1e.tmp\r\n");
  EXPECT_EQ(Files(), "1e.tmp 2e.tmp 3e.tmp ");
}

// Address-space limits from those under which the program cannot even be
// loaded (status 127, said by the loader) to those under which it runs: at
// each, the run either ends as usual or with the failure report. Where the
// program and its libraries land differs from run to run, so the limits
// lie close together across the whole range.
TEST(StartUpMemoryTest, EndsWithTheReportWhereverMemoryRunsOut) {
  if (Sanitized()) GTEST_SKIP() << "the sanitizer needs its shadow memory";
  // Nothing to rename: a run that does not run short prints nothing.
  testing_support::TempTree tree;
  tree.AddFile("m/0.tmp");
  bool reported = false;
  for (rlim_t kilobytes = 2000; kilobytes <= 16000; kilobytes += 100) {
    SCOPED_TRACE("limit " + std::to_string(kilobytes) + " KB");
    ProgramOptions options;
    options.working_directory = tree.root();
    options.address_space_limit = kilobytes << 10;

    const ProgramRun run = RunProgram(BrackenwoldPath(), {"m"}, options);

    if (run.status == 127) continue;
    EXPECT_EQ(run.output, "");
    if (run.status == 1) {
      reported = true;
      EXPECT_EQ(WithoutCodeAddress(run.errors),
                ExpectedFailureReport("EOutOfMemory", kOutOfMemoryMessage));
    } else {
      EXPECT_EQ(run.status, 0) << run.errors;
    }
  }
  EXPECT_TRUE(reported) << "no limit let the program start and run short";
}

}  // namespace
}  // namespace brackenwold
