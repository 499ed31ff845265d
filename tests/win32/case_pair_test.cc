// A folder that holds names differing only in case, made on the Linux side
// (case_pair_tree.cmake), as a case-sensitive folder or share holds them:
// the dry run prints what the run prints on a copy of it and renames
// nothing. Each of the two names is an entry of its own, found by its own
// spelling, so moving one away leaves the other to be renamed too.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/win32/launcher.h"

namespace brackenwold::testing_support {
namespace {

// A copy's Windows path: Wine shows the Linux root as drive Z:.
std::string CopyRoot(const std::string& copy) {
  std::string root = "Z:" BRACKENWOLD_CASE_PAIRS "/" + copy;
  std::replace(root.begin(), root.end(), '/', '\\');
  return root;
}

// The files of a copy's folder m with their contents, sorted. The names
// are ASCII.
std::vector<std::string> FilesOf(const std::string& copy) {
  const std::string folder = CopyRoot(copy) + "\\m\\";
  std::vector<std::string> files;
  WIN32_FIND_DATAW data;
  const std::wstring pattern(folder.begin(), folder.end());
  const HANDLE search = ::FindFirstFileW((pattern + L"*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return {"<cannot list>"};
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::wstring wide_name = data.cFileName;
    const std::string name(wide_name.begin(), wide_name.end());
    std::ifstream file(folder + name, std::ios::binary);
    files.push_back(name + ": " +
                    std::string(std::istreambuf_iterator<char>(file), {}));
  } while (::FindNextFileW(search, &data));
  ::FindClose(search);
  std::sort(files.begin(), files.end());
  return files;
}

RunOutput RunIn(const std::string& copy, const std::string& arguments) {
  LaunchOptions options;
  options.directory = CopyRoot(copy);
  return LaunchWithArguments(arguments, options);
}

TEST(CasePairTest, DryRunForetellsTheRunInAFolderThatTellsCaseApart) {
  const std::vector<std::string> original = {
      "B-2.imap: B-2.imap", "C-e.tmp: C-e.tmp", "b-1.imap: b-1.imap",
      "c-E.tmp: c-E.tmp"};
  ASSERT_EQ(FilesOf("previewed"), original)
      << "the test tree is made by the test win32_case_pair_tree; run the "
         "tests through ctest";
  ASSERT_EQ(FilesOf("renamed"), original);

  const RunOutput preview = RunIn("previewed", "--dry-run m");
  const RunOutput run = RunIn("renamed", "m");

  EXPECT_EQ(preview.output, run.output);
  EXPECT_EQ(preview.errors, run.errors);
  EXPECT_EQ(preview.status, run.status);
  EXPECT_EQ(FilesOf("previewed"), original);
  // Both names of one key were renamed, each file under its own new name.
  const std::vector<std::string> files = FilesOf("renamed");
  EXPECT_NE(std::find(files.begin(), files.end(), "C-0.tmp: C-e.tmp"),
            files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "c-1.tmp: c-E.tmp"),
            files.end());
}

}  // namespace
}  // namespace brackenwold::testing_support
