// Renames on a file system that cannot refuse to replace during a rename: a
// FUSE mount of bindfs, which answers RENAME_NOREPLACE with EINVAL, as many
// network file systems do. The program must still never remove or replace a
// file it did not put in place itself, also when another process delivers
// a file onto the old name in the middle of the rename.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"

namespace brackenwold {
namespace {

using testing::ElementsAre;
using testing::Pair;
using testing_support::BrackenwoldPath;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;

bool Exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// A bindfs mount of the tree's "store" folder at its "mount" folder, taken
// down again at the end.
class FuseRenameTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!Exists("/dev/fuse")) GTEST_SKIP() << "/dev/fuse is missing";
    if (!Exists("/usr/bin/bindfs")) GTEST_SKIP() << "bindfs is not installed";
    tree_.AddDirectory("store");
    tree_.AddDirectory("mount");
    const ProgramRun mount = RunProgram(
        "/usr/bin/bindfs", {tree_.Path("store"), tree_.Path("mount")});
    ASSERT_EQ(mount.status, 0) << mount.errors;
    mounted_ = true;
  }

  void TearDown() override {
    if (!mounted_) return;
    const ProgramRun unmount =
        RunProgram("/bin/fusermount", {"-u", tree_.Path("mount")});
    EXPECT_EQ(unmount.status, 0) << unmount.errors;
  }

  std::string InMount(const std::string& name) const {
    return tree_.Path("mount/" + name);
  }

  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(InMount(name)) << content;
  }

  // The program on the mount under strace, which injects `fault` into the
  // system calls it names.
  ProgramRun RunWithFault(const std::string& fault) const {
    testing_support::ProgramOptions options;
    // LeakSanitizer, in the sanitizer build, cannot run under a tracer.
    options.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    return RunProgram("/usr/bin/strace",
                      {"-f", "-qq", "-o", "/dev/null", "-e", "trace=linkat",
                       "-e", fault, BrackenwoldPath(), tree_.Path("mount")},
                      options);
  }

  std::map<std::string, std::string> Store() const {
    return tree_.Snapshot("store");
  }

  TempTree tree_;
  bool mounted_ = false;
};

TEST_F(FuseRenameTest, RenamesWithoutReplacing) {
  Write("ae.tmp", "a");
  Write("be.tmp", "b");
  Write("b1.tmp", "taken");

  const ProgramRun run = RunProgram(BrackenwoldPath(), {tree_.Path("mount")});

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "brackenwold: cannot rename " + InMount("be.tmp") +
                            " to " + InMount("b1.tmp") + ": File exists\r\n");
  EXPECT_THAT(Store(), ElementsAre(Pair("a0.tmp", "a"), Pair("b1.tmp", "taken"),
                                   Pair("be.tmp", "b")));
}

// The mail server delivers a new file onto the old name right after the new
// name was linked; the delay after the link holds that moment open.
TEST_F(FuseRenameTest, FileDeliveredOntoTheOldNameMeanwhileIsKept) {
  Write("e.tmp", "first");
  std::atomic<bool> delivered = false;
  std::thread mail_server([&] {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(InMount("0.tmp"))) {
      if (std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Write("incoming", "second");
    delivered =
        ::rename(InMount("incoming").c_str(), InMount("e.tmp").c_str()) == 0;
  });

  const ProgramRun run = RunWithFault("inject=linkat:delay_exit=300000");
  mail_server.join();

  ASSERT_TRUE(delivered);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, InMount("e.tmp") + " => " + InMount("0.tmp") + "\r\n");
  // The renamed file under its new name, the delivered one under the old
  // name, and nothing of the program's own left behind.
  EXPECT_THAT(Store(),
              ElementsAre(Pair("0.tmp", "first"), Pair("e.tmp", "second")));
}

// Without hard links either, no rename can be sure not to replace a file
// that appears under the new name meanwhile: the program refuses.
TEST_F(FuseRenameTest, WithoutHardLinksNothingIsRenamed) {
  Write("e.tmp", "first");

  const ProgramRun run = RunWithFault("inject=linkat:error=EPERM");

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors,
            "brackenwold: cannot rename " + InMount("e.tmp") + " to " +
                InMount("0.tmp") +
                ": the file system can neither rename without replacing nor "
                "make hard links, so a rename could replace another file\r\n");
  EXPECT_THAT(Store(), ElementsAre(Pair("e.tmp", "first")));
}

}  // namespace
}  // namespace brackenwold
