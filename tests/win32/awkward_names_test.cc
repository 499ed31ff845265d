// Folders whose names the narrow services would trim or read as devices,
// and a path longer than MAX_PATH, made on the Linux side with their exact
// names (awkward_names_tree.cmake): each one is walked and the file in it
// renamed, nothing else, and the undo of the run's journal, which names
// every file by its whole path, renames each back.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/win32/launcher.h"
#include "tests/win32/report.h"

namespace brackenwold::testing_support {
namespace {

// The tree's Windows path: Wine shows the Linux root as drive Z:.
std::string TreeRoot() {
  std::string root = "Z:" BRACKENWOLD_AWKWARD_NAMES;
  std::replace(root.begin(), root.end(), '/', '\\');
  return root;
}

// The lines of a report, each with its CR LF, sorted: the order of the
// folders is the locale's, which these tests do not judge.
std::vector<std::string> SortedLines(const std::string& report) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < report.size();) {
    const std::size_t end = report.find("\r\n", start);
    const std::size_t next = end == std::string::npos ? report.size() : end + 2;
    lines.push_back(report.substr(start, next - start));
    start = next;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The file names in the folder at `folder`, a path as the tree script
// wrote it, read with the wide services through the verbatim path, so that
// no name is trimmed and the long path is not cut off. The names are ASCII.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::string path = "\\\\?\\" + TreeRoot() + "\\" + folder + "\\*";
  std::replace(path.begin(), path.end(), '/', '\\');
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  const HANDLE search =
      ::FindFirstFileW(std::wstring(path.begin(), path.end()).c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return {"<cannot list>"};
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      const std::wstring name = data.cFileName;
      names.emplace_back(name.begin(), name.end());
    }
  } while (::FindNextFileW(search, &data));
  ::FindClose(search);
  return names;
}

struct AwkwardFolder {
  std::string folder;  // As the tree script writes it, with slashes.
  std::string old_name;
  std::string new_name;
};

std::vector<AwkwardFolder> Folders() {
  const std::string long_folder = "long/" + std::string(100, 'a') + "/" +
                                  std::string(100, 'b') + "/" +
                                  std::string(100, 'c');
  return {{"d", "box-1.imap", "box.imap"},
          {"d.", "box-1.imap", "box.imap"},
          {"s ", "box-1.imap", "box.imap"},
          {"CON", "con-1.imap", "con.imap"},
          {"COM1", "com1-1.imap", "com1.imap"},
          {"nul.x", "nul-1.imap", "nul.imap"},
          {long_folder, "box-1.imap", "box.imap"}};
}

TEST(AwkwardNamesTest, EveryFolderIsWalkedAndTheUndoFindsItAgain) {
  const std::vector<AwkwardFolder> folders = Folders();
  for (const AwkwardFolder& folder : folders) {
    ASSERT_EQ(FilesIn(folder.folder), std::vector<std::string>{folder.old_name})
        << folder.folder << ": the test tree is made by the test "
        << "win32_awkward_names_tree; run the tests through ctest";
  }
  const RunOutput run = LaunchWithArguments("\"" + TreeRoot() + "\"");
  std::vector<std::string> expected;
  for (const AwkwardFolder& folder : folders) {
    std::string path = TreeRoot() + "\\" + folder.folder + "\\";
    std::replace(path.begin(), path.end(), '/', '\\');
    expected.push_back(
        RenameLine(path + folder.old_name, path + folder.new_name));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedLines(run.output), expected);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
  for (const AwkwardFolder& folder : folders) {
    EXPECT_EQ(FilesIn(folder.folder), std::vector<std::string>{folder.new_name})
        << folder.folder;
  }

  const std::string journal = TreeRoot() + ".journal";
  std::ofstream(journal, std::ios::binary) << run.output;
  const RunOutput undo = LaunchWithArguments("--undo \"" + journal + "\"");
  EXPECT_EQ(undo.errors, "");
  EXPECT_EQ(undo.status, 0u);
  for (const AwkwardFolder& folder : folders) {
    EXPECT_EQ(FilesIn(folder.folder), std::vector<std::string>{folder.old_name})
        << folder.folder;
  }
}

}  // namespace
}  // namespace brackenwold::testing_support
