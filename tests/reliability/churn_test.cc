// The program on a live mail store: while it repairs a tree of a few thousand
// files, a second process creates, deletes and renames files and whole user
// folders in it. No file may be lost or duplicated, every report line that
// standard error does not call failed must be a rename that happened, and
// every run must end with status 0 or 2.
//
// The tree and the churner's choices come from a seed that is printed;
// BRACKENWOLD_CHURN_SEED replays them (how they interleave with the program
// still varies), and BRACKENWOLD_CHURN_SECONDS runs the churn for longer
// than the default few seconds. A busy machine makes the test take longer,
// never fail: the runs go on until they have met enough churn and made
// enough renames to prove something, however long that takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"
#include "reliability/churner.h"
#include "reliability/report_lines.h"

namespace brackenwold {
namespace {

using testing::AnyOf;
using testing::EndsWith;
using testing::IsEmpty;
using testing_support::BrackenwoldPath;
using testing_support::Churner;
using testing_support::ChurnLog;
using testing_support::FailedRename;
using testing_support::ParseFailedRenames;
using testing_support::ParseReport;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::ReportedRename;
using testing_support::RunProgram;
using testing_support::TempTree;

constexpr int kDomains = 4;
constexpr int kUsersPerDomain = 8;
constexpr int kFilesPerUser = 100;
// Fewer churner steps than this, and the store hardly changed under the
// runs.
constexpr std::size_t kFewestChurnSteps = 100;
// Runs in a row that rename nothing while too few renames have been seen
// mean the program has stopped renaming; waiting for more would never end.
constexpr int kMostIdleRuns = 20;

std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value == nullptr ? fallback : std::strtoull(value, nullptr, 10);
}

// A run of the program and what it reported.
struct ChurnedRun {
  int status;
  std::vector<ReportedRename> lines;
  std::vector<FailedRename> failures;
  std::vector<std::string> other_errors;
};

// The program as it runs on a local disk, and with its openings slowed as
// on a network store, where it opens folders ahead of its walk.
struct Store {
  const char* name;
  bool slow_openings;
};

std::ostream& operator<<(std::ostream& out, const Store& store) {
  return out << store.name;
}

class ChurnTest : public testing::TestWithParam<Store> {
 protected:
  ChurnTest()
      : seed_(EnvironmentNumber("BRACKENWOLD_CHURN_SEED",
                                std::random_device()())),
        random_(seed_) {}

  // User folders full of files of every kind the program meets: names it
  // repairs, hyphenated names that collide with each other or with a plain
  // name, names whose every repaired form is taken, names it leaves alone,
  // hidden files. Every file's content is its path, so each is unique.
  void BuildTree() {
    for (int d = 0; d < kDomains; ++d) {
      const std::string domain = "dom" + std::to_string(d);
      domains_.push_back(domain);
      for (int u = 0; u < kUsersPerDomain; ++u) {
        const std::string folder = domain + "/user" + std::to_string(u);
        user_folders_.push_back(folder);
        tree_.AddDirectory("store/" + folder);
        while (files_in_folder_ < kFilesPerUser) AddGroup(folder);
        files_in_folder_ = 0;
      }
    }
  }

  void AddGroup(const std::string& folder) {
    const std::string id = std::to_string(++groups_);
    switch (std::uniform_int_distribution<int>(0, 9)(random_)) {
      case 0:
      case 1:
      case 2:
        AddFile(folder, "m" + id + "e.imap");
        AddFile(folder, "m" + id + "E.tmp");
        break;
      case 3:
        AddFile(folder, "k" + id + "Ee-x.imap");
        break;
      case 4:
      case 5:
        AddFile(folder, "h" + id + "-a.imap");
        AddFile(folder, "h" + id + "-b.imap");
        if (std::uniform_int_distribution<int>(0, 2)(random_) == 0) {
          AddFile(folder, "h" + id + ".imap");
        }
        break;
      case 6:
        AddFile(folder, "t" + id + "xe.tmp");
        for (int digit = 0; digit < 10; digit += 3) {
          AddFile(folder, "t" + id + "x" + std::to_string(digit) + ".tmp");
        }
        break;
      case 7:
        AddFile(folder, "q" + id + ".txt");
        AddFile(folder, "q" + id + "calendar.tmp");
        break;
      default:
        AddFile(folder, ".q" + id + "e.tmp");
        AddFile(folder, "q" + id + "-x.tmp");
        break;
    }
  }

  void AddFile(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    initial_[path] = "initial " + path;
    tree_.AddFile("store/" + path, initial_[path]);
    ++files_in_folder_;
  }

  // Renames the run claims to have made: its report lines that standard
  // error does not call failed.
  static std::size_t Claimed(const ChurnedRun& run) {
    return run.lines.size() - std::min(run.failures.size(), run.lines.size());
  }

  // Too few renames to check to prove anything.
  bool TooFewRenames(std::size_t renamed) const {
    return renamed <= initial_.size() / 4;
  }

  ChurnedRun RunOnce() {
    ProgramOptions options;
    options.environment.push_back("LC_ALL=C");
    options.slow_openings = GetParam().slow_openings;
    const ProgramRun run =
        RunProgram(BrackenwoldPath(), {tree_.Path("store")}, options);
    ChurnedRun churned{run.status, ParseReport(run.output), {}, {}};
    churned.failures = ParseFailedRenames(run.errors, &churned.other_errors);
    return churned;
  }

  // The path relative to the store, as the churner logs it.
  std::string Relative(const std::string& path) const {
    const std::string store = tree_.Path("store") + "/";
    EXPECT_TRUE(path.starts_with(store)) << path;
    return path.substr(store.size());
  }

  // True when the churner moved the path itself or a folder above it away.
  bool VacatedByChurner(const std::string& relative) const {
    for (std::size_t end = relative.find('/'); end != std::string::npos;
         end = relative.find('/', end + 1)) {
      if (log_.vacated.contains(relative.substr(0, end))) return true;
    }
    return log_.vacated.contains(relative);
  }

  std::optional<std::string> ReadFile(const std::string& relative) const {
    std::ifstream in(tree_.Path("store/" + relative), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool Exists(const std::string& relative) const {
    struct stat status;
    return ::lstat(tree_.Path("store/" + relative).c_str(), &status) == 0;
  }

  // The content a file was created with at this path, if anyone knows it:
  // not for a path that held several files in turn.
  const std::string* KnownContent(const std::string& relative) const {
    if (const auto it = initial_.find(relative); it != initial_.end()) {
      return log_.created.contains(relative) ? nullptr : &it->second;
    }
    if (log_.created.count(relative) == 1) {
      return &log_.created.find(relative)->second;
    }
    return nullptr;
  }

  void CheckRun(const ChurnedRun& run, std::size_t* renamed) const {
    EXPECT_THAT(run.status, AnyOf(0, 2));
    // A vanished folder stays silent; only renames may fail, because the
    // new name is taken or the file has gone. A folder moved below one the
    // walk has yet to reach, after the walk left it, is met again and noted.
    for (const std::string& error : run.other_errors) {
      EXPECT_THAT(error, EndsWith(": the same directory was walked already"));
    }
    std::map<ReportedRename, int> failed;
    for (const FailedRename& failure : run.failures) {
      EXPECT_THAT(failure.reason,
                  AnyOf("File exists", "No such file or directory"));
      ++failed[failure.rename];
    }
    for (const ReportedRename& line : run.lines) {
      if (failed[line] > 0) {
        --failed[line];
        continue;
      }
      ++*renamed;
      CheckRename(Relative(line.old_path), Relative(line.new_path));
    }
    for (const auto& [rename, unmatched] : failed) {
      EXPECT_EQ(unmatched, 0)
          << "failure without a report line: " << rename.old_path;
    }
  }

  // A rename reported as done: the file is at its new name and gone from
  // its old one, with the content it had, unless the churner moved one of
  // the two (or a folder above them) away since.
  void CheckRename(const std::string& from, const std::string& to) const {
    if (VacatedByChurner(from) || VacatedByChurner(to)) return;
    const std::optional<std::string> at_new_name = ReadFile(to);
    ASSERT_TRUE(at_new_name.has_value()) << from << " => " << to;
    if (const std::string* content = KnownContent(from)) {
      EXPECT_EQ(*at_new_name, *content) << from << " => " << to;
    }
    EXPECT_FALSE(Exists(from)) << from << " => " << to;
  }

  // Every file that ever was in the store and that the churner did not
  // delete is there exactly once, with its content.
  void CheckNothingLost() const {
    std::map<std::string, int> expected;
    for (const auto& [path, content] : initial_) ++expected[content];
    for (const auto& [path, content] : log_.created) ++expected[content];
    for (const std::string& content : log_.deleted) --expected[content];
    std::map<std::string, int> found;
    for (const auto& [path, content] : tree_.Snapshot("store")) {
      if (content != "<dir>") ++found[content];
    }
    std::vector<std::string> wrong;
    for (const auto& [content, count] : expected) {
      if (found[content] != count) {
        wrong.push_back(content + ": expected " + std::to_string(count) +
                        ", found " + std::to_string(found[content]));
      }
    }
    for (const auto& [content, count] : found) {
      if (!expected.contains(content)) {
        wrong.push_back(content + ": of unknown origin");
      }
    }
    EXPECT_THAT(wrong, IsEmpty()) << "files lost or duplicated";
  }

  TempTree tree_;
  TempTree log_folder_;
  const std::uint64_t seed_;
  std::mt19937_64 random_;
  std::vector<std::string> domains_;
  std::vector<std::string> user_folders_;
  std::map<std::string, std::string> initial_;
  int groups_ = 0;
  int files_in_folder_ = 0;
  ChurnLog log_;
};

TEST_P(ChurnTest, NothingIsLostWhileTheStoreChanges) {
  std::printf("churn seed %llu (replay with BRACKENWOLD_CHURN_SEED)\n",
              static_cast<unsigned long long>(seed_));
  SCOPED_TRACE("churn seed " + std::to_string(seed_));
  BuildTree();

  // The program runs again and again for as long as the churn lasts, so
  // that every run meets the store changing under it. The churn lasts at
  // least its time, and past it until the churner has made its steps and
  // the runs their renames, unless the churner or the program has stopped
  // working; the checks below then fail.
  const auto churn_time =
      std::chrono::seconds(EnvironmentNumber("BRACKENWOLD_CHURN_SECONDS", 3));
  std::vector<ChurnedRun> runs;
  {
    Churner churner(tree_.Path("store"), domains_, user_folders_,
                    seed_ ^ 0x9e3779b97f4a7c15u, log_folder_.Path("churn.log"));
    const auto end = std::chrono::steady_clock::now() + churn_time;
    std::size_t claimed = 0;
    int idle_runs = 0;
    const auto more_churn_needed = [&] {
      return churner.Steps() < kFewestChurnSteps && churner.Running();
    };
    const auto more_renames_needed = [&] {
      return TooFewRenames(claimed) && idle_runs < kMostIdleRuns;
    };
    do {
      runs.push_back(RunOnce());
      const std::size_t made = Claimed(runs.back());
      claimed += made;
      idle_runs = made == 0 ? idle_runs + 1 : 0;
    } while (std::chrono::steady_clock::now() < end || more_churn_needed() ||
             more_renames_needed());
    log_ = churner.Stop();
  }

  std::size_t lines = 0;
  std::size_t renamed = 0;
  for (const ChurnedRun& run : runs) {
    lines += run.lines.size();
    CheckRun(run, &renamed);
  }
  CheckNothingLost();
  std::printf(
      "%zu runs, %zu report lines, %zu renames done, %zu churner steps "
      "(%zu files created, %zu deleted, %zu paths renamed or deleted)\n",
      runs.size(), lines, renamed, log_.operations, log_.created.size(),
      log_.deleted.size(), log_.vacated.size());
  // A churn that never got going, or runs that renamed little, would prove
  // nothing.
  EXPECT_GE(log_.operations, kFewestChurnSteps);
  EXPECT_FALSE(TooFewRenames(renamed)) << renamed << " renames";
}

INSTANTIATE_TEST_SUITE_P(Builds, ChurnTest,
                         testing::Values(Store{"Program", false},
                                         Store{"SlowOpenings", true}),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace brackenwold
