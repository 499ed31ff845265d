// Standard output set up in ways the program did not choose: a file size
// limit whose signal is left at its default, and a pipe inherited in
// non-blocking mode whose reader falls behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"
#include "support/expected_texts.h"

namespace brackenwold {
namespace {

using testing_support::BrackenwoldPath;
using testing_support::RunProgram;
using testing_support::TempTree;
using testing_support::WithoutCodeAddress;

// Files named so that every one of them is renamed, in walk order.
void AddRenamedFiles(TempTree& tree, int count) {
  for (int i = 0; i < count; ++i) {
    tree.AddFile("m/f" + std::to_string(100000 + i) + "e.tmp");
  }
}

// A write past the file size limit ends the run through the failure report
// (EFBIG) rather than killing it with SIGXFSZ, even where the shell that
// started it left that signal at its default.
TEST(HostileOutputTest, FileSizeLimitEndsInTheReport) {
  TempTree tree;
  AddRenamedFiles(tree, 200);
  const std::string output = tree.Path("out.txt");
  // ulimit -f counts blocks of at least 512 bytes; one block holds a few
  // lines of the 200.
  const testing_support::ProgramRun run = RunProgram(
      "/bin/sh", {"-c", "trap - XFSZ; ulimit -f 1; exec \"$0\" \"$1\" >\"$2\"",
                  BrackenwoldPath(), tree.Path("m"), output});

  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_EQ(WithoutCodeAddress(run.errors),
            testing_support::ExpectedFailureReport(
                "EInOutError", testing_support::kFileTooLargeMessage));
}

// Reads everything from `descriptor` slowly, a small piece at a time, as a
// reader that falls behind does.
std::string ReadSlowly(int descriptor) {
  std::string text;
  char buffer[2048];
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof(buffer));
    if (count == 0) return text;
    if (count < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "read: " << errno;
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(count));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A pipe whose writing end is non-blocking fills while the reader sleeps;
// the run waits for it and completes instead of ending on EAGAIN.
TEST(HostileOutputTest, NonBlockingPipeWithASlowReaderGetsEveryLine) {
  TempTree tree;
  constexpr int kFiles = 1500;  // Far more than one pipe buffer of lines.
  AddRenamedFiles(tree, kFiles);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ASSERT_EQ(::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string program = BrackenwoldPath();
  const std::string root = tree.Path("m");
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ::execl(program.c_str(), program.c_str(), root.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  const std::string output = ReadSlowly(pipe_ends[0]);
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::size_t lines = 0;
  for (std::size_t at = output.find("\r\n"); at != std::string::npos;
       at = output.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kFiles));
  for (const auto& [name, content] : tree.Snapshot("m")) {
    EXPECT_FALSE(name.ends_with("e.tmp")) << name << " was not renamed";
  }
}

}  // namespace
}  // namespace brackenwold
