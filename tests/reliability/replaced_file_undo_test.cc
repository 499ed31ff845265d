// The undo of a run's journal where an inode number alone cannot tell the
// file the run renamed from one put under its new name since: on ext4,
// which gives a deleted file's number to the next file made at once (and,
// like tmpfs, keeps the file's inode through the rename, so that the run
// records the identity it read before), and on sshfs, which numbers inodes by
// path, so that the rename by a new link changes the number and every mount
// numbers afresh.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"

namespace brackenwold {
namespace {

using testing::ElementsAre;
using testing::Pair;
using testing_support::BrackenwoldPath;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;

bool Exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

ino_t InodeOf(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Puts a new file with `content` under `path`, the old one deleted first.
void Replace(const std::string& path, const std::string& content) {
  ASSERT_EQ(::unlink(path.c_str()), 0) << path;
  std::ofstream(path, std::ios::binary) << content;
}

// A file system the run need not look at a file in after renaming it,
// since its kernel driver keeps the file's inode through a rename.
struct NativeMount {
  const char* name;
  // Whether it gives a deleted file's inode number to the next file made.
  bool reuses_numbers;
};

void PrintTo(const NativeMount& mount, std::ostream* out) {
  *out << mount.name;
}

// A small file system of its own of the kind, mounted at the tree's "mount".
class NativeUndoTest : public testing::TestWithParam<NativeMount> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    tree_.AddDirectory("mount");
    const std::string kind = GetParam().name;
    std::vector<std::string> mount = {"-t",      "tmpfs", "-o",
                                      "size=8m", "tmpfs", Root()};
    if (kind == "ext4") {
      if (!Exists("/usr/sbin/mkfs.ext4")) GTEST_SKIP() << "no mkfs.ext4";
      const std::string image = tree_.Path("image");
      ASSERT_EQ(::truncate((std::ofstream(image), image.c_str()), 8 << 20), 0);
      const ProgramRun made =
          RunProgram("/usr/sbin/mkfs.ext4", {"-q", "-F", image});
      ASSERT_EQ(made.status, 0) << made.errors;
      mount = {"-o", "loop", image, Root()};
    }
    const ProgramRun mounted = RunProgram("/bin/mount", mount);
    if (mounted.status != 0) {
      GTEST_SKIP() << "cannot mount " << kind << ": " << mounted.errors;
    }
    mounted_ = true;
  }

  void TearDown() override {
    if (!mounted_) return;
    const ProgramRun unmount = RunProgram("/bin/umount", {Root()});
    EXPECT_EQ(unmount.status, 0) << unmount.errors;
  }

  std::string Root() const { return tree_.Path("mount"); }

  ProgramRun Run(std::vector<std::string> arguments) const {
    ProgramOptions options;
    options.working_directory = Root();
    return RunProgram(BrackenwoldPath(), arguments, options);
  }

  TempTree tree_;
  bool mounted_ = false;
};

// A file deleted since the run and a new one delivered under its new name
// (on ext4, under its inode number): the new one stays; the other file is
// still undone.
TEST_P(NativeUndoTest, ANewFileUnderTheNewNameIsNotRenamed) {
  ASSERT_EQ(::mkdir((Root() + "/m").c_str(), 0755), 0);
  std::ofstream(Root() + "/m/ae.tmp") << "first";
  std::ofstream(Root() + "/m/be.tmp") << "kept";
  const ProgramRun run = Run({"--journal", "j", "m"});
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.output, "m/ae.tmp => m/a0.tmp\r\nm/be.tmp => m/b1.tmp\r\n");

  const std::string renamed = Root() + "/m/a0.tmp";
  const ino_t number = InodeOf(renamed);
  // As long as the old one, so that only what tells files apart can.
  Replace(renamed, "fresh");
  if (GetParam().reuses_numbers && InodeOf(renamed) != number) {
    GTEST_SKIP() << GetParam().name
                 << " gave the new file another inode number";
  }
  const ProgramRun undo = Run({"--undo", "j"});

  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(undo.output, "m/b1.tmp => m/be.tmp\r\n");
  EXPECT_EQ(undo.errors,
            "brackenwold: not renaming m/a0.tmp to m/ae.tmp: m/a0.tmp is not "
            "the file the run renamed\r\n");
  std::map<std::string, std::string> store;
  for (const char* name : {"a0.tmp", "be.tmp"}) {
    std::ifstream file(Root() + "/m/" + name);
    std::getline(file, store[name]);
  }
  EXPECT_THAT(store,
              ElementsAre(Pair("a0.tmp", "fresh"), Pair("be.tmp", "kept")));
  EXPECT_FALSE(Exists(Root() + "/m/ae.tmp"));
  EXPECT_FALSE(Exists(Root() + "/m/b1.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NativeUndoTest,
                         testing::Values(NativeMount{"ext4", true},
                                         NativeMount{"tmpfs", false}),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// The tree's "store" folder, the server's side, seen at its "mount" folder
// through sshfs with its default options, for each command alone (see
// tests/reliability/on_sshfs.py).
class SshfsUndoTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    if (!Exists("/dev/fuse")) GTEST_SKIP() << "/dev/fuse is missing";
    for (const char* tool :
         {"/usr/bin/sshfs", "/usr/sbin/sshd", "/usr/bin/ssh-keygen",
          "/usr/bin/unshare", "/usr/sbin/ip"}) {
      if (!Exists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    tree_.AddDirectory("store");
    tree_.AddDirectory("mount");
  }

  // A file of the store's, delivered an hour before the run, as the files
  // of a store are.
  void Deliver(const std::string& name, const std::string& content) {
    const std::string path = tree_.Path("store/" + name);
    std::ofstream(path) << content;
    struct timespec times[2];
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  ProgramRun RunOnMount(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"python3", BRACKENWOLD_ON_SSHFS,
                                        tree_.Path("store"),
                                        tree_.Path("mount"), BrackenwoldPath()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/env", command);
  }

  std::string InMount(const std::string& name) const {
    return tree_.Path("mount/" + name);
  }

  TempTree tree_;
};

TEST_F(SshfsUndoTest, UndoesEveryRenameOfTheFilesStillThere) {
  Deliver("ae.tmp", "first");
  Deliver("be.tmp", "second");
  const std::string journal = tree_.Path("j");
  const ProgramRun run = RunOnMount({"--journal", journal, InMount("")});
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(tree_.Snapshot("store"),
            (std::map<std::string, std::string>{{"a0.tmp", "first"},
                                                {"b1.tmp", "second"}}));

  const ProgramRun undo = RunOnMount({"--undo", journal});

  EXPECT_EQ(undo.status, 0) << undo.errors;
  EXPECT_EQ(undo.output, InMount("b1.tmp") + " => " + InMount("be.tmp") +
                             "\r\n" + InMount("a0.tmp") + " => " +
                             InMount("ae.tmp") + "\r\n");
  EXPECT_EQ(tree_.Snapshot("store"),
            (std::map<std::string, std::string>{{"ae.tmp", "first"},
                                                {"be.tmp", "second"}}));
}

// The one file of the store, so that the mount of the undo gives the first
// number it hands out to the new file, as the run's mount gave it to the
// old file before its rename.
TEST_F(SshfsUndoTest, ANewFileUnderTheNewNameIsNotRenamed) {
  Deliver("ae.tmp", "first");
  const std::string journal = tree_.Path("j");
  const ProgramRun run = RunOnMount({"--journal", journal, InMount("")});
  ASSERT_EQ(run.status, 0) << run.errors;
  // A new delivery, as long as the old file, onto its new name.
  Replace(tree_.Path("store/a0.tmp"), "fresh");

  const ProgramRun undo = RunOnMount({"--undo", journal});

  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(undo.output, "");
  EXPECT_EQ(undo.errors, "brackenwold: not renaming " + InMount("a0.tmp") +
                             " to " + InMount("ae.tmp") + ": " +
                             InMount("a0.tmp") +
                             " is not the file the run renamed\r\n");
  EXPECT_EQ(tree_.Snapshot("store"),
            (std::map<std::string, std::string>{{"a0.tmp", "fresh"}}));
}

}  // namespace
}  // namespace brackenwold
