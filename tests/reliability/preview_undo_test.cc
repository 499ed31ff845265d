// The preview and the undo on random trees built to collide: a dry run says
// byte for byte what a real run on a copy does and changes nothing, and the
// undo of the real run's journal gives back the tree it started from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"

namespace brackenwold {
namespace {

using testing_support::BrackenwoldPath;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;

// Builds a store below "m" whose names collide often: case twins, names
// whose repaired forms are already taken, hyphens, hidden entries, links to
// siblings, to ancestors, to files and to nothing.
class CollidingTree {
 public:
  CollidingTree(TempTree& tree, unsigned seed) : tree_(tree), random_(seed) {}

  // The store always holds one file to repair, whatever else it holds.
  void Build() {
    tree_.AddFile("m/repair-e.tmp");
    AddFolder("m", 0);
  }

 private:
  std::size_t Pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }
  template <typename T>
  const T& OneOf(const std::vector<T>& choices) {
    return choices[Pick(choices.size())];
  }

  std::string FileName() {
    static const std::vector<std::string> stems = {
        "a", "A",   "ae", "AE", "aE", "e",   "E", "a0", "a1",
        "",  "b-1", "b",  "1e", "10", "x-e", "x", "ee", "0"};
    static const std::vector<std::string> suffixes = {
        ".imap", ".tmp", "tmp", ".txt", "calendar.tmp", ".IMAP", "-2.imap"};
    return OneOf(stems) + OneOf(suffixes);
  }

  void AddFolder(const std::string& folder, int depth) {
    const std::size_t files = 3 + Pick(8);
    for (std::size_t i = 0; i < files; ++i) {
      const std::string name = FileName();
      if (!name.empty()) tree_.AddFile(folder + "/" + name);
    }
    if (Pick(3) == 0) tree_.AddFile(folder + "/.hidden-e.tmp");
    if (depth < 3) {
      static const std::vector<std::string> folders = {"d", "De", "x-e", "f"};
      const std::size_t count = Pick(3);
      for (std::size_t i = 0; i < count; ++i) {
        AddFolder(folder + "/" + folders[i] + std::to_string(depth), depth + 1);
      }
    }
    AddLinks(folder, depth);
  }

  void AddLinks(const std::string& folder, int depth) {
    switch (Pick(6)) {
      case 0:
        if (depth > 0) tree_.AddSymlink(folder + "/up-e.imap", "..");
        break;
      case 1:
        tree_.AddSymlink(folder + "/le.tmp", "ae.tmp");
        break;
      case 2:
        tree_.AddSymlink(folder + "/ge.imap", "nowhere");
        break;
      case 3:
        if (depth > 0) {
          tree_.AddSymlink(folder + "/side-e.tmp",
                           "../d" + std::to_string(depth - 1));
        }
        break;
      default:
        break;
    }
  }

  TempTree& tree_;
  std::mt19937 random_;
};

ProgramRun RunIn(const TempTree& tree, std::vector<std::string> arguments) {
  ProgramOptions options;
  options.working_directory = tree.root();
  options.environment.push_back("LC_ALL=C");
  return RunProgram(BrackenwoldPath(), arguments, options);
}

class PreviewUndoTest : public testing::TestWithParam<unsigned> {};

TEST_P(PreviewUndoTest, DryRunForetellsTheRunAndUndoTakesItBack) {
  const unsigned seed = GetParam();
  TempTree previewed;
  CollidingTree(previewed, seed).Build();
  TempTree renamed;
  CollidingTree(renamed, seed).Build();
  const std::map<std::string, std::string> original = renamed.Snapshot();
  ASSERT_EQ(previewed.Snapshot(), original);

  const ProgramRun preview = RunIn(previewed, {"--dry-run", "m"});
  const ProgramRun run = RunIn(renamed, {"m"});

  // Relative roots make the two runs' bytes comparable.
  EXPECT_EQ(preview.output, run.output) << "seed " << seed;
  EXPECT_EQ(preview.errors, run.errors) << "seed " << seed;
  EXPECT_EQ(preview.status, run.status) << "seed " << seed;
  EXPECT_EQ(previewed.Snapshot(), original) << "seed " << seed;
  ASSERT_NE(run.output, "") << "seed " << seed;

  std::ofstream(renamed.Path("journal")) << run.output;
  const ProgramRun undo = RunIn(renamed, {"--undo", "journal"});

  std::map<std::string, std::string> restored = renamed.Snapshot();
  restored.erase("journal");
  EXPECT_EQ(restored, original) << "seed " << seed << "\n" << undo.errors;
  // Renames that failed in the run are refused in the undo, never made.
  EXPECT_EQ(undo.status, run.status == 2 ? 2 : 0) << undo.errors;
}

INSTANTIATE_TEST_SUITE_P(Seeds, PreviewUndoTest, testing::Range(1u, 25u));

struct JournalCase {
  const char* name;
  // A sound line, for the renamed m/0.tmp, comes first.
  const char* tampered_line;
  const char* refusal;
};

void PrintTo(const JournalCase& c, std::ostream* out) { *out << c.name; }

class TamperedJournalTest : public testing::TestWithParam<JournalCase> {};

// A journal that a run cannot have written makes the undo rename nothing at
// all, not even its sound lines.
TEST_P(TamperedJournalTest, RenamesNothing) {
  TempTree tree;
  tree.AddFile("m/0.tmp");
  tree.AddFile("m/secret");
  tree.AddFile("n/0.tmp");
  const std::map<std::string, std::string> before = tree.Snapshot();
  std::ofstream(tree.Path("journal")) << "m/e.tmp => m/0.tmp\r\n"
                                      << GetParam().tampered_line;

  const ProgramRun undo = RunIn(tree, {"--undo", "journal"});

  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(undo.output, "");
  EXPECT_EQ(undo.errors, "brackenwold: refusing journal line 2: " +
                             std::string(GetParam().refusal) + "\r\n");
  std::map<std::string, std::string> after = tree.Snapshot();
  after.erase("journal");
  EXPECT_EQ(after, before);
}

constexpr char kNoSplit[] =
    "no \" => \" in it splits it into a path and the name the repair makes "
    "of it";

INSTANTIATE_TEST_SUITE_P(
    Journals, TamperedJournalTest,
    testing::Values(
        JournalCase{"OtherFolder", "m/e.tmp => n/0.tmp\r\n", kNoSplit},
        JournalCase{"NotTheRepair", "m/secrEt => m/secret\r\n", kNoSplit},
        JournalCase{"TwoArrows", "m/e.tmp => m/0.tmp => m/0.tmp\r\n",
                    kNoSplit}),
    [](const auto& info) { return std::string(info.param.name); });

// A run killed while it wrote its last line never made that rename; the
// lines before it are reversed.
TEST(CutOffJournalTest, ReversesTheCompleteLines) {
  TempTree tree;
  tree.AddFile("m/0.tmp", "first");
  tree.AddFile("m/ae.tmp", "second");
  std::ofstream(tree.Path("journal")) << "m/e.tmp => m/0.tmp\r\n"
                                      << "m/ae.tmp => m/a1";

  const ProgramRun undo = RunIn(tree, {"--undo", "journal"});

  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(undo.output, "m/0.tmp => m/e.tmp\r\n");
  EXPECT_EQ(undo.errors,
            "brackenwold: refusing journal line 2: it does not end in a line "
            "end; the run ended while writing it, before its rename\r\n");
  EXPECT_EQ(tree.Snapshot("m"), (std::map<std::string, std::string>{
                                    {"ae.tmp", "second"}, {"e.tmp", "first"}}));
}

}  // namespace
}  // namespace brackenwold
