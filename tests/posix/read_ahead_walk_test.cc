// The walk on real trees with folders opened ahead on other threads, against
// the same walk without: what it prints and what it leaves behind must be
// the same, with every descriptor budget, down to the smallest that leaves
// room for reading ahead.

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
  // The most threads the process had at a report line, and the threads it
  // had once the walk had returned.
  std::size_t threads_while_walking = 0;
  std::size_t threads_after = 0;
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

// A report stream that counts the process's threads at every line.
class ThreadCountingStream final : public RecordingStream {
 public:
  using RecordingStream::RecordingStream;
  platform::Status Write(std::string_view bytes) override {
    most_threads_ = std::max(most_threads_, ThreadCount());
    return RecordingStream::Write(bytes);
  }
  std::size_t most_threads() const { return most_threads_; }

 private:
  std::size_t most_threads_ = 0;
};

// The threads of this process once those that were joined are gone: the
// kernel may list a joined thread for a moment while it finishes it off.
std::size_t ThreadCountOnceSettled() {
  // A runtime may start a thread of its own with the first thread the
  // process starts and keep it (ThreadSanitizer does); one thread started
  // and joined first keeps that out of every count.
  static const bool runtime_threads_started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)runtime_threads_started;
  std::size_t lowest = ThreadCount();
  for (int look = 0; look < 20; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lowest = std::min(lowest, ThreadCount());
  }
  return lowest;
}

// Builds a tree with `build` in a fresh folder and walks its "m", giving
// what the walk printed with the paths made relative, and the tree after.
WalkRecord WalkFreshTree(const std::function<void(TempTree&)>& build,
                         ReadAheadPolicy policy, std::size_t budget) {
  TempTree tree;
  build(tree);
  std::vector<std::string> log;
  ThreadCountingStream report("out", &log);
  RecordingStream problems("err", &log);
  std::unique_ptr<platform::FileSystem> file_system =
      platform::MakeLinuxFileSystem(budget);
  ProblemLines problem_lines(problems);
  Walker walker(*file_system, report, problem_lines, text::LeadBytes(), nullptr,
                policy);
  const std::string root = tree.Path("m");
  const WalkResult result = walker.ProcessPath(root, root, '0');
  // The walker lives on; its threads must not.
  const std::size_t threads_after = ThreadCountOnceSettled();
  auto relative = [&](std::string text) {
    for (std::size_t at; (at = text.find(tree.root())) != std::string::npos;) {
      text.replace(at, tree.root().size(), "ROOT");
    }
    return text;
  };
  return {relative(report.flushed()), relative(problems.flushed()),
          result.had_problems,        tree.Snapshot(),
          report.most_threads(),      threads_after};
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
  // Every budget here leaves room for reading ahead, and the walk starts
  // its workers as soon as it has listed the root; none outlives it.
  if (!with.report.empty()) {
    EXPECT_GT(with.threads_while_walking, without.threads_while_walking);
  }
  EXPECT_EQ(with.threads_after, without.threads_after);
}

// Budgets from the smallest that leaves room for one folder ahead (the walk
// keeps two descriptors of its own) to a roomy one.
INSTANTIATE_TEST_SUITE_P(Trees, ReadAheadWalkTest,
                         testing::Combine(testing::ValuesIn(kTrees),
                                          testing::Values(4, 8, 512)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  "_budget" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The workers a walk of the tree `build` had at its report lines, beyond
// the threads the process has without them.
std::size_t WorkersWhileWalking(const std::function<void(TempTree&)>& build) {
  const std::size_t before = ThreadCountOnceSettled();
  const WalkRecord walk = WalkFreshTree(build, ReadAheadPolicy::Always(8), 64);
  EXPECT_EQ(walk.threads_after, before) << "a worker outlived the walk";
  return walk.threads_while_walking - before;
}

TEST(ReadAheadThreadsTest, StartsWorkersOnlyForFoldersToOpenAhead) {
  EXPECT_EQ(WorkersWhileWalking([](TempTree& t) {
              t.AddDirectory("m");
              t.AddFile("m/e.tmp");
            }),
            0u)
      << "a folder without folders";
  EXPECT_EQ(
      WorkersWhileWalking([](TempTree& t) { t.AddFile("m/only/e.imap"); }), 0u)
      << "a folder the walk enters next, with nothing before";
  EXPECT_EQ(WorkersWhileWalking([](TempTree& t) {
              t.AddFile("m/first/e.imap");
              t.AddFile("m/second/e.imap");
            }),
            1u)
      << "one folder to open ahead";
  const std::size_t store =
      WorkersWhileWalking([](TempTree& t) { MailStore(t, 4, 4, 1); });
  EXPECT_GT(store, 1u);
  EXPECT_LE(store, 8u);
}

}  // namespace
}  // namespace brackenwold::walk
