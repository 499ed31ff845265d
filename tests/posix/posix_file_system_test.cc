/*
 * Checks the POSIX directory operations against real files, links and a pipe made on disk, then
 * runs a whole walk over them. The fixture's tests build a tree, open a directory in it and pass
 * that object back to the file system to list it or to open and rename names below it. Failures
 * come back through an outcome or a null result, with details in a SystemError that the caller
 * supplies. The last test allows very few open directories, so that the walk has to give some up
 * on the way down.
 */
#include "platform/linux/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "posix/temp_tree.h"
#include "support/fake_file_system.h"
#include "walk/walker.h"

namespace brackenwold::platform {
namespace {

using testing::ElementsAre;
using testing::Pair;
using testing_support::TempTree;

// Copies the names into strings, so the pairs can be compared as plain values, in the order the
// listing gives them.
std::vector<std::pair<std::string, ListedType>> Entries(
    const Listing& listing) {
  std::vector<std::pair<std::string, ListedType>> entries;
  for (const ListedEntry& entry : listing.entries()) {
    entries.emplace_back(std::string(entry.name), entry.type);
  }
  return entries;
}

// Members are destroyed in reverse order, so the file system goes before the tree whose
// directories it opened.
class PosixFileSystemTest : public testing::Test {
 protected:
  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  // After a failure the test goes on with whatever OpenDirectory left in the pointer, which starts
  // out null.
  std::unique_ptr<Directory> Open(const std::string& relative) {
    std::unique_ptr<Directory> directory;
    SystemError error;
    EXPECT_EQ(file_system_->OpenDirectory(nullptr, tree_.Path(relative),
                                          &directory, &error),
              OpenOutcome::kOpened)
        << error.reason;
    return directory;
  }

  TempTree tree_;
  std::unique_ptr<FileSystem> file_system_ = MakePosixFileSystem(64);
};

TEST_F(PosixFileSystemTest, ListsDirectoriesFirstThenEverythingElse) {
  tree_.AddFile("m/b.tmp");
  tree_.AddFile("m/A.tmp");
  tree_.AddDirectory("m/Zdir");
  tree_.AddDirectory("m/adir");
  // Link targets are resolved from the directory that holds the link, so this one leads to m/adir.
  tree_.AddSymlink("m/dirlink", "adir");
  tree_.AddSymlink("m/filelink", "b.tmp");
  tree_.AddSymlink("m/dangling", "nowhere");
  tree_.AddFile("m/.hidden.tmp");
  tree_.AddDirectory("m/.hiddendir");
  ASSERT_EQ(::mkfifo(tree_.Path("m/fifo").c_str(), 0600), 0);

  std::unique_ptr<Directory> directory = Open("m");
  SystemError error;
  std::unique_ptr<Listing> listing = file_system_->List(*directory, &error);
  ASSERT_NE(listing, nullptr) << error.reason;

  // Directories come first, a link to one among them, and each group is sorted without regard to
  // case: adir, dirlink, Zdir, though 'Z' precedes 'a' in ASCII. Names starting with a dot are
  // left out. A link to a file and a link to nothing both stay unsettled, while the pipe counts as
  // a file.
  EXPECT_THAT(Entries(*listing),
              ElementsAre(Pair("adir", ListedType::kDirectory),
                          Pair("dirlink", ListedType::kDirectory),
                          Pair("Zdir", ListedType::kDirectory),
                          Pair("A.tmp", ListedType::kFile),
                          Pair("b.tmp", ListedType::kFile),
                          Pair("dangling", ListedType::kUnsettled),
                          Pair("fifo", ListedType::kFile),
                          Pair("filelink", ListedType::kUnsettled)));
}

TEST_F(PosixFileSystemTest, OnlyDirectoriesOpenAsDirectories) {
  tree_.AddFile("m/file");
  tree_.AddDirectory("m/dir");
  tree_.AddSymlink("m/dirlink", "dir");
  tree_.AddSymlink("m/dangling", "nowhere");
  std::unique_ptr<Directory> m = Open("m");

  // A missing name, a dangling link and a name of 5000 bytes, beyond what Linux accepts, all give
  // the same outcome as a plain file. IsDirectory must agree with OpenDirectory on each name.
  for (const auto& [name, expected] :
       std::vector<std::pair<std::string, OpenOutcome>>{
           {"file", OpenOutcome::kNotDirectory},
           {"missing", OpenOutcome::kNotDirectory},
           {"dangling", OpenOutcome::kNotDirectory},
           {"dir", OpenOutcome::kOpened},
           {"dirlink", OpenOutcome::kOpened},
           {std::string(5000, 'x'), OpenOutcome::kNotDirectory}}) {
    std::unique_ptr<Directory> directory;
    SystemError error;
    EXPECT_EQ(file_system_->OpenDirectory(m.get(), name, &directory, &error),
              expected)
        << name.substr(0, 20);
    EXPECT_EQ(file_system_->IsDirectory(m.get(), name),
              expected == OpenOutcome::kOpened)
        << name.substr(0, 20);
  }
  std::unique_ptr<Directory> empty;
  SystemError error;
  // An empty path must not be taken for the working directory.
  EXPECT_EQ(file_system_->OpenDirectory(nullptr, "", &empty, &error),
            OpenOutcome::kNotDirectory);
}

// The mail server may delete a folder between the walk opening and reading
// it: it is gone, not unreadable, and reads as empty without an error.
TEST_F(PosixFileSystemTest, DirectoryRemovedAfterOpeningListsAsEmpty) {
  tree_.AddDirectory("m/gone");
  std::unique_ptr<Directory> gone = Open("m/gone");
  ASSERT_EQ(::rmdir(tree_.Path("m/gone").c_str()), 0);
  SystemError error;
  std::unique_ptr<Listing> listing = file_system_->List(*gone, &error);
  // Null means that listing failed, so an empty listing has to be an object without entries.
  ASSERT_NE(listing, nullptr) << error.reason;
  EXPECT_THAT(listing->entries(), testing::IsEmpty());
}

TEST_F(PosixFileSystemTest, LinkedDirectoryHasTheIdentityOfItsTarget) {
  tree_.AddDirectory("m/dir");
  tree_.AddSymlink("m/dirlink", "dir");
  EXPECT_EQ(Open("m/dir")->identity(), Open("m/dirlink")->identity());
  EXPECT_NE(Open("m/dir")->identity(), Open("m")->identity());
}

TEST_F(PosixFileSystemTest, RenameNeverReplaces) {
  tree_.AddFile("m/old", "old");
  tree_.AddFile("m/taken", "taken");
  std::unique_ptr<Directory> m = Open("m");
  SystemError error;

  // A plain POSIX rename would replace the target here without an error.
  EXPECT_EQ(file_system_->Rename(m.get(), "old", "taken", &error),
            RenameOutcome::kFailed);
  EXPECT_EQ(error.code, EEXIST);
  // The target exists here too, but it is the file itself, so this is a success and not EEXIST.
  EXPECT_EQ(file_system_->Rename(m.get(), "old", "old", &error),
            RenameOutcome::kRenamed);
  // Equal names alone are not enough for success: the file has to exist.
  EXPECT_EQ(file_system_->Rename(m.get(), "gone", "gone", &error),
            RenameOutcome::kFailed);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(file_system_->Rename(m.get(), "gone", "new", &error),
            RenameOutcome::kFailed);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(file_system_->Rename(m.get(), "old", "new", &error),
            RenameOutcome::kRenamed);
  // The contents show that the refused rename left both files as they were, and that "new" is the
  // former "old".
  EXPECT_THAT(tree_.Snapshot("m"),
              testing::UnorderedElementsAre(Pair("new", "old"),
                                            Pair("taken", "taken")));
}

TEST(PosixRootLocationTest, KeepsTheFileSystemRootOpenable) {
  // Dropping the trailing slash must not turn "/" into "", which does not open, while "m/" does
  // lose its slash.
  EXPECT_EQ(RootLocation("/", ""), "/");
  EXPECT_EQ(RootLocation("//", "/"), "/");
  EXPECT_EQ(RootLocation("", ""), "");
  EXPECT_EQ(RootLocation("m/", "m"), "m");
}

// A walk deeper than the number of directories that may stay open at once
// closes and reopens its ancestors, and still renames in every one of them
// after coming back up.
TEST(PosixDescriptorBudgetTest, DeepWalkReopensItsAncestors) {
  TempTree tree;
  std::string relative = "m";
  std::vector<std::string> expected_lines;
  for (int depth = 0; depth < 12; ++depth) {
    relative += "/d";
    tree.AddFile(relative + "/e.tmp");
  }
  std::vector<std::string> log;
  testing_support::RecordingStream report("out", &log);
  testing_support::RecordingStream problems("err", &log);
  // The path from m to the deepest folder has 13 directories, far more than the limit of 3.
  std::unique_ptr<FileSystem> file_system = MakePosixFileSystem(3);
  walk::Walker walker(*file_system, report, problems);

  const walk::WalkResult result =
      walker.ProcessPath(tree.Path("m"), tree.Path("m"), '0');

  EXPECT_FALSE(result.had_problems) << problems.flushed();
  std::string path = tree.Path("m");
  for (int depth = 0; depth < 12; ++depth) path += "/d";
  // The deepest file is met first.
  std::string expected;
  // The digit starts at the '0' passed to ProcessPath and goes up by one per rename across
  // folders, wrapping after 9. Depth 12 gets 0.tmp, depth 3 gets 9.tmp, depth 2 gets 0.tmp again
  // and depth 1 gets 1.tmp.
  for (int depth = 12, digit = 0; depth > 0; --depth, ++digit) {
    expected += path + "/e.tmp => " + path + "/" + std::to_string(digit % 10) +
                ".tmp\r\n";
    // Cuts the last "/d" off, which moves to the parent folder.
    path.resize(path.size() - 2);
  }
  EXPECT_EQ(report.flushed(), expected);
  // Looks at the disk as well, since the report alone would not prove that the files were renamed.
  for (const auto& [name, content] : tree.Snapshot("m")) {
    EXPECT_FALSE(name.ends_with("e.tmp")) << name << " was not renamed";
  }
}

}  // namespace
}  // namespace brackenwold::platform
