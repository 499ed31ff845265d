// Links in the store: lattices of links that lead to the same folders from
// many places, and links planted by other users for a run with root's
// privileges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <string>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"

namespace brackenwold {
namespace {

using testing_support::BrackenwoldPath;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;

ProgramRun RunOn(const std::string& root) {
  ProgramOptions options;
  options.environment.push_back("LC_ALL=C");
  return RunProgram(BrackenwoldPath(), {root}, options);
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// A chain of folders, each holding a file and two links to the next one:
// followed blindly, the walk below the top doubles with every level.
TEST(LinkLatticeTest, EveryFolderIsWalkedOnceThroughLinks) {
  constexpr int kLevels = 20;
  TempTree tree;
  for (int k = 0; k <= kLevels; ++k) {
    const std::string folder = "m/.store/n" + std::to_string(k);
    tree.AddFile(folder + "/e" + std::to_string(k) + ".tmp");
    if (k == kLevels) break;
    const std::string next = "../n" + std::to_string(k + 1);
    tree.AddSymlink(folder + "/a", next);
    tree.AddSymlink(folder + "/b", next);
  }
  tree.AddSymlink("m/start", ".store/n0");

  const ProgramRun run = RunOn(tree.Path("m"));

  EXPECT_EQ(run.status, 0);
  // Each folder's file is renamed once, on the first way in; the second
  // link of every level is noted and not followed.
  EXPECT_EQ(CountOf(run.output, "\r\n"), kLevels + 1u);
  EXPECT_EQ(CountOf(run.errors,
                    ": the directory it leads to was walked "
                    "already\r\n"),
            static_cast<std::size_t>(kLevels));
  EXPECT_EQ(CountOf(run.errors, "\r\n"), static_cast<std::size_t>(kLevels));
  for (const auto& [name, content] : tree.Snapshot("m/.store")) {
    EXPECT_FALSE(name.ends_with(".tmp") && name.find("/e") != std::string::npos)
        << name << " was not renamed";
  }
}

struct OwnerCase {
  const char* name;
  uid_t link_owner;
  uid_t folder_owner;
  bool followed;
};

void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }

class PlantedLinkTest : public testing::TestWithParam<OwnerCase> {};

// With root's privileges, a link is followed only when root or the run's
// user made it, or when its owner also owns what it leads to. Any other is
// an entry like a file: the link may be renamed itself, and what it leads
// to stays as it is.
TEST_P(PlantedLinkTest, FollowsOnlyLinksOfTrustedOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files for others";
  const OwnerCase& owners = GetParam();
  TempTree tree;
  tree.AddFile("private/e.tmp", "private");
  ASSERT_EQ(::chmod(tree.Path("private").c_str(), 0700), 0);
  ASSERT_EQ(::chown(tree.Path("private").c_str(), owners.folder_owner, 0), 0);
  tree.AddDirectory("m");
  tree.AddSymlink("m/linke.tmp", "../private");
  ASSERT_EQ(::lchown(tree.Path("m/linke.tmp").c_str(), owners.link_owner, 0),
            0);

  const ProgramRun run = RunOn(tree.Path("m"));

  EXPECT_EQ(run.status, 0);
  const std::map<std::string, std::string> after = tree.Snapshot();
  if (owners.followed) {
    EXPECT_EQ(run.output, tree.Path("m/linke.tmp/e.tmp") + " => " +
                              tree.Path("m/linke.tmp/0.tmp") + "\r\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(after.at("private/0.tmp"), "private");
  } else {
    EXPECT_EQ(run.output, tree.Path("m/linke.tmp") + " => " +
                              tree.Path("m/link0.tmp") + "\r\n");
    EXPECT_EQ(run.errors, "brackenwold: not following " +
                              tree.Path("m/linke.tmp") +
                              ": the link belongs to another user than root, "
                              "this run's user and the owner of what it leads "
                              "to\r\n");
    EXPECT_EQ(after.at("private/e.tmp"), "private");
    EXPECT_EQ(after.at("m/link0.tmp"), "-> ../private");
  }
}

constexpr uid_t kRoot = 0;
constexpr uid_t kOtherUser = 65534;

INSTANTIATE_TEST_SUITE_P(
    Owners, PlantedLinkTest,
    testing::Values(OwnerCase{"RootsLink", kRoot, kRoot, true},
                    OwnerCase{"OwnerOfTheTarget", kOtherUser, kOtherUser, true},
                    OwnerCase{"AnotherUserIntoRootsFolder", kOtherUser, kRoot,
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackenwold
