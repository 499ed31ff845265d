// The journal of a run and its undo, as root, against a second user who
// owns the store: the journal is taken only from root or the user running
// the program, the undo reverses only the files the run renamed and that
// are still themselves, and a folder swapped for a link since the run is
// not followed into a folder the user may not enter.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"

namespace brackenwold {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testing_support::BrackenwoldPath;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;

// The second user, who owns the store; the program runs as root.
constexpr uid_t kStoreOwner = 65534;

ProgramRun RunIn(const TempTree& tree, std::vector<std::string> arguments) {
  ProgramOptions options;
  options.working_directory = tree.root();
  options.environment.push_back("LC_ALL=C");
  return RunProgram(BrackenwoldPath(), arguments, options);
}

// Runs a shell command in `folder` as the store's owner.
void RunAsStoreOwner(const std::string& folder, const std::string& command) {
  const std::string line = "cd '" + folder +
                           "' && /usr/bin/setpriv --reuid=65534 "
                           "--regid=65534 --clear-groups -- /bin/sh -c '" +
                           command + "'";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

void GiveToStoreOwner(const std::string& path) {
  ASSERT_EQ(::chown(path.c_str(), kStoreOwner, kStoreOwner), 0) << path;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::map<std::string, std::string> StoreOf(const TempTree& tree) {
  return tree.Snapshot("m");
}

class JournalUndoTest : public testing::Test {
 protected:
  void SetUp() override {
    // The second user passes through the test's folder to its store.
    ASSERT_EQ(::chmod(tree_.root().c_str(), 0755), 0);
  }

  // The store's owner gets m, m/d and the file m/d/`name`; beside them,
  // root's folder secret, which only root may enter, holds `roots_file`.
  void StoreBesideSecret(const std::string& name,
                         const std::string& roots_file) {
    tree_.AddFile("m/d/" + name, "the user's");
    tree_.AddFile("secret/" + roots_file, "root's");
    ASSERT_EQ(::chmod(tree_.Path("secret").c_str(), 0700), 0);
    for (const std::string& path :
         std::vector<std::string>{"m", "m/d", "m/d/" + name}) {
      GiveToStoreOwner(tree_.Path(path));
    }
  }

  // After the run, the store's owner swaps m/d for a link to secret.
  void SwapFolderForLinkToSecret() {
    RunAsStoreOwner(tree_.Path("m"),
                    "mv d d.old && ln -s " + tree_.Path("secret") + " d");
  }

  TempTree tree_;
};

TEST_F(JournalUndoTest, StandardOutputIsTheSameWithAJournal) {
  TempTree plain;
  for (TempTree* tree : {&tree_, &plain}) {
    tree->AddFile("m/e.tmp");
    tree->AddFile("m/a1.tmp");
    tree->AddFile("m/ae.tmp");
    tree->AddFile("m/x => ye.tmp");
    tree->AddFile("m/d/ce\r\n.imap");
  }
  const ProgramRun without = RunIn(plain, {"m"});
  const ProgramRun with = RunIn(tree_, {"--journal", "j", "m"});

  EXPECT_EQ(with.output, without.output);
  EXPECT_EQ(with.errors, without.errors);
  EXPECT_EQ(with.status, without.status);
  EXPECT_EQ(with.status, 2);
  struct stat journal;
  ASSERT_EQ(::lstat(tree_.Path("j").c_str(), &journal), 0);
  EXPECT_TRUE(S_ISREG(journal.st_mode));
  EXPECT_EQ(journal.st_mode & 07777, 0600u);
}

struct JournalInTreeCase {
  const char* name;
  std::vector<std::string> files;
  const char* journal;
};

void PrintTo(const JournalInTreeCase& c, std::ostream* out) { *out << c.name; }

class JournalInTreeTest
    : public JournalUndoTest,
      public testing::WithParamInterface<JournalInTreeCase> {};

// A journal inside the walked tree is no file of the store: the run leaves
// it where it is and goes on exactly as it does without it, digits and
// collisions included.
TEST_P(JournalInTreeTest, TheRunIsTheSameAsWithoutIt) {
  TempTree plain;
  for (TempTree* tree : {&tree_, &plain}) {
    for (const std::string& file : GetParam().files) tree->AddFile(file);
  }
  const ProgramRun without = RunIn(plain, {"m"});
  const ProgramRun with = RunIn(tree_, {"--journal", GetParam().journal, "m"});

  EXPECT_EQ(with.output, without.output);
  EXPECT_EQ(with.errors, without.errors);
  EXPECT_EQ(with.status, without.status);
  std::map<std::string, std::string> left = StoreOf(tree_);
  const std::string journal =
      std::string(GetParam().journal).substr(std::string("m/").size());
  ASSERT_TRUE(left.contains(journal));
  EXPECT_THAT(left[journal], StartsWith("brackenwold journal 2\n"));
  // Nor does it record a rename of itself.
  const std::size_t slash = journal.rfind('/');
  const std::string record = slash == std::string::npos
                                 ? " / " + journal + " "
                                 : " /" + journal.substr(0, slash) + " " +
                                       journal.substr(slash + 1) + " ";
  EXPECT_THAT(left[journal], testing::Not(HasSubstr(record)));
  left.erase(journal);
  EXPECT_EQ(left, StoreOf(plain));
}

INSTANTIATE_TEST_SUITE_P(
    Journals, JournalInTreeTest,
    testing::Values(
        // Its own name would be repaired, and take a digit from the files
        // after it; another file by its name is no journal.
        JournalInTreeCase{
            "ItsNameQualifies",
            {"m/ae.tmp", "m/se.tmp", "m/d/xe.imap", "m/d/repair.tmp"},
            "m/repair.tmp"},
        // Repaired, it would take the name the file after it is given.
        JournalInTreeCase{
            "ItsRepairTakesAnotherFilesName", {"m/c-2.imap"}, "m/c-1.imap"},
        // In a folder below the root, with files of the root after it.
        JournalInTreeCase{"InASubfolder",
                          {"m/d/be.tmp", "m/d/ze.tmp", "m/we.tmp"},
                          "m/d/ke.tmp"}),
    [](const auto& info) { return std::string(info.param.name); });

// A root that names the journal just created, however it is spelled, is
// not walked: the run says so and renames nothing.
TEST_F(JournalUndoTest, ARootThatIsTheJournalIsNotWalked) {
  tree_.AddDirectory("d");
  const struct {
    const char* journal;
    const char* root;
  } kCases[] = {
      {"e.tmp", "e.tmp"},
      {"d/ee.tmp", "./d/ee.tmp"},
      {"d/eee.tmp", "d/../d/eee.tmp"},
  };
  for (const auto& c : kCases) {
    const ProgramRun run = RunIn(tree_, {"--journal", c.journal, c.root});
    EXPECT_EQ(run.status, 2) << c.root;
    EXPECT_EQ(run.output, "") << c.root;
    EXPECT_EQ(run.errors, "brackenwold: cannot walk " + std::string(c.root) +
                              ": it is this run's own journal\r\n");
    EXPECT_THAT(tree_.Snapshot()[c.journal],
                StartsWith("brackenwold journal 2\n"))
        << c.root;
  }
}

TEST_F(JournalUndoTest, TheJournalIsAlwaysANewFile) {
  tree_.AddFile("m/e.tmp");
  tree_.AddFile("taken", "kept");
  tree_.AddSymlink("link", "elsewhere");
  for (const char* name : {"taken", "link"}) {
    const ProgramRun run = RunIn(tree_, {"--journal", name, "m"});
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "brackenwold: cannot write the journal " +
                              std::string(name) + ": File exists\r\n");
  }
  EXPECT_EQ(tree_.Snapshot()["taken"], "kept");
  EXPECT_FALSE(tree_.Snapshot().contains("elsewhere"));
  EXPECT_TRUE(tree_.Snapshot().contains("m/e.tmp"));
}

// The run prints ae.tmp => a0.tmp, but a0.tmp is taken; ae.tmp is removed
// later. be.tmp is renamed, and a new delivery takes its new name. Only
// ce.tmp is what the run left, and only it is renamed back.
TEST_F(JournalUndoTest, ReversesOnlyWhatTheRunDidAndIsStillThere) {
  tree_.AddFile("m/a0.tmp", "another file");
  tree_.AddFile("m/ae.tmp", "removed later");
  tree_.AddFile("m/be.tmp", "renamed");
  tree_.AddFile("m/ce.tmp", "kept");
  const ProgramRun run = RunIn(tree_, {"--journal", "j", "m"});
  ASSERT_EQ(run.output,
            "m/ae.tmp => m/a0.tmp\r\n"
            "m/be.tmp => m/b1.tmp\r\n"
            "m/ce.tmp => m/c2.tmp\r\n");
  ASSERT_EQ(::unlink(tree_.Path("m/ae.tmp").c_str()), 0);
  // The delivery is written before it takes the name, so it cannot be
  // given the number of the file it replaces.
  tree_.AddFile("m/delivery", "new delivery");
  ASSERT_EQ(::rename(tree_.Path("m/delivery").c_str(),
                     tree_.Path("m/b1.tmp").c_str()),
            0);

  const ProgramRun undo = RunIn(tree_, {"--undo", "j"});

  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(undo.output, "m/c2.tmp => m/ce.tmp\r\n");
  EXPECT_EQ(undo.errors,
            "brackenwold: not renaming m/b1.tmp to m/be.tmp: m/b1.tmp is not "
            "the file the run renamed\r\n"
            "brackenwold: not renaming m/a0.tmp to m/ae.tmp: the run's rename "
            "failed: File exists\r\n");
  EXPECT_EQ(StoreOf(tree_),
            (std::map<std::string, std::string>{{"a0.tmp", "another file"},
                                                {"b1.tmp", "new delivery"},
                                                {"ce.tmp", "kept"}}));
}

// The store's owner swaps a folder for a link into a folder only root may
// enter, between the run and the undo: neither kind of journal makes the
// undo follow it.
TEST_F(JournalUndoTest, AFolderSwappedForALinkIsNotFollowed) {
  StoreBesideSecret("ae.tmp", "a0.tmp");
  const ProgramRun run = RunIn(tree_, {"--journal", "j", "m"});
  ASSERT_EQ(run.output, "m/d/ae.tmp => m/d/a0.tmp\r\n");
  WriteFile(tree_.Path("out"), run.output);
  ASSERT_EQ(::chmod(tree_.Path("out").c_str(), 0600), 0);
  SwapFolderForLinkToSecret();

  for (const char* journal : {"j", "out"}) {
    const ProgramRun undo = RunIn(tree_, {"--undo", journal});
    EXPECT_EQ(undo.status, 2) << journal;
    EXPECT_EQ(undo.output, "") << journal;
    EXPECT_THAT(undo.errors,
                StartsWith("brackenwold: cannot rename m/d/a0.tmp to "
                           "m/d/ae.tmp: its folder cannot be opened: the link "
                           "belongs to another user"))
        << journal;
  }
  EXPECT_EQ(tree_.Snapshot("secret"),
            (std::map<std::string, std::string>{{"a0.tmp", "root's"}}));
}

// The root itself was a file, renamed by its path. Its folders are still
// opened one by one under the walk's rules: a link the store's owner put on
// the way since the run is not followed, however late it comes.
TEST_F(JournalUndoTest, ALinkOnTheWayToARootFileIsNotFollowed) {
  StoreBesideSecret("x-1.imap", "x.imap");
  const ProgramRun run = RunIn(tree_, {"--journal", "j", "m/d/x-1.imap"});
  ASSERT_EQ(run.output, "m/d/x-1.imap => m/d/x.imap\r\n");
  SwapFolderForLinkToSecret();

  const ProgramRun undo = RunIn(tree_, {"--undo", "j"});

  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(undo.output, "");
  EXPECT_THAT(undo.errors,
              StartsWith("brackenwold: cannot rename m/d/x.imap to "
                         "m/d/x-1.imap: its folder cannot be opened: the link "
                         "belongs to another user"));
  EXPECT_EQ(tree_.Snapshot("secret"),
            (std::map<std::string, std::string>{{"x.imap", "root's"}}));
}

struct UntrustedFolderCase {
  const char* name;
  // The mode of the folder ud, the store owner's, or root's with `sticky`.
  bool roots_sticky;
  // Run as the store's owner in ud with the path of root's folder rootonly.
  const char* prepare;
  const char* journal;
  const char* problem;
};

void PrintTo(const UntrustedFolderCase& c, std::ostream* out) {
  *out << c.name;
}

class UntrustedJournalFolderTest
    : public JournalUndoTest,
      public testing::WithParamInterface<UntrustedFolderCase> {};

// As root, the journal is created only in a folder that no other user could
// have put on its way: not through another user's link into a folder only
// root may write, nor in another user's folder. Nothing is created and
// nothing renamed.
TEST_P(UntrustedJournalFolderTest, IsRefusedBeforeTheWalk) {
  tree_.AddFile("m/e.tmp", "kept");
  tree_.AddDirectory("ud");
  if (GetParam().roots_sticky) {
    ASSERT_EQ(::chmod(tree_.Path("ud").c_str(), 01777), 0);
  } else {
    GiveToStoreOwner(tree_.Path("ud"));
  }
  tree_.AddDirectory("rootonly");
  ASSERT_EQ(::chmod(tree_.Path("rootonly").c_str(), 0700), 0);
  RunAsStoreOwner(tree_.Path("ud"), std::string(GetParam().prepare) + " " +
                                        tree_.Path("rootonly") + " logs");

  const ProgramRun run = RunIn(tree_, {"--journal", GetParam().journal, "m"});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_THAT(run.errors, StartsWith("brackenwold: cannot write the journal " +
                                     std::string(GetParam().journal) +
                                     ": Journal folder "));
  EXPECT_THAT(run.errors, HasSubstr(GetParam().problem));
  EXPECT_THAT(run.errors, HasSubstr("; refusing to use it\r\n"));
  EXPECT_EQ(tree_.Snapshot("rootonly"), (std::map<std::string, std::string>{}));
  EXPECT_EQ(StoreOf(tree_),
            (std::map<std::string, std::string>{{"e.tmp", "kept"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Journals, UntrustedJournalFolderTest,
    testing::Values(
        UntrustedFolderCase{"ThroughAnotherUsersFolderAndLink", false, "ln -s",
                            "ud/logs/j", "/ud, which is owned by user 65534"},
        // A sticky folder of root's lets the user make the link, not more.
        UntrustedFolderCase{"ThroughAnotherUsersLink", true, "ln -s",
                            "ud/logs/j", "is reached through the link "},
        UntrustedFolderCase{"InAnotherUsersFolder", false, "true", "ud/j",
                            "is owned by user 65534"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder of root's, or one with the sticky bit, still takes the journal,
// created new and for root alone.
TEST_F(JournalUndoTest, ATrustedJournalFolderTakesTheJournal) {
  tree_.AddDirectory("logs");
  tree_.AddDirectory("sticky");
  ASSERT_EQ(::chmod(tree_.Path("sticky").c_str(), 01777), 0);
  for (const char* journal : {"logs/j", "sticky/j"}) {
    tree_.AddFile("m/e.tmp");
    const ProgramRun run = RunIn(tree_, {"--journal", journal, "m"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "m/e.tmp => m/0.tmp\r\n");
    struct stat status;
    ASSERT_EQ(::lstat(tree_.Path(journal).c_str(), &status), 0) << journal;
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(::unlink(tree_.Path("m/0.tmp").c_str()), 0);
  }
}

struct UntrustedCase {
  const char* name;
  // The journal's owner and mode, and the mode of the folder that holds it.
  uid_t owner;
  mode_t mode;
  mode_t folder_mode;
  const char* problem;
};

void PrintTo(const UntrustedCase& c, std::ostream* out) { *out << c.name; }

class UntrustedJournalTest : public JournalUndoTest,
                             public testing::WithParamInterface<UntrustedCase> {
};

// As root, a journal that another user wrote, could write, or could have
// put in place of root's is refused whole.
TEST_P(UntrustedJournalTest, IsRefusedWhole) {
  tree_.AddFile("m/0.tmp", "renamed");
  tree_.AddFile("f/journal", "m/e.tmp => m/0.tmp\r\n");
  const std::string journal = tree_.Path("f/journal");
  ASSERT_EQ(::chown(journal.c_str(), GetParam().owner, GetParam().owner), 0);
  ASSERT_EQ(::chmod(journal.c_str(), GetParam().mode), 0);
  ASSERT_EQ(::chmod(tree_.Path("f").c_str(), GetParam().folder_mode), 0);

  const ProgramRun undo = RunIn(tree_, {"--undo", "f/journal"});

  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(undo.output, "");
  EXPECT_THAT(undo.errors, HasSubstr(GetParam().problem));
  EXPECT_EQ(StoreOf(tree_),
            (std::map<std::string, std::string>{{"0.tmp", "renamed"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Journals, UntrustedJournalTest,
    testing::Values(
        UntrustedCase{"WrittenByTheStoresOwner", kStoreOwner, 0600, 0755,
                      "is owned by user 65534"},
        UntrustedCase{"WritableByTheGroup", 0, 0620, 0755,
                      "is writable by its group or by others (mode 0620)"},
        UntrustedCase{"InAFolderAllMayWrite", 0, 0600, 0777,
                      "f, which is writable by its group or by others"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder all may write is safe with the sticky bit, as /tmp is.
TEST_F(JournalUndoTest, ATrustedJournalInAStickyFolderIsRead) {
  tree_.AddFile("m/0.tmp", "renamed");
  tree_.AddFile("f/journal", "m/e.tmp => m/0.tmp\r\n");
  ASSERT_EQ(::chmod(tree_.Path("f/journal").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(tree_.Path("f").c_str(), 01777), 0);

  const ProgramRun undo = RunIn(tree_, {"--undo", "f/journal"});

  EXPECT_EQ(undo.status, 0) << undo.errors;
  EXPECT_EQ(undo.output, "m/0.tmp => m/e.tmp\r\n");
}

// Neither a device that never ends nor a pipe nobody writes keeps the undo
// waiting or growing.
TEST_F(JournalUndoTest, OnlyARegularFileIsRead) {
  ASSERT_EQ(::mkfifo(tree_.Path("fifo").c_str(), 0600), 0);
  for (const std::string& journal :
       {std::string("/dev/zero"), tree_.Path("fifo")}) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun undo = RunIn(tree_, {"--undo", journal});
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(5));
    EXPECT_EQ(undo.status, 2) << journal;
    EXPECT_EQ(undo.output, "");
    EXPECT_THAT(undo.errors,
                HasSubstr("cannot read the journal " + journal + ": "));
    EXPECT_THAT(undo.errors, HasSubstr("is not a regular file"));
  }
}

// A sparse file ends the undo with its status before its holes are read:
// one far larger than memory must not kill the program with a failed
// allocation, and one that fits must not cost gigabytes of NUL bytes.
TEST_F(JournalUndoTest, ASparseJournalIsRefusedUnread) {
  const struct {
    const char* name;
    off_t size;
    const char* reason;
  } kCases[] = {
      {"huge", off_t{1} << 42,
       "it is larger than the memory there is to read it in"},
      {"holed", off_t{1} << 30, "it has holes, which read as NUL bytes"},
  };
  for (const auto& c : kCases) {
    const std::string journal = tree_.Path(c.name);
    const int file = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(file, 0);
    constexpr std::string_view kHeader = "brackenwold journal 1\n";
    ASSERT_EQ(::write(file, kHeader.data(), kHeader.size()),
              static_cast<ssize_t>(kHeader.size()));
    ASSERT_EQ(::ftruncate(file, c.size), 0);
    ::close(file);

    const ProgramRun undo = RunIn(tree_, {"--undo", c.name});

    EXPECT_EQ(undo.status, 2) << c.name;
    EXPECT_EQ(undo.output, "") << c.name;
    EXPECT_EQ(undo.errors, "brackenwold: cannot read the journal " +
                               std::string(c.name) + ": " + c.reason + "\r\n");
  }
}

// A path cut at a NUL byte would name another file than the one checked.
TEST_F(JournalUndoTest, ANulByteRefusesTheJournal) {
  tree_.AddFile("m/X11", "kept");
  tree_.AddFile("m/data0", "kept");
  WriteFile(tree_.Path("journal"), std::string("m/X1\0e.tmp => m/X1\0"
                                               "1.tmp\r\n",
                                               26) +
                                       std::string("m/data\0e.tmp => m/data\0"
                                                   "0.tmp\r\n",
                                                   30));
  ASSERT_EQ(::chmod(tree_.Path("journal").c_str(), 0600), 0);

  const ProgramRun undo = RunIn(tree_, {"--undo", "journal"});

  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(undo.output, "");
  EXPECT_EQ(undo.errors,
            "brackenwold: refusing journal: it holds a NUL byte, which no "
            "path holds\r\n");
  EXPECT_EQ(StoreOf(tree_), (std::map<std::string, std::string>{
                                {"X11", "kept"}, {"data0", "kept"}}));
}

}  // namespace
}  // namespace brackenwold
