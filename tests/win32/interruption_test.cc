// A journaled run of the Windows build stopped by a console event: the
// program runs on a console of this test's own, the event is sent once the
// journal shows a rename made, and the run must end as the default handler
// ends a program, with a journal that says so and undoes every rename.
//
// This process's own handler swallows the events: Ctrl-C, sent to every
// process of the console, reaches it too.

#include <gtest/gtest.h>
#include <windows.h>

#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/win32/launcher.h"
#include "tests/win32/scratch_tree.h"

namespace brackenwold::testing_support {
namespace {

using Entries = std::vector<std::string>;

// What the default handler ends a process with on a console event.
constexpr DWORD kControlCExit = 0xC000013A;

// Folders and files enough that the walk is still renaming long after the
// journal shows its first rename.
constexpr int kFolders = 8;
constexpr int kFilesPerFolder = 250;

void MakeLargeStore(const ScratchTree& tree) {
  tree.MakeDirectory("m");
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string path = "m\\d" + std::to_string(folder);
    tree.MakeDirectory(path);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      tree.MakeFile(path + "\\f" + std::to_string(file) + "e.tmp");
    }
  }
}

// A file of the tree the program's standard stream is written to.
HANDLE InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  return ::CreateFileA(path.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whatever the file holds now, read while the program may still write it.
std::string ReadShared(const std::string& path) {
  const HANDLE file =
      ::CreateFileA(path.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string contents;
  char buffer[4096];
  DWORD count = 0;
  while (::ReadFile(file, buffer, sizeof(buffer), &count, nullptr) &&
         count > 0) {
    contents.append(buffer, count);
  }
  ::CloseHandle(file);
  return contents;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream stream(line);
  return {std::istream_iterator<std::string>(stream),
          std::istream_iterator<std::string>()};
}

// The records of the journal that begin with `kind`.
std::vector<std::vector<std::string>> Records(
    const std::vector<std::string>& lines, const std::string& kind) {
  std::vector<std::vector<std::string>> records;
  for (const std::string& line : lines) {
    std::vector<std::string> fields = Fields(line);
    if (!fields.empty() && fields[0] == kind) records.push_back(fields);
  }
  return records;
}

struct EventCase {
  const char* name;
  DWORD event;
  // Ctrl-C cannot be sent to one process group, only to the whole console;
  // Ctrl-Break is sent to the program's own group.
  bool own_group;
};

void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

// Ignoring Ctrl-C with no handler would be inherited by the program.
BOOL WINAPI Swallow(DWORD) { return TRUE; }

class InterruptionTest : public ::testing::TestWithParam<EventCase> {
 protected:
  // A console of this process alone, whose events reach no other test.
  static void SetUpTestSuite() {
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole()) << ::GetLastError();
    ASSERT_TRUE(::SetConsoleCtrlHandler(Swallow, TRUE)) << ::GetLastError();
  }
};

TEST_P(InterruptionTest, StopsBetweenRenamesAndTheJournalUndoesTheRun) {
  const EventCase& c = GetParam();
  const ScratchTree tree;
  MakeLargeStore(tree);
  const Entries original = tree.Entries();

  const HANDLE output = InheritableFile(tree.Path("output"));
  const HANDLE errors = InheritableFile(tree.Path("errors"));
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  ASSERT_NE(errors, INVALID_HANDLE_VALUE);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  const std::string program = ProgramPath();
  std::string line = "\"" + program + "\" --journal j m";
  const BOOL started =
      ::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       c.own_group ? CREATE_NEW_PROCESS_GROUP : 0, nullptr,
                       tree.root().c_str(), &startup, &process);
  ::CloseHandle(output);
  ::CloseHandle(errors);
  ASSERT_TRUE(started) << "cannot start " << program << ": "
                       << ::GetLastError();

  // The event is sent once a rename is made and recorded, with the walk
  // well short of its end.
  bool renaming = false;
  for (int wait = 0; wait < 3000 && !renaming; ++wait) {
    renaming = ReadShared(tree.Path("j")).find("\ndone ") != std::string::npos;
    if (!renaming && ::WaitForSingleObject(process.hProcess, 10) == 0) break;
  }
  const BOOL sent =
      renaming && ::GenerateConsoleCtrlEvent(
                      c.event, c.own_group ? process.dwProcessId : 0);
  const DWORD send_error = ::GetLastError();
  if (!sent) ::TerminateProcess(process.hProcess, 255);
  const bool ended = ::WaitForSingleObject(process.hProcess, 60000) == 0;
  if (!ended) ::TerminateProcess(process.hProcess, 255);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ASSERT_TRUE(renaming) << "no rename recorded before the run ended, status "
                        << status << ": " << ReadShared(tree.Path("errors"));
  // Wine 8 delivers Ctrl-C alone; Ctrl-Break there is refused by the call
  // that sends it, and so never tells anything of the program.
  if (!sent && c.event == CTRL_BREAK_EVENT) {
    GTEST_SKIP() << "the system refuses to send Ctrl-Break: error "
                 << send_error;
  }
  ASSERT_TRUE(sent) << "cannot send the event: error " << send_error;
  ASSERT_TRUE(ended) << "the run did not end within a minute of the event";

  EXPECT_EQ(status, kControlCExit);
  EXPECT_EQ(ReadShared(tree.Path("errors")), "");
  const std::vector<std::string> journal = Lines(ReadShared(tree.Path("j")));
  ASSERT_FALSE(journal.empty());
  const std::vector<std::string> end = Fields(journal.back());
  ASSERT_EQ(end.size(), 9u) << journal.back();
  EXPECT_EQ(end[0], "end");
  EXPECT_EQ(end[1], "interrupted");
  EXPECT_EQ(end[2], c.name);
  EXPECT_EQ(end[3], std::to_string(kControlCExit));
  // Every rename begun was finished and is counted, and the walk stopped
  // well before the last one.
  const std::size_t renames = Records(journal, "rename").size();
  EXPECT_EQ(Records(journal, "done").size(), renames);
  EXPECT_EQ(end[6], std::to_string(renames));
  EXPECT_EQ(end[7], "0");
  EXPECT_LT(renames, static_cast<std::size_t>(kFolders * kFilesPerFolder));
  const std::vector<std::string> reported =
      Lines(ReadShared(tree.Path("output")));
  EXPECT_EQ(reported.size(), renames);

  LaunchOptions options;
  options.directory = tree.root();
  const RunOutput undo = LaunchWithArguments("--undo j", options);

  EXPECT_EQ(undo.status, 0u) << undo.errors;
  Entries restored = tree.Entries();
  for (const char* left : {"errors", "j", "output"}) std::erase(restored, left);
  EXPECT_EQ(restored, original);
  for (const std::string& entry : original) {
    if (!entry.ends_with('\\')) {
      EXPECT_EQ(tree.Contents(entry), entry);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Events, InterruptionTest,
    ::testing::Values(EventCase{"CTRL_C_EVENT", CTRL_C_EVENT, false},
                      EventCase{"CTRL_BREAK_EVENT", CTRL_BREAK_EVENT, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackenwold::testing_support
