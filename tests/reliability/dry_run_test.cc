// Small stores where a dry run once foretold something else than the run:
// each is built twice, the dry run goes over one copy and the run over the
// other, and both must print the same and end the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>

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

constexpr uid_t kOtherUser = 65534;

struct StoreCase {
  const char* name;
  bool needs_root;
  std::function<void(TempTree&)> build;
};

void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }

ProgramRun RunIn(const TempTree& tree, std::vector<std::string> arguments,
                 ProgramOptions options = {}) {
  options.working_directory = tree.root();
  options.environment.push_back("LC_ALL=C");
  return RunProgram(BrackenwoldPath(), arguments, options);
}

std::size_t LinesOf(const std::string& text) {
  std::size_t lines = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos;
       at = text.find('\n', at + 1)) {
    ++lines;
  }
  return lines;
}

// A folder only root may enter, holding a file to repair.
void AddRootsPrivateFolder(TempTree& tree, const std::string& relative) {
  tree.AddFile(relative + "/e.tmp");
  ASSERT_EQ(::chmod(tree.Path(relative).c_str(), 0700), 0);
}

const StoreCase kStores[] = {
    // The rename makes a hidden name, and a link leads to the folder again.
    {"RenameToAHiddenName", false,
     [](TempTree& t) {
       t.AddFile("m/a/-EEB.-tmp");
       t.AddFile("m/a/ke.tmp");
       t.AddSymlink("m/z", "a");
     }},
    // The rename makes a hidden name that a file holds already, which no
    // listing shows.
    {"RenameToAHiddenNameTaken", false,
     [](TempTree& t) {
       t.AddFile("m/-EEB.-tmp");
       t.AddFile("m/.-tmp");
       t.AddFile("m/ke.tmp");
     }},
    // A user's link into root's folder is renamed as a file; root's link
    // to it then leads nowhere, for the run and so for the dry run.
    {"LinkThroughALinkTheRunRenamed", true,
     [](TempTree& t) {
       AddRootsPrivateFolder(t, "private");
       t.AddDirectory("m");
       t.AddSymlink("m/ae.tmp", "../private");
       ASSERT_EQ(::lchown(t.Path("m/ae.tmp").c_str(), kOtherUser, kOtherUser),
                 0);
       t.AddSymlink("m/be.tmp", "ae.tmp");
       t.AddSymlink("m/ce.tmp", "./ae.tmp/");
     }},
    // The same, with the renamed link met halfway along another link.
    {"LinkOnTheWayRenamed", true,
     [](TempTree& t) {
       t.AddFile("private/sub/e.tmp");
       ASSERT_EQ(::chmod(t.Path("private").c_str(), 0700), 0);
       ASSERT_EQ(::chown(t.Path("private/sub").c_str(), kOtherUser, kOtherUser),
                 0);
       t.AddDirectory("m/d");
       t.AddSymlink("m/d/ue.tmp", "../../private");
       ASSERT_EQ(::lchown(t.Path("m/d/ue.tmp").c_str(), kOtherUser, kOtherUser),
                 0);
       t.AddSymlink("m/z", "d/ue.tmp/sub");
       ASSERT_EQ(::lchown(t.Path("m/z").c_str(), kOtherUser, kOtherUser), 0);
     }},
    // A folder reached as a real child and through links, in both orders.
    {"FolderReachedTwice", false,
     [](TempTree& t) {
       t.AddFile("m/b/e.tmp");
       t.AddFile("m/b/0.tmp");
       t.AddSymlink("m/a", "b");
       t.AddSymlink("m/c", "b");
     }},
};

class DryRunTest : public testing::TestWithParam<StoreCase> {};

TEST_P(DryRunTest, ForetellsTheRun) {
  const StoreCase& store = GetParam();
  if (store.needs_root && ::geteuid() != 0) {
    GTEST_SKIP() << "needs root to own files for others";
  }
  TempTree previewed;
  store.build(previewed);
  TempTree renamed;
  store.build(renamed);
  const std::map<std::string, std::string> original = previewed.Snapshot();

  const ProgramRun preview = RunIn(previewed, {"--dry-run", "m"});
  const ProgramRun run = RunIn(renamed, {"m"});

  ASSERT_NE(run.output, "");
  EXPECT_EQ(preview.output, run.output);
  EXPECT_EQ(preview.status, run.status);
  EXPECT_EQ(LinesOf(preview.errors), LinesOf(run.errors))
      << "dry run:\n"
      << preview.errors << "run:\n"
      << run.errors;
  EXPECT_EQ(previewed.Snapshot(), original);
}

INSTANTIATE_TEST_SUITE_P(Stores, DryRunTest, testing::ValuesIn(kStores),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// One folder of tens of thousands of files whose new names collide in
// every way a folder's predictions must remember: many names onto one free
// name, onto a name a file holds from the start, onto the digits of the
// rolling counter, some of them taken; links to files among them, one of
// them broken. In a few wide groups the first and the last name meet on
// one new name with thousands of renames between them, so that the first
// one's prediction must outlast the growth of everything held.
void BuildCollidingFolder(TempTree& tree) {
  constexpr int kGroups = 2000;
  constexpr int kBetween = 2000;
  tree.AddDirectory("m/f");
  for (int group = 0; group < kGroups; ++group) {
    const std::string prefix = "m/f/g" + std::to_string(group) + "x";
    for (const char* mover : {"-a.imap", "-b.imap", "e.imap", "E.imap"}) {
      tree.AddFile(prefix + mover);
    }
    if (group % 2 == 1) tree.AddFile(prefix + ".imap");
    if (group % 3 == 0) {
      tree.AddFile(prefix + std::to_string(group % 10) + ".imap");
    }
    if (group % 500 == 0) {
      tree.AddSymlink(prefix + "le.tmp",
                      "g" + std::to_string(group) + "x-a.imap");
      tree.AddSymlink(prefix + "be.tmp", "nowhere");
    }
  }
  for (const char* wide : {"wa", "wb", "wc", "wd"}) {
    const std::string prefix = std::string("m/f/") + wide + "-";
    tree.AddFile(prefix + "a.imap");
    for (int between = 0; between < kBetween; ++between) {
      char name[16];
      std::snprintf(name, sizeof name, "m%05de.tmp", between);
      tree.AddFile(prefix + name);
    }
    tree.AddFile(prefix + "z.imap");
  }
}

TEST(DryRunAtScaleTest, ForetellsTheRunInALargeFolderOfCollisions) {
  TempTree previewed;
  BuildCollidingFolder(previewed);
  TempTree renamed;
  BuildCollidingFolder(renamed);
  const std::map<std::string, std::string> original = previewed.Snapshot();

  const ProgramRun preview = RunIn(previewed, {"--dry-run", "m"});
  const ProgramRun run = RunIn(renamed, {"m"});

  // Every group renames some files and leaves others for taken names.
  EXPECT_GT(LinesOf(run.output), 2000u * 2);
  EXPECT_GT(LinesOf(run.errors), 2000u);
  EXPECT_TRUE(preview.output == run.output)
      << "the dry run printed other lines than the run";
  EXPECT_EQ(preview.status, run.status);
  EXPECT_TRUE(preview.errors == run.errors)
      << "the dry run reported other problems than the run";
  EXPECT_TRUE(previewed.Snapshot() == original);
}

// Folders in which renames and problem lines take turns: of each group's
// two names that become one, the second finds it taken, between the
// renames before and after it. Their lines fill more than one batch of
// standard output. Without `collisions`, only the renames that succeed.
void BuildAlternatingFolders(TempTree& tree, int groups,
                             bool collisions = true) {
  for (const char* folder : {"m/a", "m/b"}) {
    for (int group = 0; group < groups; ++group) {
      char stem[16];
      std::snprintf(stem, sizeof stem, "n%04d", group);
      for (const char* name : {"-a.imap", "-b.imap", "e.tmp"}) {
        if (!collisions && name[1] == 'b') continue;
        tree.AddFile(std::string(folder) + "/" + stem + name);
      }
    }
  }
}

TEST(DryRunOrderTest, InterleavesProblemLinesWithReportLinesAsTheRun) {
  TempTree previewed;
  BuildAlternatingFolders(previewed, 400);
  TempTree renamed;
  BuildAlternatingFolders(renamed, 400);
  ProgramOptions together;
  together.errors_with_output = true;

  const ProgramRun preview = RunIn(previewed, {"--dry-run", "m"}, together);
  const ProgramRun run = RunIn(renamed, {"m"}, together);

  EXPECT_EQ(run.status, 2);
  // The capture starts with a rename, and the line of one that fails
  // followed by its problem line.
  EXPECT_TRUE(run.output.starts_with(
      "m/a/n0000-a.imap => m/a/n0000.imap\r\n"
      "m/a/n0000-b.imap => m/a/n0000.imap\r\n"
      "brackenwold: cannot rename m/a/n0000-b.imap to m/a/n0000.imap"))
      << run.output.substr(0, 200);
  EXPECT_GT(LinesOf(run.output), 2400u);
  EXPECT_TRUE(preview.output == run.output)
      << "the dry run's lines came in another order than the run's";
  EXPECT_EQ(preview.status, run.status);
}

// Standard output failing under a dry run, first or after some batches:
// the dry run ends as the run does, with the failure report and status 1,
// though it may find out only at the batch that fails or at the next line
// once a problem line could not be preceded by the lines held.
struct FailingOutputCase {
  const char* name;
  int groups;
  bool collisions;
  std::function<void(const TempTree&, ProgramOptions&)> fail;
  std::string_view message;
};

void PrintTo(const FailingOutputCase& c, std::ostream* out) { *out << c.name; }

class DryRunFailingOutputTest
    : public testing::TestWithParam<FailingOutputCase> {};

TEST_P(DryRunFailingOutputTest, EndsWithTheFailureReportAsTheRun) {
  const FailingOutputCase& failing = GetParam();
  TempTree previewed;
  BuildAlternatingFolders(previewed, failing.groups, failing.collisions);
  TempTree renamed;
  BuildAlternatingFolders(renamed, failing.groups, failing.collisions);
  const std::map<std::string, std::string> original = previewed.Snapshot();
  const ProgramRun whole = RunIn(previewed, {"--dry-run", "m"});
  ProgramOptions preview_options;
  failing.fail(previewed, preview_options);
  ProgramOptions run_options;
  failing.fail(renamed, run_options);

  const ProgramRun preview =
      RunIn(previewed, {"--dry-run", "m"}, preview_options);
  const ProgramRun run = RunIn(renamed, {"m"}, run_options);

  // Both say the problems they met before the failure, and no other.
  const std::string report =
      ExpectedFailureReport("EInOutError", failing.message);
  for (const ProgramRun* ended : {&preview, &run}) {
    EXPECT_EQ(ended->status, 1);
    const std::string errors =
        testing_support::WithoutCodeAddress(ended->errors);
    EXPECT_TRUE(errors.ends_with(report)) << errors.substr(0, 300);
    const std::size_t problems =
        errors.size() - std::min(errors.size(), report.size());
    EXPECT_TRUE(whole.errors.starts_with(errors.substr(0, problems)))
        << errors.substr(0, 300);
  }
  // What did reach the output is the dry run's own lines from the start.
  const std::string written = preview_options.output_file.empty()
                                  ? preview.output
                                  : previewed.Snapshot().at("out.txt");
  EXPECT_LT(written.size(), whole.output.size());
  EXPECT_TRUE(whole.output.starts_with(written));
  std::map<std::string, std::string> after = previewed.Snapshot();
  after.erase("out.txt");
  EXPECT_TRUE(after == original);
}

void CloseAfterLines(const TempTree&, ProgramOptions& options) {
  options.close_output_after_lines = 50;
}

void ClosedFromTheStart(const TempTree&, ProgramOptions& options) {
  options.output_to_closed_pipe = true;
}

// Past the first batch, inside a line.
void LimitFileSize(const TempTree& tree, ProgramOptions& options) {
  options.output_file = tree.Path("out.txt");
  options.file_size_limit = 100 * 1024 + 30;
}

const FailingOutputCase kFailingOutputs[] = {
    // Lines all held when the reader goes, and no problem line: the end
    // finds out.
    {"ReaderGoneBeforeTheEnd", 100, false, CloseAfterLines,
     testing_support::kBrokenPipeMessage},
    // Held lines go out before each problem line, and fail there.
    {"ReaderGoneAmongProblemLines", 100, true, CloseAfterLines,
     testing_support::kBrokenPipeMessage},
    // The first problem line's flush fails, the next report line stops.
    {"ClosedPipeBeforeTheFirstProblemLine", 100, true, ClosedFromTheStart,
     testing_support::kBrokenPipeMessage},
    {"ReaderGoneAfterBatches", 2000, false, CloseAfterLines,
     testing_support::kBrokenPipeMessage},
    {"FileFullAfterABatch", 2000, false, LimitFileSize,
     testing_support::kFileTooLargeMessage},
};

INSTANTIATE_TEST_SUITE_P(Outputs, DryRunFailingOutputTest,
                         testing::ValuesIn(kFailingOutputs),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace brackenwold
