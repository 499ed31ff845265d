#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_file_system.h"
#include "walk/walker.h"

namespace brackenwold::walk {

void PrintTo(const WalkCounts& counts, std::ostream* out) {
  *out << "{folders " << counts.folders << ", files " << counts.files
       << ", renamed " << counts.renamed << ", problems " << counts.problems
       << "}";
}

namespace {

using testing::ElementsAre;
using testing_support::FakeFileSystem;
using testing_support::RecordingStream;

// The calls an observer received, with the counts as they were then.
class RecordingObserver : public WalkObserver {
 public:
  struct Call {
    WalkCounts counts;
    std::string folder;
  };

  void Progressed(const WalkCounts& counts, std::string_view folder) override {
    calls.push_back({counts, std::string(folder)});
  }

  std::vector<Call> calls;
};

class WalkCountsTest : public testing::Test {
 protected:
  WalkResult Walk(const std::string& root,
                  std::optional<EntryLeftAlone> left_alone = std::nullopt) {
    Walker walker(file_system_, report_, problem_lines_, text::LeadBytes(),
                  &observer_);
    if (left_alone) walker.LeaveAlone(std::move(*left_alone));
    return walker.ProcessPath(root, root, '0');
  }

  // The folder r/box of `count` files whose names never change.
  void AddBoxOfPlainFiles(int count) {
    file_system_.AddDirectory("r");
    file_system_.AddDirectory("r/box");
    for (int i = 0; i < count; ++i) {
      file_system_.AddFile("r/box/" + std::to_string(i) + ".imap");
    }
  }

  std::vector<std::string> log_;
  FakeFileSystem file_system_{&log_};
  RecordingStream report_{"out", &log_};
  RecordingStream problems_{"err", &log_};
  ProblemLines problem_lines_{problems_};
  RecordingObserver observer_;
};

TEST_F(WalkCountsTest, CountsFoldersFilesRenamesAndProblems) {
  file_system_.AddDirectory("r");
  file_system_.AddDirectory("r/a");
  file_system_.AddFile("r/a/e.tmp");     // Renamed to 0.tmp.
  file_system_.AddFile("r/a/note.txt");  // Examined, does not qualify.
  file_system_.AddDirectory("r/b");
  file_system_.FailListing("r/b");  // A problem, not a folder.
  file_system_.AddFile("r/1.tmp");  // Qualifies, nothing to change.
  file_system_.AddFile("r/e.tmp");  // Its new name 1.tmp is taken.

  const WalkResult result = Walk("r");

  EXPECT_TRUE(result.had_problems);
  EXPECT_EQ(
      result.counts,
      (WalkCounts{.folders = 2, .files = 4, .renamed = 1, .problems = 2}));
}

TEST_F(WalkCountsTest, ARootFileIsOneFileAndNoFolder) {
  file_system_.AddFile("e.tmp");

  EXPECT_EQ(Walk("e.tmp").counts,
            (WalkCounts{.folders = 0, .files = 1, .renamed = 1}));
}

// Walks stopped by a report line that fails: each counts what it did up to
// there.
struct StoppedWalkCase {
  const char* name;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  int flushes_before_failure;
  WalkCounts expected;
};

void PrintTo(const StoppedWalkCase& c, std::ostream* out) { *out << c.name; }

class StoppedWalkCountsTest
    : public WalkCountsTest,
      public testing::WithParamInterface<StoppedWalkCase> {};

TEST_P(StoppedWalkCountsTest, CountsWhatItDid) {
  for (const std::string& folder : GetParam().folders) {
    file_system_.AddDirectory(folder);
  }
  for (const std::string& file : GetParam().files) file_system_.AddFile(file);
  report_.FailAfterFlushes(
      GetParam().flushes_before_failure,
      platform::SystemError{platform::ErrorKind::kDiskFull, 28, "full"});

  const WalkResult result = Walk("r");

  EXPECT_FALSE(result.output.ok());
  EXPECT_EQ(result.counts, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedWalkCountsTest,
    testing::Values(
        // The second file was examined, but its report line failed, so it
        // was not renamed.
        StoppedWalkCase{"AtTheSecondRename",
                        {"r"},
                        {"r/ae.tmp", "r/be.tmp"},
                        1,
                        {.folders = 1, .files = 2, .renamed = 1}},
        // The walk stopped at r/a/e.tmp, before the files of r came up: the
        // two that need nothing were examined as r was listed, ze.tmp never
        // was.
        StoppedWalkCase{"BeforeTheFilesOfAFolderCameUp",
                        {"r", "r/a"},
                        {"r/a/e.tmp", "r/note.txt", "r/1.imap", "r/ze.tmp"},
                        0,
                        {.folders = 2, .files = 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WalkCountsTest, TheObserverHearsOncePerRoundOfEntries) {
  file_system_.ListEveryFile();
  const int kFiles = 2 * WalkObserver::kEntriesPerCall + 88;
  AddBoxOfPlainFiles(kFiles);

  const WalkResult result = Walk("r");

  // The first entry is the folder box; each call comes before its entry is
  // visited, so the 256th entry finds 254 files examined before it.
  const std::uint64_t kRound = WalkObserver::kEntriesPerCall;
  ASSERT_EQ(observer_.calls.size(), 2u);
  EXPECT_EQ(observer_.calls[0].folder, "r/box");
  EXPECT_EQ(observer_.calls[0].counts,
            (WalkCounts{.folders = 2, .files = kRound - 2}));
  EXPECT_EQ(observer_.calls[1].folder, "r/box");
  EXPECT_EQ(observer_.calls[1].counts,
            (WalkCounts{.folders = 2, .files = 2 * kRound - 2}));
  EXPECT_EQ(result.counts.files, static_cast<std::uint64_t>(kFiles));
}

// The run's own journal is not counted, whether the listing would have
// passed over a file of its name (false) or lists every file (true).
class WalkCountsOfJournalTest : public WalkCountsTest,
                                public testing::WithParamInterface<bool> {};

TEST_P(WalkCountsOfJournalTest, TheJournalLeftAloneIsNotCounted) {
  if (GetParam()) file_system_.ListEveryFile();
  file_system_.AddDirectory("r");
  file_system_.AddDirectory("r/d");
  file_system_.AddFile("r/journal.txt");
  file_system_.AddFile("r/d/journal.txt");  // Another file of its name.
  file_system_.AddFile("r/note.txt");
  platform::Result<platform::FileIdentity> identity =
      file_system_.WorkingDirectory().EntryIdentity("r/journal.txt");
  ASSERT_TRUE(identity.ok());

  const WalkResult result =
      Walk("r", EntryLeftAlone{"journal.txt", identity.value()});

  EXPECT_EQ(result.counts, (WalkCounts{.folders = 2, .files = 2}));
}

INSTANTIATE_TEST_SUITE_P(Listings, WalkCountsOfJournalTest, testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "EveryFileListed"
                                             : "FilesPassedOver";
                         });

TEST_F(WalkCountsTest, FilesPassedOverCountAsTheirFolderIsEntered) {
  const int kFiles = 2 * WalkObserver::kEntriesPerCall + 88;
  AddBoxOfPlainFiles(kFiles);
  file_system_.AddFile("r/box/ze.tmp");
  file_system_.AddFile("r/note.txt");

  const WalkResult result = Walk("r");

  // Entering box counts the files passed over at once, so the observer
  // hears of them there; ze.tmp is visited, and renamed, on its own.
  ASSERT_EQ(observer_.calls.size(), 1u);
  EXPECT_EQ(observer_.calls[0].folder, "r/box");
  EXPECT_EQ(observer_.calls[0].counts,
            (WalkCounts{.folders = 2, .files = kFiles + 1u}));
  EXPECT_EQ(result.counts,
            (WalkCounts{.folders = 2, .files = kFiles + 2u, .renamed = 1}));
}

}  // namespace
}  // namespace brackenwold::walk
