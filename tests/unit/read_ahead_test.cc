#include "walk/read_ahead.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dry_run/preview_file_system.h"
#include "platform/threads.h"
#include "support/fake_file_system.h"
#include "walk/walker.h"

namespace brackenwold::walk {
namespace {

using testing_support::FakeFileSystem;
using testing_support::RecordingStream;

// Everything a walk shows of itself: its lines, its renames and its result,
// and what it left behind.
struct WalkRecord {
  std::string report;
  std::string problems;
  std::vector<std::string> renames;
  bool had_problems = false;
  WalkCounts counts;
  std::vector<std::string> log;
  // How often each directory was opened, and what was still open or
  // pinned once the walk had returned.
  std::map<std::string, int> openings;
  int left_open = 0;
  int left_pinned = 0;
  int unpinned_openings_ahead = 0;
};

// How the openings ahead are let through: as soon as they come (no gate),
// or held at gates and released by a thread of the test, those that have
// arrived together in an order drawn from `seed`, so that each seed makes
// another interleaving of the walk and the workers.
struct Releases {
  bool gated = false;
  unsigned seed = 0;
  // Openings the releaser leaves to a condition the test set in the fake.
  std::vector<std::string> left_alone;
};

Releases Gated(unsigned seed, std::vector<std::string> left_alone = {}) {
  return Releases{true, seed, std::move(left_alone)};
}

// Releases the openings ahead held at the fake's gates until the walk has
// returned: all that have arrived, in a random order, each time. It never
// waits for an arrival while holding one back, since the walk may be
// waiting for that one.
class Releaser {
 public:
  Releaser(FakeFileSystem& file_system, const Releases& releases)
      : file_system_(file_system), releases_(releases) {
    if (releases.gated) {
      thread_ = platform::Thread::Start([this] { Run(); });
    }
  }
  ~Releaser() {
    file_system_.WalkFinished();
    thread_.reset();
  }

 private:
  void Run() {
    std::mt19937 random(releases_.seed);
    std::vector<std::string> held;
    for (;;) {
      while (std::optional<std::string> next = file_system_.NextHeld(false)) {
        held.push_back(*next);
      }
      std::shuffle(held.begin(), held.end(), random);
      for (const std::string& path : held) {
        if (std::find(releases_.left_alone.begin(), releases_.left_alone.end(),
                      path) == releases_.left_alone.end()) {
          file_system_.Release(path);
        }
      }
      held.clear();
      std::optional<std::string> next = file_system_.NextHeld();
      if (!next) return;
      held.push_back(*next);
    }
  }

  FakeFileSystem& file_system_;
  const Releases releases_;
  std::unique_ptr<platform::Thread> thread_;
};

using TreeBuilder = std::function<void(FakeFileSystem&)>;

// Walks the tree `build` makes, for real or as a preview (a dry run).
WalkRecord WalkTree(const TreeBuilder& build, ReadAheadPolicy policy,
                    Releases releases = {}, bool preview = false,
                    std::optional<int> report_lines = std::nullopt) {
  WalkRecord record;
  FakeFileSystem file_system(&record.log);
  build(file_system);
  if (releases.gated) file_system.GateOpeningsAhead();
  // The streams keep a log of their own: the file system's log is written
  // by the threads that read ahead as well, under the file system's lock.
  std::vector<std::string> stream_log;
  RecordingStream report("out", &stream_log);
  RecordingStream problems("err", &stream_log);
  ProblemLines problem_lines(problems);
  if (report_lines) {
    report.FailAfterFlushes(
        *report_lines, {platform::ErrorKind::kDiskFull, 28, "No space left"});
  }
  dry_run::PreviewFileSystem previewed(file_system, file_system);
  WalkResult result;
  {
    Releaser releaser(file_system, releases);
    Walker walker(
        preview ? static_cast<platform::FileSystem&>(previewed) : file_system,
        report, problem_lines, text::LeadBytes(), nullptr, policy);
    result = walker.ProcessPath("r", "r", '0');
    record.left_open = file_system.OpenDirectories();
    record.left_pinned = file_system.PinsHeld();
  }
  record.report = report.flushed();
  record.problems = problems.flushed();
  record.had_problems = result.had_problems;
  record.counts = result.counts;
  record.unpinned_openings_ahead = file_system.UnpinnedOpeningsAhead();
  for (const std::string& event : record.log) {
    if (event.starts_with("rename ")) record.renames.push_back(event);
    for (const char* opening : {"open ahead ", "open "}) {
      if (event.starts_with(opening)) {
        const std::string path = event.substr(std::string(opening).size());
        record.openings[path] = file_system.OpeningsOf(path);
        break;
      }
    }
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
  // Folders the walk reaches through a link before it reaches them as
  // real children, which it then does not enter. The folders below them
  // may have been opened ahead on the way to the real child, which reading
  // ahead cannot foresee: each may be opened once more than without.
  std::vector<std::string> reached_twice = {};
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
    // leads to, which was listed ahead before: that listing is stale, and
    // the folder, walked already, is not entered again.
    {"LinkToALaterSibling",
     [](FakeFileSystem& t) {
       MailTree(t, 3, 2, 3);
       t.AddLink("r/a-link", "r/d2");
       t.AddLink("r/d0/u0-link", "r/d0/u1");
     },
     {"r/d2/", "r/d0/u1/"}},
    // Without identities the walk enters the folder the link leads to
    // again as the real child, and must find there the names the link's
    // walk gave its files, not a listing taken ahead before. Its folders
    // come first, so that it is listed ahead while the walk is in them.
    {"LinkToALaterSiblingWithoutIdentity",
     [](FakeFileSystem& t) {
       t.AddDirectory("r");
       t.AddLink("r/a-link", "r/b");
       t.AddDirectory("r/b");
       t.WithoutIdentity("r/b");
       for (int m = 0; m < 4; ++m) {
         t.AddDirectory("r/b/s" + std::to_string(m));
         t.AddFile("r/b/" + std::to_string(m) + "-e--.imap");
       }
     },
     {"r/b/"}},
    // The same a level down, where the walk may rename the files while
    // the folder holding them is being listed ahead.
    {"LinkToALaterSiblingWithoutIdentityBelow",
     [](FakeFileSystem& t) {
       t.AddDirectory("r");
       t.AddLink("r/a-link", "r/b");
       for (const char* folder : {"r/b", "r/b/u"}) {
         t.AddDirectory(folder);
         t.WithoutIdentity(folder);
       }
       for (int m = 0; m < 4; ++m) {
         t.AddFile("r/b/u/" + std::to_string(m) + "-e--.imap");
       }
     },
     {"r/b/"}},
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
       // A folder listed as a file whose name never changes: passed over,
       // it is counted as the file it was listed as.
       t.AddDirectory("r/d0/u1/plain.imap");
       t.AddFile("r/d0/u1/plain.imap/e.imap");
       t.ListAs("r/d0/u1/plain.imap", platform::ListedType::kFile);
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

// The walk with and without reading ahead, for real or as a dry run, with
// every window and several interleavings: the same lines, renames and
// counts, no folder opened more often, and nothing left open or pinned.
// How often reading ahead may open `path` where the walk without it opens
// it `plain` times.
int OpeningsAllowed(const std::string& path, int plain,
                    const std::vector<std::string>& reached_twice) {
  for (const std::string& folder : reached_twice) {
    if (path.starts_with(folder)) return plain + 1;
  }
  return plain;
}

// What two walks of one tree said and did: the same lines, renames and
// counts.
void ExpectSameOutcome(const WalkRecord& a, const WalkRecord& b) {
  EXPECT_EQ(a.report, b.report);
  EXPECT_EQ(a.problems, b.problems);
  EXPECT_EQ(a.renames, b.renames);
  EXPECT_EQ(a.had_problems, b.had_problems);
  EXPECT_EQ(a.counts.folders, b.counts.folders);
  EXPECT_EQ(a.counts.files, b.counts.files);
  EXPECT_EQ(a.counts.renamed, b.counts.renamed);
}

// A clock by which folders take by turns long and no time: every `readings`
// readings, the time from one reading to the next changes between a second
// and a nanosecond, so that a walk timed by it turns reading ahead on and
// off again and again. Read from every thread.
std::function<std::chrono::steady_clock::time_point()> SwitchingClock(
    long long readings) {
  auto read = std::make_shared<std::atomic<long long>>(0);
  auto elapsed = std::make_shared<std::atomic<long long>>(0);
  return [=] {
    const long long step =
        (read->fetch_add(1) / readings) % 2 == 0 ? 1'000'000'000 : 1;
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(elapsed->fetch_add(step) + step));
  };
}

// Reading ahead that starts and stops with how long folders take, on a
// clock that changes its mind every few folders.
ReadAheadPolicy Switching(std::size_t window) {
  ReadAheadPolicy policy = ReadAheadPolicy::WhenSlow();
  policy.window = window;
  policy.slow_folder = std::chrono::milliseconds(1);
  policy.sample = 4;
  policy.now = SwitchingClock(14);
  return policy;
}

void ExpectSameWithAndWithoutReadingAhead(
    const TreeBuilder& build, const std::vector<std::string>& reached_twice,
    bool preview) {
  const WalkRecord without =
      WalkTree(build, ReadAheadPolicy::Never(), {}, preview);
  struct Variant {
    ReadAheadPolicy policy;
    Releases releases;
    bool switching = false;
  };
  std::vector<Variant> variants;
  for (const std::size_t window : {1, 3, 8}) {
    variants.push_back({ReadAheadPolicy::Always(window), {}});
    variants.push_back({Switching(window), {}, true});
  }
  for (unsigned seed = 1; seed <= 4; ++seed) {
    variants.push_back({ReadAheadPolicy::Always(3), Gated(seed)});
    variants.push_back({ReadAheadPolicy::Always(8), Gated(seed)});
    variants.push_back({Switching(8), Gated(seed), true});
  }
  for (const Variant& variant : variants) {
    SCOPED_TRACE(
        "window " + std::to_string(variant.policy.window) +
        (variant.switching ? ", on and off" : "") +
        (variant.releases.gated
             ? ", release order " + std::to_string(variant.releases.seed)
             : ", ungated"));
    const WalkRecord with =
        WalkTree(build, variant.policy, variant.releases, preview);
    ExpectSameOutcome(with, without);
    for (const auto& [path, count] : with.openings) {
      const auto plain = without.openings.find(path);
      EXPECT_LE(count,
                OpeningsAllowed(
                    path, plain == without.openings.end() ? 0 : plain->second,
                    reached_twice))
          << path << " opened more often than without reading ahead";
    }
    EXPECT_EQ(with.left_open, 0);
    EXPECT_EQ(with.left_pinned, 0);
    EXPECT_EQ(with.unpinned_openings_ahead, 0);
  }
}

class ReadAheadTreeTest : public testing::TestWithParam<TreeCase> {};

TEST_P(ReadAheadTreeTest, WalkIsTheSameWithAndWithoutReadingAhead) {
  for (const bool preview : {false, true}) {
    SCOPED_TRACE(preview ? "dry run" : "run");
    ExpectSameWithAndWithoutReadingAhead(GetParam().build,
                                         GetParam().reached_twice, preview);
  }
}

// Files whose names never change are passed over by the listings and only
// counted: the walk says and does the same as when it visits every file.
TEST_P(ReadAheadTreeTest, WalkIsTheSameVisitingEveryFile) {
  const TreeBuilder& build = GetParam().build;
  const TreeBuilder every_file = [&build](FakeFileSystem& t) {
    build(t);
    t.ListEveryFile();
  };
  for (const bool preview : {false, true}) {
    for (const ReadAheadPolicy& policy :
         {ReadAheadPolicy::Never(), ReadAheadPolicy::Always(3)}) {
      SCOPED_TRACE(std::string(preview ? "dry run" : "run") + ", window " +
                   std::to_string(policy.window));
      const WalkRecord visited = WalkTree(every_file, policy, {}, preview);
      const WalkRecord passed = WalkTree(build, policy, {}, preview);
      ExpectSameOutcome(passed, visited);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, ReadAheadTreeTest, testing::ValuesIn(kTrees),
                         [](const auto& info) { return info.param.name; });

// Where each event of `log` names `path` after `prefix`, its place.
std::optional<std::size_t> PlaceOf(const std::vector<std::string>& log,
                                   const std::string& event) {
  const auto found = std::find(log.begin(), log.end(), event);
  if (found == log.end()) return std::nullopt;
  return static_cast<std::size_t>(found - log.begin());
}

void SmallStore(FakeFileSystem& tree) {
  tree.AddDirectory("r");
  for (const char* user : {"r/a", "r/b", "r/c", "r/d"}) {
    tree.AddDirectory(user);
    tree.AddDirectory(std::string(user) + "/new");
    tree.AddFile(std::string(user) + "/new/e.tmp");
  }
}

// Every folder is opened once, whether a worker opened it ahead or the walk
// got there first (taking it from the queue, or waiting for the worker),
// and each folder the walk waits for is one a worker opened before the walk
// reached it.
TEST(ReadAheadTest, EachFolderIsOpenedOnceWhicheverComesFirst) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("release order " + std::to_string(seed));
    ReadAheadPolicy policy = ReadAheadPolicy::Always(8);
    // Fewer threads than folders in the window, so that folders also wait
    // in the queue when the walk reaches them.
    policy.threads = 2;
    const WalkRecord walk = WalkTree(SmallStore, policy, Gated(seed));
    for (const auto& [path, count] : walk.openings) {
      EXPECT_EQ(count, 1) << path;
    }
    EXPECT_EQ(walk.openings.size(), 9u);
    EXPECT_EQ(walk.counts.renamed, 4u);
    EXPECT_EQ(walk.left_open, 0);
  }
}

// The walk's own openings below the root wait until three openings ahead
// have begun, so that the walk cannot overtake the workers however the
// system schedules them: folders are opened ahead, each once.
TEST(ReadAheadTest, OpensFoldersAheadOfTheWalk) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("release order " + std::to_string(seed));
    const WalkRecord walk = WalkTree(
        [](FakeFileSystem& tree) {
          SmallStore(tree);
          tree.HoldWalkUntilOpeningsAhead(3);
        },
        ReadAheadPolicy::Always(8), Gated(seed));
    const auto opened_ahead = std::count_if(
        walk.log.begin(), walk.log.end(),
        [](const auto& e) { return e.starts_with("open ahead "); });
    EXPECT_GE(opened_ahead, 3);
    for (const auto& [path, count] : walk.openings) {
      EXPECT_EQ(count, 1) << path;
    }
    EXPECT_EQ(walk.counts.renamed, 4u);
  }
}

TEST(ReadAheadTest, NeverOpensAheadWithoutAWindowOrRoom) {
  const WalkRecord without_window =
      WalkTree(SmallStore, ReadAheadPolicy::Never());
  const WalkRecord without_room = WalkTree(
      [](FakeFileSystem& tree) {
        SmallStore(tree);
        tree.SetRoomForOpeningsAhead(0);
      },
      ReadAheadPolicy::Always(8));
  for (const WalkRecord* walk : {&without_window, &without_room}) {
    for (const std::string& event : walk->log) {
      EXPECT_FALSE(event.starts_with("open ahead ")) << event;
    }
    EXPECT_EQ(walk->counts.renamed, 4u);
  }
}

TEST(ReadAheadTest, WaitsForSlowFoldersBeforeReadingAhead) {
  // The fake opens and lists folders in microseconds. A threshold far above
  // that (far above the program's own too, so that a busy machine that
  // stops the walk for a moment cannot make folders look slow) keeps to the
  // walk's thread.
  ReadAheadPolicy patient = ReadAheadPolicy::WhenSlow();
  patient.slow_folder = std::chrono::hours(1);
  // Where every folder counts as slow, it reads ahead once enough were.
  ReadAheadPolicy eager = ReadAheadPolicy::WhenSlow();
  eager.slow_folder = std::chrono::nanoseconds(1);
  const auto store = [](FakeFileSystem& t) {
    MailTree(t, 5, 5, 1);
    t.HoldWalkUntilOpeningsAhead(1);
  };
  auto opened_ahead = [](const WalkRecord& walk) {
    return std::count_if(walk.log.begin(), walk.log.end(), [](const auto& e) {
      return e.starts_with("open ahead ");
    });
  };
  EXPECT_EQ(opened_ahead(WalkTree(store, patient)), 0);
  EXPECT_GT(opened_ahead(WalkTree(store, eager)), 0);
}

// Reading ahead while folders are slow (1 ms, judged on samples of 4), on
// a clock whose first `reads` readings each move it by `first`, and every
// one after by `then`.
ReadAheadPolicy TimedInTwoSpells(int reads, std::chrono::nanoseconds first,
                                 std::chrono::nanoseconds then) {
  ReadAheadPolicy policy = ReadAheadPolicy::WhenSlow();
  policy.slow_folder = std::chrono::milliseconds(1);
  policy.sample = 4;
  auto read = std::make_shared<std::atomic<int>>(0);
  auto elapsed = std::make_shared<std::atomic<long long>>(0);
  policy.now = [=] {
    const long long step = (read->fetch_add(1) < reads ? first : then).count();
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(elapsed->fetch_add(step) + step));
  };
  return policy;
}

// A walk whose first folders are slow and the rest fast, as where a walk
// reaches the part of a store the system holds in memory: reading ahead
// starts, and stops again on what the workers timed, so that the last
// domain in the walk's order (d9, after d10 and d11) and its users are the
// walk's own to open.
TEST(ReadAheadTest, StopsReadingAheadOnceFoldersAreFast) {
  const ReadAheadPolicy policy = TimedInTwoSpells(40, std::chrono::seconds(1),
                                                  std::chrono::nanoseconds(1));
  const WalkRecord walk = WalkTree(
      [](FakeFileSystem& t) {
        MailTree(t, 12, 4, 1);
        // Once reading ahead starts, the walk cannot overtake it at once.
        t.HoldWalkUntilOpeningsAhead(1);
      },
      policy);
  const auto opened_ahead = [&walk](const std::string& path) {
    return PlaceOf(walk.log, "open ahead " + path).has_value();
  };
  EXPECT_TRUE(std::any_of(walk.log.begin(), walk.log.end(), [](const auto& e) {
    return e.starts_with("open ahead ");
  }));
  EXPECT_FALSE(opened_ahead("r/d9"));
  for (int u = 0; u < 4; ++u) {
    EXPECT_FALSE(opened_ahead("r/d9/u" + std::to_string(u))) << u;
  }
  EXPECT_EQ(walk.counts.folders, 61u);
  EXPECT_EQ(walk.left_open, 0);
}

// A chain of folders one below the other, then a folder beside it, where
// folders turn slow once the walk is deep in the chain. The walk would
// only wait for a worker to open the next folder of the chain, so it opens
// each itself; the folder after the chain, at the top, is read ahead.
TEST(ReadAheadTest, LeavesAChainToTheWalkAndReadsAheadTheFolderAfterIt) {
  const ReadAheadPolicy policy = TimedInTwoSpells(
      20, std::chrono::nanoseconds(1), std::chrono::seconds(1));
  const WalkRecord walk = WalkTree(
      [](FakeFileSystem& t) {
        t.AddDirectory("r");
        std::string path = "r/a";
        for (int level = 0; level < 30; ++level) {
          t.AddDirectory(path);
          t.AddFile(path + "/e.imap");
          path += "/l";
        }
        t.AddDirectory("r/b");
        t.AddFile("r/b/e.imap");
        // Once reading ahead starts, the walk cannot overtake it.
        t.HoldWalkUntilOpeningsAhead(1);
      },
      policy);
  for (const std::string& event : walk.log) {
    EXPECT_FALSE(event.starts_with("open ahead r/a")) << event;
  }
  EXPECT_TRUE(PlaceOf(walk.log, "open ahead r/b"));
  EXPECT_EQ(walk.counts.folders, 32u);
  EXPECT_EQ(walk.counts.renamed, 31u);
}

// How long each folder of a walk took to open and list: `count` folders of
// `micros` microseconds each, one run after another.
std::vector<std::chrono::microseconds> Folders(
    std::initializer_list<std::pair<int, int>> runs) {
  std::vector<std::chrono::microseconds> folders;
  for (const auto& [count, micros] : runs) {
    folders.insert(folders.end(), count, std::chrono::microseconds(micros));
  }
  return folders;
}

// Whether the walk reads ahead after each folder: '+' where it does.
std::string Decisions(std::initializer_list<std::pair<int, char>> runs) {
  std::string decisions;
  for (const auto& [count, decision] : runs) decisions.append(count, decision);
  return decisions;
}

struct GaugeCase {
  const char* name;
  ReadAheadPolicy policy;
  std::vector<std::chrono::microseconds> folders;
  std::string decisions;
};

std::ostream& operator<<(std::ostream& out, const GaugeCase& gauge) {
  return out << gauge.name;
}

// The rule the program applies to a local store (ReadAheadPolicy::WhenSlow)
// and to a network store (Always), on the times folders take: a cold cache
// reads every folder from the disk, tens of microseconds and more; a warm
// one holds small folders for a few microseconds, with now and then a
// thread stopped by the system for a while.
const GaugeCase kGaugeCases[] = {
    {"ColdLocalSmallFolders", ReadAheadPolicy::WhenSlow(),
     Folders({{8, 63}, {8, 40}, {8, 63}, {8, 40}}),
     Decisions({{7, '.'}, {25, '+'}})},
    {"MostlyCached", ReadAheadPolicy::WhenSlow(),
     Folders({{12, 5}, {4, 63}, {12, 5}, {4, 63}, {12, 5}, {4, 63}}),
     Decisions({{48, '.'}})},
    {"WarmLocalSmallFolders", ReadAheadPolicy::WhenSlow(),
     Folders({{20, 5}, {1, 3000}, {20, 4}, {2, 900}, {40, 6}}),
     Decisions({{83, '.'}})},
    // Listing a thousand entries takes longer than handing it over, even
    // from the cache.
    {"WarmLocalLargeFolders", ReadAheadPolicy::WhenSlow(),
     Folders({{4, 8}, {20, 300}}), Decisions({{11, '.'}, {13, '+'}})},
    // Once the walk reaches the folders the cache holds, reading ahead
    // stops at the end of the first whole sample of them.
    {"ColdThenWarm", ReadAheadPolicy::WhenSlow(), Folders({{16, 200}, {40, 5}}),
     Decisions({{7, '.'}, {24, '+'}, {25, '.'}})},
    // A quarter of a sample slow keeps reading ahead; fewer stops it.
    {"SlowingDown", ReadAheadPolicy::WhenSlow(),
     Folders({{16, 200}, {4, 50}, {12, 49}, {3, 50}, {13, 49}}),
     Decisions({{7, '.'}, {40, '+'}, {1, '.'}})},
    {"NetworkStore", ReadAheadPolicy::Always(8), Folders({{40, 5}}),
     Decisions({{40, '+'}})},
    {"Never", ReadAheadPolicy::Never(), Folders({{40, 5000}}),
     Decisions({{40, '.'}})},
};

class ReadAheadGaugeTest : public testing::TestWithParam<GaugeCase> {};

TEST_P(ReadAheadGaugeTest, ReadsAheadWhileFoldersAreSlow) {
  ReadAheadGauge gauge(GetParam().policy);
  std::string decisions;
  for (const std::chrono::microseconds took : GetParam().folders) {
    gauge.Timed(took);
    decisions += gauge.reading_ahead() ? '+' : '.';
  }
  EXPECT_EQ(decisions, GetParam().decisions);
}

INSTANTIATE_TEST_SUITE_P(Folders, ReadAheadGaugeTest,
                         testing::ValuesIn(kGaugeCases),
                         [](const auto& info) { return info.param.name; });

// A walk stopped by a failed report line, with one domain held by the only
// worker and the later ones queued behind it. The held one is let through
// only once the queued ones no longer pin the root, that is once they were
// dropped: had the walk waited for the held one first, it would wait
// forever; had it let the queued ones run, they would show in the log.
TEST(ReadAheadTest, AWalkThatEndsDropsQueuedWorkAndWaitsForWorkUnderWay) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("release order " + std::to_string(seed));
    ReadAheadPolicy policy = ReadAheadPolicy::Always(8);
    policy.threads = 1;
    const Releases releases = Gated(seed, {"r/d1"});
    const WalkRecord walk = WalkTree(
        [](FakeFileSystem& t) {
          MailTree(t, 6, 1, 1);
          t.ReleaseWhenPinsDropTo("r/d1", "r", 1);
        },
        policy, releases, false, /*report_lines=*/0);
    EXPECT_EQ(walk.renames.size(), 0u);
    for (int d = 2; d < 6; ++d) {
      const std::string domain = "r/d" + std::to_string(d);
      EXPECT_FALSE(PlaceOf(walk.log, "open ahead " + domain)) << domain;
    }
    EXPECT_EQ(walk.left_open, 0);
    EXPECT_EQ(walk.left_pinned, 0);
  }
}

}  // namespace
}  // namespace brackenwold::walk
