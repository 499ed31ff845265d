// The preview, the journal and the undo of the Windows build, end to end: a
// dry run prints what a run on a copy of the tree prints and renames
// nothing, a run with --journal prints what a run without it prints, and
// the undo of either journal gives the tree back. A capture that PowerShell
// saved as UTF-16 is read back where it can be exactly, and refused where
// not.

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/win32/launcher.h"
#include "tests/win32/report.h"
#include "tests/win32/scratch_tree.h"

namespace brackenwold::testing_support {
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

// What PowerShell 5.1's ">" saves: a byte-order mark and UTF-16LE, each
// byte taken for the character of the same number.
void SaveAsPowerShellDoes(const std::string& path, const std::string& text) {
  std::string saved = "\xFF\xFE";
  for (const char c : text) {
    saved += c;
    saved += '\0';
  }
  std::ofstream(path, std::ios::binary) << saved;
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

TEST(JournalUndoTest, TheJournalChangesNothingOfTheRunAndUndoesIt) {
  const ScratchTree plain;
  MakeStore(plain);
  const ScratchTree journaled;
  MakeStore(journaled);
  const Entries original = journaled.Entries();

  const RunOutput without = RunIn(plain, "m");
  const RunOutput with = RunIn(journaled, "--journal j m");

  EXPECT_EQ(with.output, without.output);
  EXPECT_EQ(with.errors, without.errors);
  EXPECT_EQ(with.status, without.status);
  EXPECT_EQ(with.status, 2u);

  const RunOutput undo = RunIn(journaled, "--undo j");
  Entries restored = journaled.Entries();
  std::erase(restored, "j");
  EXPECT_EQ(restored, original) << undo.errors;
  // The renames that failed in the run are left alone, with their lines.
  EXPECT_EQ(undo.status, 2u);
  EXPECT_NE(undo.errors.find("the run's rename failed"), std::string::npos)
      << undo.errors;
  EXPECT_EQ(journaled.Contents("m\\Ee.tmp"), "m\\Ee.tmp");
  EXPECT_EQ(journaled.Contents("m\\dom\\b-1.imap"), "m\\dom\\b-1.imap");
}

// A journal inside the walked tree is no file of the store: the run leaves
// it alone and goes on as without it. Its name would be repaired, and
// repaired it would take the name the file after it is given. The path
// spells its folder in another case and ends in a dot the system drops
// from the name. A file by its name in another folder is still repaired.
TEST(JournalUndoTest, AJournalInTheTreeChangesNothingOfTheRun) {
  const auto make_store = [](const ScratchTree& tree) {
    tree.MakeDirectory("m");
    tree.MakeDirectory("m\\dom");
    tree.MakeFile("m\\dom\\c-1.imap");
    tree.MakeFile("m\\c-2.imap");
    tree.MakeFile("m\\se.tmp");
  };
  const ScratchTree plain;
  make_store(plain);
  const ScratchTree journaled;
  make_store(journaled);

  const RunOutput without = RunIn(plain, "m");
  const RunOutput with = RunIn(journaled, "--journal M\\c-1.imap. m");

  EXPECT_EQ(with.output, without.output);
  EXPECT_EQ(with.errors, without.errors);
  EXPECT_EQ(with.status, without.status);
  EXPECT_EQ(with.status, 0u) << with.errors;
  Entries left = journaled.Entries();
  std::erase(left, "m\\c-1.imap");
  EXPECT_EQ(left, plain.Entries());
  std::string first_line;
  std::getline(std::ifstream(journaled.Path("m\\c-1.imap")), first_line);
  EXPECT_EQ(first_line, "brackenwold journal 2");
}

// A capture of a run on a root above the working directory names its files
// through "..": the undo renames them there, not in the look-alike folder
// the working directory holds.
TEST(JournalUndoTest, UndoClimbsAboveTheWorkingDirectory) {
  const ScratchTree tree;
  for (const char* folder : {"m", "w", "w\\m"}) tree.MakeDirectory(folder);
  tree.MakeFile("m\\0.tmp");
  tree.MakeFile("w\\m\\0.tmp");
  std::ofstream(tree.Path("w\\capture"), std::ios::binary)
      << "..\\m\\e.tmp => ..\\m\\0.tmp\r\n";
  LaunchOptions options;
  options.directory = tree.Path("w");

  const RunOutput undo = LaunchWithArguments("--undo capture", options);

  EXPECT_EQ(undo.status, 0u) << undo.errors;
  EXPECT_EQ(tree.Entries(), (Entries{"m\\", "m\\e.tmp", "w\\", "w\\capture",
                                     "w\\m\\", "w\\m\\0.tmp"}));
  EXPECT_EQ(tree.Contents("m\\e.tmp"), "m\\0.tmp");
}

// A journal named through ".." is still known for the file the run writes,
// and left alone in the walked tree.
TEST(JournalUndoTest, AJournalNamedAboveTheWorkingDirectoryIsLeftAlone) {
  const ScratchTree tree;
  for (const char* folder : {"m", "w", "w\\m"}) tree.MakeDirectory(folder);
  tree.MakeFile("m\\se.tmp");
  LaunchOptions options;
  options.directory = tree.Path("w");

  const RunOutput run = LaunchWithArguments(
      "--journal ..\\M\\c-1.imap. " + tree.Path("m"), options);

  EXPECT_EQ(run.output,
            RenameLine(tree.Path("m\\se.tmp"), tree.Path("m\\s0.tmp")));
  EXPECT_EQ(run.status, 0u) << run.errors;
  EXPECT_EQ(tree.Entries(),
            (Entries{"m\\", "m\\c-1.imap", "m\\s0.tmp", "w\\", "w\\m\\"}));
}

TEST(JournalUndoTest, APowerShellCaptureIsReadBack) {
  const ScratchTree tree;
  tree.MakeDirectory("m");
  tree.MakeDirectory("m\\dom");
  tree.MakeFile("m\\Ee.tmp");
  tree.MakeFile("m\\dom\\xe.imap");
  const Entries original = tree.Entries();
  const RunOutput run = RunIn(tree, "m");
  ASSERT_EQ(run.status, 0u) << run.errors;
  SaveAsPowerShellDoes(tree.Path("capture"), run.output);

  const RunOutput undo = RunIn(tree, "--undo capture");

  EXPECT_EQ(undo.status, 0u) << undo.errors;
  Entries restored = tree.Entries();
  std::erase(restored, "capture");
  EXPECT_EQ(restored, original);
}

// PowerShell decoded the bytes in a code page the undo cannot know; it says
// how to capture a run instead.
TEST(JournalUndoTest, APowerShellCaptureBeyondAsciiIsRefused) {
  const ScratchTree tree;
  tree.MakeDirectory("m");
  tree.MakeFile("m\\0.tmp");
  SaveAsPowerShellDoes(tree.Path("capture"),
                       "m\\\xE9"
                       "e.tmp => m\\\xE9"
                       "0.tmp\r\n");

  const RunOutput undo = RunIn(tree, "--undo capture");

  EXPECT_EQ(undo.status, 2u);
  EXPECT_EQ(undo.output, "");
  EXPECT_NE(undo.errors.find("--journal FILE"), std::string::npos)
      << undo.errors;
  EXPECT_NE(undo.errors.find("cmd /c"), std::string::npos) << undo.errors;
}

}  // namespace
}  // namespace brackenwold::testing_support
