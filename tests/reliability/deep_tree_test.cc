// Trees deeper than the process may hold directories open at once, and paths
// longer than the system accepts as a whole: the walk completes and repairs
// the files at the bottom. Everything is checked relative to descriptors, as
// the program works, since the whole paths cannot be opened.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"
#include "reliability/descriptor_tree.h"

namespace brackenwold {
namespace {

using testing_support::BrackenwoldPath;
using testing_support::DirectoryAt;
using testing_support::FolderChain;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;

struct DeepCase {
  const char* name;
  int levels;
  // The length of every folder name below the root.
  std::size_t name_length;
  std::optional<rlim_t> open_file_limit;
};

void PrintTo(const DeepCase& tree, std::ostream* out) { *out << tree.name; }

// A chain of folders below "m", each holding the next one and a file e.tmp
// whose content names its level (the root is level 0).
class DeepTreeTest : public testing::TestWithParam<DeepCase> {
 protected:
  void SetUp() override {
    std::unique_ptr<DirectoryAt> level =
        std::make_unique<DirectoryAt>(nullptr, tree_.root());
    level->MakeDirectory("m");
    level = std::make_unique<DirectoryAt>(level.get(), "m");
    for (int k = 0; k <= GetParam().levels; ++k) {
      level->WriteFile("e.tmp", Content(k));
      if (k == GetParam().levels) break;
      level->MakeDirectory(FolderName());
      level = std::make_unique<DirectoryAt>(level.get(), FolderName());
    }
  }

  void TearDown() override {
    // The tree is too long for removal by whole paths.
    DirectoryAt(nullptr, tree_.root()).RemoveContents();
  }

  std::string FolderName() const {
    return std::string(GetParam().name_length, 'd');
  }
  static std::string Content(int level) {
    return "level " + std::to_string(level);
  }

  // Depth first: the deepest file is met first and takes the first digit.
  static std::string Digit(int level) {
    return std::to_string((GetParam().levels - level) % 10);
  }

  std::string ExpectedOutput() const {
    std::vector<std::string> folders{tree_.Path("m")};
    for (int k = 1; k <= GetParam().levels; ++k) {
      folders.push_back(folders.back() + "/" + FolderName());
    }
    std::string output;
    for (int k = GetParam().levels; k >= 0; --k) {
      output +=
          folders[k] + "/e.tmp => " + folders[k] + "/" + Digit(k) + ".tmp\r\n";
    }
    return output;
  }

  void ExpectEveryLevelRepaired(bool slow_openings);

  TempTree tree_;
};

void DeepTreeTest::ExpectEveryLevelRepaired(bool slow_openings) {
  ProgramOptions options;
  options.environment.push_back("LC_ALL=C");
  options.open_file_limit = GetParam().open_file_limit;
  options.slow_openings = slow_openings;

  const ProgramRun run =
      RunProgram(BrackenwoldPath(), {tree_.Path("m")}, options);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, ExpectedOutput());
  std::unique_ptr<DirectoryAt> level =
      std::make_unique<DirectoryAt>(nullptr, tree_.Path("m"));
  for (int k = 0; k <= GetParam().levels; ++k) {
    EXPECT_EQ(level->ReadFile(Digit(k) + ".tmp"), Content(k)) << "level " << k;
    EXPECT_EQ(level->ReadFile("e.tmp"), std::nullopt) << "level " << k;
    if (k < GetParam().levels) {
      level = std::make_unique<DirectoryAt>(level.get(), FolderName());
    }
  }
}

TEST_P(DeepTreeTest, RepairsEveryLevelDownToTheBottom) {
  ExpectEveryLevelRepaired(/*slow_openings=*/false);
}

// The folders listed ahead hold descriptors of their own, which the budget
// makes room for, within the same process limit.
TEST_P(DeepTreeTest, RepairsEveryLevelWhileReadingAhead) {
  ExpectEveryLevelRepaired(/*slow_openings=*/true);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, DeepTreeTest,
    testing::Values(
        // Five times as deep as the process may open files.
        DeepCase{"DeeperThanTheDescriptorLimit", 320, 1, 64},
        // About 6,000 bytes, half as much again as PATH_MAX.
        DeepCase{"LongerThanPathMax", 24, 250, std::nullopt},
        DeepCase{"DeepAndLong", 130, 100, 64}),
    [](const auto& info) { return info.param.name; });

// A chain of folders far deeper than any call stack could follow one frame
// per level, as any user who can write to the store can build. Only the
// bottom and the top hold a file, so that the report stays small.
class VeryDeepTreeTest : public testing::Test {
 protected:
  static constexpr int kLevels = 30000;
  const FolderChain chain_{kLevels};

  void SetUp() override {
    // Making and removing this many folders takes minutes on a disk that
    // discards freed blocks; memory-backed storage, where there is some,
    // keeps the test fast.
    for (std::string pattern :
         {std::string("/dev/shm/brackenwold-deep-XXXXXX"),
          (std::filesystem::temp_directory_path() / "brackenwold-deep-XXXXXX")
              .string()}) {
      if (::mkdtemp(pattern.data()) != nullptr) {
        root_ = pattern;
        break;
      }
    }
    ASSERT_FALSE(root_.empty()) << "no temporary folder";
    std::unique_ptr<DirectoryAt> level =
        std::make_unique<DirectoryAt>(nullptr, root_);
    level->MakeDirectory("m");
    level = std::make_unique<DirectoryAt>(level.get(), "m");
    level->WriteFile("e.tmp", "top");
    chain_.MakeBelow(*level)->WriteFile("e.tmp", "bottom");
  }

  void TearDown() override {
    if (!root_.empty()) chain_.RemoveWith(root_, Top());
  }

  std::string Top() const { return root_ + "/m"; }

  std::unique_ptr<DirectoryAt> OpenBottom() const {
    return chain_.OpenBottom(Top());
  }

  std::string root_;
};

TEST_F(VeryDeepTreeTest, WalksEveryLevelInOrder) {
  ProgramOptions options;
  options.environment.push_back("LC_ALL=C");

  const ProgramRun run = RunProgram(BrackenwoldPath(), {Top()}, options);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  const std::string top = Top();
  std::string bottom = top;
  for (int k = 0; k < kLevels; ++k) bottom += "/d";
  EXPECT_EQ(run.output, bottom + "/e.tmp => " + bottom + "/0.tmp\r\n" + top +
                            "/e.tmp => " + top + "/1.tmp\r\n");
  EXPECT_EQ(DirectoryAt(nullptr, top).ReadFile("1.tmp"), "top");
  EXPECT_EQ(OpenBottom()->ReadFile("0.tmp"), "bottom");
}

}  // namespace
}  // namespace brackenwold
