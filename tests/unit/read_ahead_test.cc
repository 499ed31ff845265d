#include "walk/read_ahead.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/preview_file_system.h"
#include "support/fake_file_system.h"
#include "walk/walker.h"

namespace brackenwold::walk {
namespace {

using testing_support::FakeFileSystem;
using testing_support::RecordingStream;

// Everything a walk shows of itself: its lines, its renames and its result.
struct WalkRecord {
  std::string report;
  std::string problems;
  std::vector<std::string> renames;
  bool had_problems = false;
  WalkCounts counts;
  std::vector<std::string> log;
};

// Walks the tree `build` makes, for real or as a preview (a dry run).
WalkRecord WalkTree(const std::function<void(FakeFileSystem&)>& build,
                    ReadAheadPolicy policy,
                    std::chrono::microseconds listing_delay = {},
                    bool preview = false) {
  WalkRecord record;
  FakeFileSystem file_system(&record.log);
  file_system.ReadAhead();
  file_system.DelayListings(listing_delay);
  build(file_system);
  // The streams keep a log of their own: the file system's log is written
  // by the threads that read ahead as well, under the file system's lock.
  std::vector<std::string> stream_log;
  RecordingStream report("out", &stream_log);
  RecordingStream problems("err", &stream_log);
  platform::PreviewFileSystem previewed(file_system);
  Walker walker(
      preview ? static_cast<platform::FileSystem&>(previewed) : file_system,
      report, problems, nullptr, policy);
  const WalkResult result = walker.ProcessPath("r", "r", '0');
  record.report = report.flushed();
  record.problems = problems.flushed();
  record.had_problems = result.had_problems;
  record.counts = result.counts;
  for (const std::string& event : record.log) {
    if (event.starts_with("rename ")) record.renames.push_back(event);
  }
  return record;
}

// Domains of users of messages, some of whose names are repaired.
void MailTree(FakeFileSystem& tree, int domains, int users, int messages) {
  tree.AddDirectory("r");
  for (int d = 0; d < domains; ++d) {
    const std::string domain = "r/d" + std::to_string(d);
    tree.AddDirectory(domain);
    for (int u = 0; u < users; ++u) {
      const std::string user = domain + "/u" + std::to_string(u);
      tree.AddDirectory(user);
      for (int m = 0; m < messages; ++m) {
        tree.AddFile(user + "/" + std::to_string(m) +
                     (m % 3 == 0 ? "-e--.imap" : ".imap"));
      }
    }
  }
}

struct TreeCase {
  const char* name;
  std::function<void(FakeFileSystem&)> build;
};

std::ostream& operator<<(std::ostream& out, const TreeCase& tree) {
  return out << tree.name;
}

const TreeCase kTrees[] = {
    {"MailStore", [](FakeFileSystem& t) { MailTree(t, 6, 4, 5); }},
    {"Collisions",
     [](FakeFileSystem& t) {
       MailTree(t, 3, 2, 1);
       t.AddFile("r/d1/u0/x-.imap");
       t.AddFile("r/d1/u0/x.imap");
       t.AddFile("r/d2/u1/1e.imap");
       t.AddFile("r/d2/u1/10.imap");
     }},
    // The link is walked first and repairs the files of the folder it
    // leads to, which was listed ahead before: that listing is stale.
    {"LinkToALaterSibling",
     [](FakeFileSystem& t) {
       MailTree(t, 3, 2, 3);
       t.AddLink("r/a-link", "r/d2");
       t.AddLink("r/d0/u0-link", "r/d0/u1");
     }},
    {"LoopsBack",
     [](FakeFileSystem& t) {
       MailTree(t, 3, 3, 2);
       t.AddLink("r/d1/u1/up", "r");
       t.AddLink("r/d2/self", "r/d2");
     }},
    {"UnopenableAndUnlistable",
     [](FakeFileSystem& t) {
       MailTree(t, 4, 3, 2);
       t.FailOpen("r/d1");
       t.FailListing("r/d2/u1");
       t.FailOpen("r/d3/u2");
     }},
    {"WithoutIdentity",
     [](FakeFileSystem& t) {
       MailTree(t, 3, 3, 2);
       t.WithoutIdentity("r/d1");
       t.AddLink("r/d1/u0/again", "r/d1");
     }},
    {"ChangedSinceListed",
     [](FakeFileSystem& t) {
       MailTree(t, 3, 2, 2);
       // A folder listed as a file, and a file listed as a folder.
       t.AddDirectory("r/d1/u0/new-e.imap");
       t.AddFile("r/d1/u0/new-e.imap/e.imap");
       t.ListAs("r/d1/u0/new-e.imap", platform::ListedType::kFile);
       t.AddFile("r/d2/gone");
       t.ListAs("r/d2/gone", platform::ListedType::kDirectory);
     }},
    {"Deep",
     [](FakeFileSystem& t) {
       std::string path = "r";
       t.AddDirectory(path);
       for (int level = 0; level < 100; ++level) {
         t.AddDirectory(path + "/side");
         t.AddFile(path + "/side/e.imap");
         path += "/l";
         t.AddDirectory(path);
         t.AddFile(path + "/e-.imap");
       }
     }},
};

// The walk with and without reading ahead, for real or as a dry run.
void ExpectSameWithAndWithoutReadingAhead(
    const std::function<void(FakeFileSystem&)>& build, bool preview) {
  const WalkRecord without =
      WalkTree(build, ReadAheadPolicy::Never(), {}, preview);
  for (const std::size_t window : {1, 3, 8}) {
    SCOPED_TRACE("window " + std::to_string(window));
    const WalkRecord with =
        WalkTree(build, ReadAheadPolicy::Always(window), {}, preview);
    EXPECT_EQ(with.report, without.report);
    EXPECT_EQ(with.problems, without.problems);
    EXPECT_EQ(with.renames, without.renames);
    EXPECT_EQ(with.had_problems, without.had_problems);
    EXPECT_EQ(with.counts.folders, without.counts.folders);
    EXPECT_EQ(with.counts.files, without.counts.files);
    EXPECT_EQ(with.counts.renamed, without.counts.renamed);
  }
}

class ReadAheadTreeTest : public testing::TestWithParam<TreeCase> {};

TEST_P(ReadAheadTreeTest, WalkIsTheSameWithAndWithoutReadingAhead) {
  for (const bool preview : {false, true}) {
    SCOPED_TRACE(preview ? "dry run" : "run");
    ExpectSameWithAndWithoutReadingAhead(GetParam().build, preview);
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, ReadAheadTreeTest, testing::ValuesIn(kTrees),
                         [](const auto& info) { return info.param.name; });

// The folders entered between the moment each folder the walk took over was
// listed ahead and the moment it was entered.
std::vector<std::size_t> EnteredMeanwhile(const std::vector<std::string>& log) {
  std::map<std::string, std::size_t> listed_at;  // by path, entries so far
  std::size_t entered = 0;
  std::vector<std::size_t> meanwhile;
  for (const std::string& event : log) {
    if (event.starts_with("list ahead ")) {
      listed_at[event.substr(11)] = entered;
    } else if (event.starts_with("take listing ")) {
      meanwhile.push_back(entered - listed_at.at(event.substr(13)));
      ++entered;
    } else if (event.starts_with("list ")) {
      ++entered;
    }
  }
  return meanwhile;
}

TEST(ReadAheadTest, ListsFoldersAtMostTheWindowAheadOfTheWalk) {
  for (const std::size_t window : {1, 4, 8}) {
    SCOPED_TRACE("window " + std::to_string(window));
    // The walk's own listings are slow, so that the threads get ahead of
    // it however the system schedules them.
    const WalkRecord walk =
        WalkTree([](FakeFileSystem& t) { MailTree(t, 12, 6, 2); },
                 ReadAheadPolicy::Always(window), std::chrono::milliseconds(2));
    const std::vector<std::size_t> meanwhile = EnteredMeanwhile(walk.log);
    // Reading ahead took place, and never further than the window. A
    // window of one folder holds only the folder the walk enters next,
    // which the walk mostly reaches before a thread does, and then lists
    // itself.
    if (window > 1) {
      EXPECT_FALSE(meanwhile.empty());
    }
    for (const std::size_t folders : meanwhile) EXPECT_LE(folders, window);
  }
}

TEST(ReadAheadTest, NeverReadsAheadWithoutAWindow) {
  const WalkRecord walk =
      WalkTree([](FakeFileSystem& t) { MailTree(t, 5, 5, 1); },
               ReadAheadPolicy::Never());
  EXPECT_TRUE(EnteredMeanwhile(walk.log).empty());
}

TEST(ReadAheadTest, WaitsForSlowOpeningsBeforeReadingAhead) {
  // The fake opens folders in microseconds. A threshold far above that (far
  // above the program's own too, so that a busy machine that stops the walk
  // for a moment cannot make openings look slow) keeps to the walk's
  // thread.
  ReadAheadPolicy patient = ReadAheadPolicy::OfProgram();
  patient.slow_opening = std::chrono::milliseconds(100);
  const WalkRecord walk =
      WalkTree([](FakeFileSystem& t) { MailTree(t, 5, 5, 1); }, patient);
  EXPECT_TRUE(EnteredMeanwhile(walk.log).empty());
  // Where every opening counts as slow, it reads ahead once enough were.
  ReadAheadPolicy eager = ReadAheadPolicy::OfProgram();
  eager.slow_opening = std::chrono::nanoseconds(1);
  const WalkRecord measured =
      WalkTree([](FakeFileSystem& t) { MailTree(t, 5, 5, 1); }, eager,
               std::chrono::milliseconds(2));
  EXPECT_FALSE(EnteredMeanwhile(measured.log).empty());
}

TEST(ReadAheadTest, NoFolderIsBeingOpenedAheadOnceTheWalkReturns) {
  // The walk stops at its first report line, in r/d0, while r/d1 is still
  // being opened ahead. The walk's result is final only once nothing touches
  // the store any more on its behalf.
  std::vector<std::string> log;
  FakeFileSystem file_system(&log);
  file_system.ReadAhead();
  MailTree(file_system, 3, 1, 1);
  file_system.DelayOpeningAhead("r/d1", std::chrono::milliseconds(300));
  std::vector<std::string> stream_log;
  RecordingStream report("out", &stream_log);
  RecordingStream problems("err", &stream_log);
  report.FailAfterFlushes(
      0, {platform::ErrorKind::kDiskFull, 28, "No space left on device"});
  Walker walker(file_system, report, problems, nullptr,
                ReadAheadPolicy::Always(8));
  const WalkResult result = walker.ProcessPath("r", "r", '0');
  EXPECT_FALSE(result.output.ok());
  EXPECT_EQ(file_system.OpeningsAheadInProgress(), 0);
}

}  // namespace
}  // namespace brackenwold::walk
