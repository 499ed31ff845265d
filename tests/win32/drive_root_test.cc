// A drive root is listed as written, not made absolute. These tests share
// one scratch drive and hold a lock that keeps them from running at once.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/win32/launcher.h"
#include "tests/win32/report.h"
#include "tests/win32/scratch_tree.h"

namespace brackenwold::testing_support {
namespace {

// "M:" means the root of M:, wherever the current directory on that drive
// is. The drive is one that scripts/test-windows.sh maps to an empty folder
// of the test prefix.
struct DriveCase {
  const char* name;
  const char* root;
  const char* current_directory;
  const char* expected;
};

void PrintTo(const DriveCase& c, std::ostream* out) { *out << c.name; }

class DriveRootTest : public ::testing::TestWithParam<DriveCase> {};

TEST_P(DriveRootTest, ListsTheRootOfTheDrive) {
  const char* drive = std::getenv("BRACKENWOLD_TEST_DRIVE");
  ASSERT_NE(drive, nullptr)
      << "BRACKENWOLD_TEST_DRIVE must name a scratch drive such as M:";
  const DriveCase& c = GetParam();
  const ScratchTree tree = ScratchTree::At(drive);
  tree.MakeDirectory("x");
  tree.MakeFile("x\\e.tmp");
  tree.MakeFile("ae.tmp");
  LaunchOptions options;
  options.directory = FillRoot(c.current_directory, drive);
  const RunOutput run = LaunchWithArguments(FillRoot(c.root, drive), options);
  EXPECT_EQ(run.output, FillRoot(c.expected, drive));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriveRootTest,
    ::testing::Values(
        DriveCase{"DriveAndBackslash", "{root}\\", "{root}\\x",
                  "{root}\\x\\e.tmp => {root}\\x\\0.tmp\r\n"
                  "{root}\\ae.tmp => {root}\\a1.tmp\r\n"},
        DriveCase{"DriveAlone", "{root}", "{root}\\x",
                  "{root}\\x\\e.tmp => {root}\\x\\0.tmp\r\n"
                  "{root}\\ae.tmp => {root}\\a1.tmp\r\n"},
        DriveCase{"DriveAndTwoBackslashes", "{root}\\\\", "{root}\\x",
                  "{root}\\\\x\\e.tmp => {root}\\\\x\\0.tmp\r\n"
                  "{root}\\\\ae.tmp => {root}\\\\a1.tmp\r\n"},
        // A verbatim drive root is trimmed to "\\?\M:", which names the
        // volume itself to the system, but the drive's root to the walk.
        DriveCase{"VerbatimDriveAndBackslash", "\\\\?\\{root}\\", "{root}\\x",
                  "\\\\?\\{root}\\x\\e.tmp => \\\\?\\{root}\\x\\0.tmp\r\n"
                  "\\\\?\\{root}\\ae.tmp => \\\\?\\{root}\\a1.tmp\r\n"},
        // A relative root is listed through its full path but printed as
        // written.
        DriveCase{"Relative", "x", "{root}\\", "x\\e.tmp => x\\0.tmp\r\n"}),
    [](const ::testing::TestParamInfo<DriveCase>& info) {
      return std::string(info.param.name);
    });

// A root of "/" is the root of the current drive; the journal of a run on
// it is undone there, and not on a share "\\x\\..." that its printed
// paths, "/\\x\\...", would spell as a whole.
TEST(DriveRootUndoTest, TheJournalOfARunOnTheCurrentDriveRootIsUndoneThere) {
  const char* drive = std::getenv("BRACKENWOLD_TEST_DRIVE");
  ASSERT_NE(drive, nullptr)
      << "BRACKENWOLD_TEST_DRIVE must name a scratch drive such as M:";
  const ScratchTree tree = ScratchTree::At(drive);
  tree.MakeDirectory("x");
  tree.MakeDirectory("x\\y");
  tree.MakeFile("x\\y\\e.tmp");
  const ScratchTree journal_folder;
  const std::string journal = journal_folder.Path("journal");
  LaunchOptions options;
  options.directory = FillRoot("{root}\\x", drive);

  const RunOutput run =
      LaunchWithArguments("--journal " + journal + " /", options);
  ASSERT_EQ(run.output, "/\\x\\y\\e.tmp => /\\x\\y\\0.tmp\r\n") << run.errors;
  const RunOutput undo = LaunchWithArguments("--undo " + journal, options);

  EXPECT_EQ(undo.errors, "");
  EXPECT_EQ(undo.status, 0u);
  EXPECT_EQ(tree.Entries(),
            (std::vector<std::string>{"x\\", "x\\y\\", "x\\y\\e.tmp"}));
}

}  // namespace
}  // namespace brackenwold::testing_support
