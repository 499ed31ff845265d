// The walk on real trees with folders listed ahead on other threads, against
// the same walk without: what it prints and what it leaves behind must be
// the same, with every descriptor budget, down to the smallest.

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/file_system.h"
#include "posix/temp_tree.h"
#include "support/fake_file_system.h"
#include "walk/walker.h"

namespace brackenwold::walk {
namespace {

using testing_support::RecordingStream;
using testing_support::TempTree;

struct WalkRecord {
  std::string report;
  std::string problems;
  bool had_problems = false;
  std::map<std::string, std::string> tree_after;
};

// The threads of this process.
std::size_t ThreadCount() {
  std::size_t threads = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++threads;
  }
  ::closedir(tasks);
  return threads;
}

// Builds a tree with `build` in a fresh folder and walks its "m", giving
// what the walk printed with the paths made relative, and the tree after.
WalkRecord WalkFreshTree(const std::function<void(TempTree&)>& build,
                         ReadAheadPolicy policy, std::size_t budget,
                         std::size_t* threads_after = nullptr) {
  TempTree tree;
  build(tree);
  std::vector<std::string> log;
  RecordingStream report("out", &log);
  RecordingStream problems("err", &log);
  std::unique_ptr<platform::FileSystem> file_system =
      platform::MakeLinuxFileSystem(budget);
  Walker walker(*file_system, report, problems, nullptr, policy);
  const std::string root = tree.Path("m");
  const WalkResult result = walker.ProcessPath(root, root, '0');
  // The threads live as long as the walker does.
  if (threads_after != nullptr) *threads_after = ThreadCount();
  auto relative = [&](std::string text) {
    for (std::size_t at; (at = text.find(tree.root())) != std::string::npos;) {
      text.replace(at, tree.root().size(), "ROOT");
    }
    return text;
  };
  return {relative(report.flushed()), relative(problems.flushed()),
          result.had_problems, tree.Snapshot()};
}

void MailStore(TempTree& tree, int domains, int users, int messages) {
  tree.AddDirectory("m");
  for (int d = 0; d < domains; ++d) {
    for (int u = 0; u < users; ++u) {
      const std::string user =
          "m/dom" + std::to_string(d) + "/user" + std::to_string(u);
      tree.AddDirectory(user);
      for (int i = 0; i < messages; ++i) {
        tree.AddFile(user + "/" + std::to_string(i) +
                     (i % 2 == 0 ? ".relay-e.imap" : ".imap"));
      }
    }
  }
}

struct TreeCase {
  const char* name;
  std::function<void(TempTree&)> build;
};

std::ostream& operator<<(std::ostream& out, const TreeCase& tree) {
  return out << tree.name;
}

const TreeCase kTrees[] = {
    {"MailStore", [](TempTree& t) { MailStore(t, 5, 6, 4); }},
    {"Collisions",
     [](TempTree& t) {
       MailStore(t, 3, 3, 2);
       t.AddFile("m/dom1/user2/x-.imap");
       t.AddFile("m/dom1/user2/x.imap");
       t.AddFile("m/dom2/user0/1e.imap");
       t.AddFile("m/dom2/user0/10.imap");
     }},
    {"LinksAndLoops",
     [](TempTree& t) {
       MailStore(t, 4, 3, 2);
       // Walked before the folder it leads to, which was listed ahead.
       t.AddSymlink("m/a-link", "dom3");
       t.AddSymlink("m/dom1/user0/up", "../..");
       t.AddSymlink("m/dom2/again", "../dom2");
       t.AddSymlink("m/dom0/broken-e.imap", "nowhere");
     }},
    {"HiddenEntries",
     [](TempTree& t) {
       MailStore(t, 3, 3, 2);
       t.AddFile("m/.hidden/e.imap");
       t.AddFile("m/dom1/.cache-e/e.imap");
       t.AddFile("m/dom2/user1/.e.imap");
     }},
    {"Deep",
     [](TempTree& t) {
       std::string path = "m";
       for (int level = 0; level < 150; ++level) {
         t.AddFile(path + "/side/e.imap");
         path += "/l";
         t.AddFile(path + "/e-.imap");
       }
     }},
};

class ReadAheadWalkTest
    : public testing::TestWithParam<std::tuple<TreeCase, std::size_t>> {};

TEST_P(ReadAheadWalkTest, PrintsAndRenamesTheSameAsWithoutReadingAhead) {
  const auto& [tree, budget] = GetParam();
  const WalkRecord without =
      WalkFreshTree(tree.build, ReadAheadPolicy::Never(), budget);
  const WalkRecord with =
      WalkFreshTree(tree.build, ReadAheadPolicy::Always(8), budget);
  EXPECT_EQ(with.report, without.report);
  EXPECT_EQ(with.problems, without.problems);
  EXPECT_EQ(with.had_problems, without.had_problems);
  EXPECT_EQ(with.tree_after, without.tree_after);
}

// Budgets from the smallest a walk may have to a roomy one.
INSTANTIATE_TEST_SUITE_P(Trees, ReadAheadWalkTest,
                         testing::Combine(testing::ValuesIn(kTrees),
                                          testing::Values(2, 8, 512)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  "_budget" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The threads of this process once those that were joined are gone: the
// kernel may list a joined thread for a moment while it finishes it off.
std::size_t ThreadCountOnceSettled() {
  std::size_t lowest = ThreadCount();
  for (int look = 0; look < 20; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lowest = std::min(lowest, ThreadCount());
  }
  return lowest;
}

// The threads a walk of the tree `build` makes has while the walker lives:
// they end with it. Counting those that are gone afterwards leaves out any
// thread of the runtime's own that outlives it.
std::size_t WalkersThreads(const std::function<void(TempTree&)>& build) {
  std::size_t while_walking = 0;
  WalkFreshTree(build, ReadAheadPolicy::Always(8), 64, &while_walking);
  return while_walking - ThreadCountOnceSettled();
}

TEST(ReadAheadThreadsTest, StartsNoThreadWhereThereIsNothingToListAhead) {
  EXPECT_EQ(WalkersThreads([](TempTree& t) { t.AddFile("m", "a root file"); }),
            0u);
  EXPECT_EQ(WalkersThreads([](TempTree& t) { t.AddDirectory("m"); }), 0u)
      << "an empty folder";
  EXPECT_EQ(WalkersThreads([](TempTree& t) { t.AddFile("m/only/e.imap"); }), 1u)
      << "one folder to list ahead";
  const std::size_t store =
      WalkersThreads([](TempTree& t) { MailStore(t, 4, 4, 1); });
  EXPECT_GT(store, 1u);
  EXPECT_LE(store, 8u);
}

}  // namespace
}  // namespace brackenwold::walk
