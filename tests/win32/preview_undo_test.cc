// The preview and the undo of the Windows build, end to end: a dry run
// prints what a run on a copy of the tree prints and renames nothing, and
// the undo of that run's journal gives the tree back.

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/win32/launcher.h"
#include "tests/win32/report.h"
#include "tests/win32/scratch_tree.h"

namespace brackenwold::testing {
namespace {

using Entries = std::vector<std::string>;

// A store with a collision with a name taken before the run, and one with a
// name an earlier rename of the run takes.
void MakeStore(const ScratchTree& tree) {
  tree.MakeDirectory("m");
  tree.MakeDirectory("m\\dom");
  tree.MakeFile("m\\dom\\1e.imap");
  tree.MakeFile("m\\dom\\10.imap");
  tree.MakeFile("m\\dom\\b-1.imap");
  tree.MakeFile("m\\dom\\b-2.imap");
  tree.MakeFile("m\\Ee.tmp");
}

RunOutput RunIn(const ScratchTree& tree, const std::string& arguments) {
  LaunchOptions options;
  options.directory = tree.root();
  return LaunchWithArguments(arguments, options);
}

TEST(PreviewUndoTest, DryRunForetellsTheRunAndUndoTakesItBack) {
  const ScratchTree previewed;
  MakeStore(previewed);
  const ScratchTree renamed;
  MakeStore(renamed);
  const Entries original = renamed.Entries();

  const RunOutput preview = RunIn(previewed, "--dry-run m");
  const RunOutput run = RunIn(renamed, "m");

  EXPECT_EQ(preview.output, run.output);
  EXPECT_EQ(preview.errors, run.errors);
  EXPECT_EQ(preview.status, run.status);
  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(previewed.Entries(), original);
  EXPECT_NE(renamed.Entries(), original);

  std::ofstream(renamed.Path("journal"), std::ios::binary) << run.output;
  const RunOutput undo = RunIn(renamed, "--undo journal");

  Entries restored = renamed.Entries();
  std::erase(restored, "journal");
  EXPECT_EQ(restored, original) << undo.errors;
  // The two renames that failed in the run are refused again.
  EXPECT_EQ(undo.status, 2u);
  EXPECT_EQ(renamed.Contents("m\\Ee.tmp"), "m\\Ee.tmp");
  EXPECT_EQ(renamed.Contents("m\\dom\\b-1.imap"), "m\\dom\\b-1.imap");
}

// Two renames whose new names differ only in case: the file system takes
// them for one name, so the second is refused, and the dry run must say so.
TEST(PreviewUndoTest, DryRunComparesNamesAsTheFileSystemDoes) {
  const auto make_store = [](const ScratchTree& tree) {
    tree.MakeDirectory("m");
    tree.MakeFile("m\\b-1.imap");
    tree.MakeFile("m\\B-2.imap");
  };
  const ScratchTree previewed;
  make_store(previewed);
  const ScratchTree renamed;
  make_store(renamed);

  const RunOutput preview = RunIn(previewed, "--dry-run m");
  const RunOutput run = RunIn(renamed, "m");

  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(preview.output, run.output);
  EXPECT_EQ(preview.errors, run.errors);
  EXPECT_EQ(preview.status, run.status);
}

}  // namespace
}  // namespace brackenwold::testing
