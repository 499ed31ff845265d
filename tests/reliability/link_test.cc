// Links in the store: lattices of links that lead to the same folders from
// many places, and links planted by other users for a run with root's
// privileges.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "posix/program_runner.h"
#include "posix/system_user.h"
#include "posix/temp_tree.h"

namespace brackenwold {
namespace {

using testing_support::BrackenwoldPath;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::SystemUser;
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

// Links the way `AddSymlink` makes them, owned by `owner`.
void AddOwnedLink(TempTree& tree, const std::string& relative,
                  const std::string& target, uid_t owner) {
  tree.AddSymlink(relative, target);
  ASSERT_EQ(::lchown(tree.Path(relative).c_str(), owner, owner), 0) << relative;
}

// A folder that only root may enter, holding a file to repair.
void AddRootsPrivateFolder(TempTree& tree, const std::string& relative) {
  tree.AddFile(relative + "/e.tmp", "private");
  ASSERT_EQ(::chmod(tree.Path(relative).c_str(), 0700), 0);
}

struct ChainCase {
  const char* name;
  // The owners of the links m/e.tmp -> ../l1 -> l2 -> private, in order.
  uid_t owners[3];
  bool followed;
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class LinkChainTest : public testing::TestWithParam<ChainCase> {};

// Every link met on the way is judged, not only the first: a chain is
// followed only when each of its links may be.
TEST_P(LinkChainTest, FollowsAChainOnlyWhenEveryLinkIsTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files for others";
  const ChainCase& chain = GetParam();
  TempTree tree;
  AddRootsPrivateFolder(tree, "private");
  tree.AddDirectory("m");
  AddOwnedLink(tree, "m/linke.tmp", "../l1", chain.owners[0]);
  AddOwnedLink(tree, "l1", "l2", chain.owners[1]);
  AddOwnedLink(tree, "l2", "./private", chain.owners[2]);

  const ProgramRun run = RunOn(tree.Path("m"));

  EXPECT_EQ(run.status, 0);
  const std::map<std::string, std::string> after = tree.Snapshot();
  if (chain.followed) {
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(after.at("private/0.tmp"), "private");
  } else {
    EXPECT_THAT(run.errors, testing::HasSubstr("not following " +
                                               tree.Path("m/linke.tmp")));
    EXPECT_EQ(after.at("private/e.tmp"), "private");
    EXPECT_EQ(after.at("m/link0.tmp"), "-> ../l1");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Owners, LinkChainTest,
    testing::Values(
        ChainCase{"AllRoots", {kRoot, kRoot, kRoot}, true},
        ChainCase{"UsersLinkInTheMiddle", {kRoot, kOtherUser, kRoot}, false},
        ChainCase{"UsersLinkAtTheEnd", {kRoot, kRoot, kOtherUser}, false},
        ChainCase{"UsersLinkFirst", {kOtherUser, kRoot, kRoot}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Exchanges two entries of `folder` again and again until killed.
pid_t StartSwapping(const std::string& folder, const char* a, const char* b,
                    uid_t user) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  // The folder is opened first: the user may not pass the test's own.
  const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (at < 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(1);
  for (;;) ::renameat2(at, a, at, b, RENAME_EXCHANGE);
}

// A user's link to a folder of their own is followed; the user swaps that
// folder for a link into root's folder while the run is judging it. Judged
// by name and then opened, the run sooner or later follows the swapped
// link into root's folder. Thousands of links give the swapper thousands of
// chances; the run must take none of them.
TEST(LinkSwapTest, AFolderSwappedForALinkWhileJudgedIsNeverFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files for others";
  constexpr int kLinks = 3000;
  TempTree tree;
  AddRootsPrivateFolder(tree, "private");
  tree.AddDirectory("user/target");
  AddOwnedLink(tree, "user/swap", "../private", kOtherUser);
  ASSERT_EQ(::chown(tree.Path("user").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chown(tree.Path("user/target").c_str(), kOtherUser, kOtherUser),
            0);
  for (int k = 0; k < kLinks; ++k) {
    AddOwnedLink(tree, "m/l" + std::to_string(k), "../user/target", kOtherUser);
  }

  const pid_t swapper =
      StartSwapping(tree.Path("user"), "target", "swap", kOtherUser);
  std::vector<ProgramRun> runs;
  for (int k = 0; k < 3; ++k) runs.push_back(RunOn(tree.Path("m")));
  ::kill(swapper, SIGKILL);
  int swapper_status = 0;
  ::waitpid(swapper, &swapper_status, 0);

  // Killed while swapping, not ended early for want of its folder.
  EXPECT_TRUE(WIFSIGNALED(swapper_status));
  for (const ProgramRun& run : runs) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    // The swaps were seen: some links led into root's folder when judged.
    EXPECT_THAT(run.errors, testing::HasSubstr("not following"));
  }
  EXPECT_EQ(tree.Snapshot("private").count("e.tmp"), 1u);
}

struct RootCase {
  const char* name;
  // The root the run is given, below the tree: "home" is another user's
  // folder, and "home/inbox" that user's link into root's folder.
  const char* root;
};

void PrintTo(const RootCase& c, std::ostream* out) { *out << c.name; }

class RootThroughLinkTest : public testing::TestWithParam<RootCase> {};

// The root is named by a path that another user's link lies on. Opened by
// the whole path at once, O_NOFOLLOW guards only the last name, and not
// even that one when the path ends in a slash: the user's link is followed
// unjudged into root's folder.
TEST_P(RootThroughLinkTest, AUsersLinkOnTheRootsPathIsNeverFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files for others";
  TempTree tree;
  AddRootsPrivateFolder(tree, "private/sub");
  ASSERT_EQ(::chmod(tree.Path("private").c_str(), 0700), 0);
  tree.AddFile("private/e.tmp", "private");
  tree.AddDirectory("home");
  ASSERT_EQ(::chown(tree.Path("home").c_str(), kOtherUser, kOtherUser), 0);
  AddOwnedLink(tree, "home/inbox", "../private", kOtherUser);

  const ProgramRun run = RunOn(tree.Path(GetParam().root));

  EXPECT_EQ(run.output, "");
  const std::map<std::string, std::string> after = tree.Snapshot("private");
  EXPECT_EQ(after.count("e.tmp"), 1u);
  EXPECT_EQ(after.count("sub/e.tmp"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, RootThroughLinkTest,
    testing::Values(RootCase{"LinkLast", "home/inbox"},
                    RootCase{"LinkLastWithATrailingSlash", "home/inbox/"},
                    RootCase{"LinkInTheMiddle", "home/inbox/sub"},
                    RootCase{"LinkLastWithTrailingSlashes", "home/inbox//"}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives `relative` and everything below it to `owner`, links themselves.
void GiveTo(const TempTree& tree, const std::string& relative, uid_t owner) {
  const std::string command =
      "chown -hR " + std::to_string(owner) + " '" + tree.Path(relative) + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct RootBehindLinkCase {
  const char* name;
  // The root, relative to the tree; "mallory/box" is mallory's link to
  // alice's folder, "roots/box" root's link to it.
  const char* root;
  // The line of a root that is renamed or walked; empty for one behind a
  // link that is not followed, whose new path is `new_path`.
  const char* line;
  const char* new_path;
};

// Alice's folder, which only she may enter, holds the file Ee.tmp and the
// folder box-1.imap. A root named through mallory's link to it is no more
// followed than that link is in the walk: run, dry run and journalled run
// alike, nothing of alice's is renamed, and the run says why. Whole paths
// renamed by the system would follow every link on the way. Through root's
// own link, the root is renamed, or walked, as ever, and its journal
// undoes it.
TEST(RootBehindLinkTest, IsRenamedOnlyWhereTheWalkWouldFollowTheLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make users";
  const SystemUser alice("alice");
  const SystemUser mallory("mallory");
  ASSERT_TRUE(alice.created() && mallory.created());
  const RootBehindLinkCase kCases[] = {
      {"FileThroughAnotherUsersLink", "mallory/box/Ee.tmp", "",
       "mallory/box/10.tmp"},
      {"FolderThroughAnotherUsersLink", "mallory/box/box-1.imap", "",
       "mallory/box/box.imap"},
      {"FileThroughRootsLink", "roots/box/Ee.tmp",
       "roots/box/Ee.tmp => roots/box/10.tmp\r\n", ""},
      {"FolderThroughRootsLink", "roots/box/box-1.imap",
       "roots/box/box-1.imap/xe.tmp => roots/box/box-1.imap/x0.tmp\r\n", ""},
  };
  const std::vector<std::string> kModes[] = {
      {}, {"--dry-run"}, {"--journal", "j"}};
  for (const RootBehindLinkCase& c : kCases) {
    for (const std::vector<std::string>& mode : kModes) {
      SCOPED_TRACE(std::string(c.name) + (mode.empty() ? "" : " " + mode[0]));
      TempTree tree;
      tree.AddFile("alice/Ee.tmp", "alice's");
      tree.AddFile("alice/box-1.imap/xe.tmp", "alice's");
      GiveTo(tree, "alice", alice.uid());
      ASSERT_EQ(::chmod(tree.Path("alice").c_str(), 0700), 0);
      tree.AddSymlink("mallory/box", "../alice");
      GiveTo(tree, "mallory", mallory.uid());
      tree.AddSymlink("roots/box", "../alice");
      const std::map<std::string, std::string> before = tree.Snapshot("alice");
      ProgramOptions options;
      options.working_directory = tree.root();
      options.environment.push_back("LC_ALL=C");
      std::vector<std::string> arguments = mode;
      arguments.push_back(c.root);

      const ProgramRun run = RunProgram(BrackenwoldPath(), arguments, options);

      const bool followed = *c.line != '\0';
      EXPECT_EQ(run.output, c.line);
      EXPECT_EQ(run.status, followed ? 0 : 2);
      EXPECT_EQ(run.errors,
                followed ? ""
                         : "brackenwold: cannot rename " + std::string(c.root) +
                               " to " + c.new_path +
                               ": its folder cannot be opened: the link "
                               "belongs to another user than root, this "
                               "run's user and the owner of what it leads "
                               "to\r\n");
      const bool renamed = followed && mode != kModes[1];
      EXPECT_EQ(tree.Snapshot("alice") == before, !renamed);
      if (followed && mode == kModes[2]) {
        const ProgramRun undo =
            RunProgram(BrackenwoldPath(), {"--undo", "j"}, options);
        EXPECT_EQ(undo.status, 0) << undo.errors;
        EXPECT_EQ(tree.Snapshot("alice"), before);
      }
    }
  }
}

// The undo renames by the journal's paths. Between the run and its undo,
// the owner of a folder on those paths swaps it for a link into root's
// folder, where a file happens to carry the run's new name: the undo must
// not follow the user's link and rename root's file.
TEST(UndoThroughLinkTest, AUsersLinkOnAJournalPathIsNeverFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files for others";
  TempTree tree;
  tree.AddFile("private/r0port.tmp", "private");
  ASSERT_EQ(::chmod(tree.Path("private").c_str(), 0700), 0);
  tree.AddFile("home/inbox/report.tmp", "mine");
  ASSERT_EQ(::chown(tree.Path("home").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chown(tree.Path("home/inbox").c_str(), kOtherUser, kOtherUser),
            0);
  const ProgramRun run = RunOn(tree.Path("home"));
  ASSERT_EQ(run.output, tree.Path("home/inbox/report.tmp") + " => " +
                            tree.Path("home/inbox/r0port.tmp") + "\r\n");
  tree.AddFile("journal", run.output);
  ASSERT_EQ(::rename(tree.Path("home/inbox").c_str(),
                     tree.Path("home/moved").c_str()),
            0);
  AddOwnedLink(tree, "home/inbox", "../private", kOtherUser);

  ProgramOptions options;
  options.environment.push_back("LC_ALL=C");
  RunProgram(BrackenwoldPath(), {"--undo", tree.Path("journal")}, options);

  const std::map<std::string, std::string> after = tree.Snapshot("private");
  EXPECT_EQ(after.count("r0port.tmp"), 1u);
  EXPECT_EQ(after.count("report.tmp"), 0u);
}

struct RouteCase {
  const char* name;
  // The real child and the link beside it at every level; the one that
  // sorts first is reached first.
  const char* child;
  const char* link;
};

void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class TwoRoutesTest : public testing::TestWithParam<RouteCase> {};

// Every level holds a real child and a link to it. Remembering only the
// folders entered through links, the walk entered each real child again
// through the link of the level above, the square of the depth in all.
TEST_P(TwoRoutesTest, AFolderReachedTwiceIsWalkedOnce) {
  constexpr int kLevels = 400;
  const RouteCase& route = GetParam();
  TempTree tree;
  std::string folder = "m";
  for (int k = 0; k < kLevels; ++k) {
    tree.AddFile(folder + "/e" + std::to_string(k) + ".tmp");
    tree.AddSymlink(folder + "/" + route.link, route.child);
    folder += std::string("/") + route.child;
  }
  tree.AddDirectory(folder);

  const ProgramRun run = RunOn(tree.Path("m"));

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(CountOf(run.output, "\r\n"), static_cast<std::size_t>(kLevels));
  EXPECT_EQ(
      CountOf(run.errors,
              ": the directory it leads to was walked "
              "already\r\n") +
          CountOf(run.errors, ": the same directory was walked already\r\n"),
      static_cast<std::size_t>(kLevels));
  EXPECT_EQ(CountOf(run.errors, "\r\n"), static_cast<std::size_t>(kLevels));
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoRoutesTest,
                         testing::Values(RouteCase{"RealChildFirst", "a", "b"},
                                         RouteCase{"LinkFirst", "b", "a"}),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace brackenwold
