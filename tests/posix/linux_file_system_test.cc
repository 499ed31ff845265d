#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/file_system.h"
#include "platform/linux/system_error.h"
#include "posix/program_runner.h"
#include "posix/temp_tree.h"
#include "support/fake_file_system.h"
#include "walk/walker.h"

namespace brackenwold::platform {
namespace {

using testing::ElementsAre;
using testing::Pair;
using testing_support::TempTree;

std::vector<std::pair<std::string, ListedType>> Entries(
    const Listing& listing) {
  std::vector<std::pair<std::string, ListedType>> entries;
  for (std::size_t index = 0; index < listing.size(); ++index) {
    const ListedEntry entry = listing.entry(index);
    entries.emplace_back(std::string(entry.name), entry.type);
  }
  return entries;
}

class LinuxFileSystemTest : public testing::Test {
 protected:
  std::unique_ptr<Directory> Open(const std::string& relative) {
    Result<std::unique_ptr<Directory>> opened =
        file_system_->WorkingDirectory().OpenDirectory(tree_.Path(relative));
    if (!opened.ok()) {
      ADD_FAILURE() << relative << ": " << opened.error().reason;
      return nullptr;
    }
    return std::move(opened.value());
  }

  // Fills `folder` with files whose records take several of the system's
  // reads (about 80 bytes of records a name); gives them as listed, in
  // order.
  std::vector<std::pair<std::string, ListedType>> AddFilesOfSeveralBatches(
      const std::string& folder) {
    constexpr int kFiles = 3000;
    const std::string stem(56, 'n');
    std::vector<std::pair<std::string, ListedType>> listed;
    for (int i = 0; i < kFiles; ++i) {
      char number[8];
      std::snprintf(number, sizeof number, "%05d", i);
      tree_.AddFile(folder + "/" + stem + number);
      listed.emplace_back(stem + number, ListedType::kFile);
    }
    return listed;
  }

  TempTree tree_;
  std::unique_ptr<FileSystem> file_system_ = MakeLinuxFileSystem(64);
};

TEST_F(LinuxFileSystemTest, ListsDirectoriesFirstThenEverythingElse) {
  tree_.AddFile("m/b.tmp");
  tree_.AddFile("m/A.tmp");
  tree_.AddDirectory("m/Zdir");
  tree_.AddDirectory("m/adir");
  tree_.AddSymlink("m/dirlink", "adir");
  tree_.AddSymlink("m/filelink", "b.tmp");
  tree_.AddSymlink("m/dangling", "nowhere");
  tree_.AddFile("m/.hidden.tmp");
  tree_.AddDirectory("m/.hiddendir");
  ASSERT_EQ(::mkfifo(tree_.Path("m/fifo").c_str(), 0600), 0);

  Result<std::unique_ptr<Listing>> listing = Open("m")->List({});
  ASSERT_TRUE(listing.ok()) << listing.error().reason;

  EXPECT_THAT(Entries(*listing.value()),
              ElementsAre(Pair("adir", ListedType::kDirectory),
                          Pair("dirlink", ListedType::kDirectory),
                          Pair("Zdir", ListedType::kDirectory),
                          Pair("A.tmp", ListedType::kFile),
                          Pair("b.tmp", ListedType::kFile),
                          Pair("dangling", ListedType::kUnsettled),
                          Pair("fifo", ListedType::kFile),
                          Pair("filelink", ListedType::kUnsettled)));
}

TEST_F(LinuxFileSystemTest, OnlyDirectoriesOpenAsDirectories) {
  tree_.AddFile("m/file");
  tree_.AddDirectory("m/dir");
  tree_.AddSymlink("m/dirlink", "dir");
  tree_.AddSymlink("m/dangling", "nowhere");
  std::unique_ptr<Directory> m = Open("m");

  struct OpenCase {
    std::string name;
    bool is_directory;
    // How opening fails where it does: a name that leads to nothing is
    // told apart from one that leads to a file.
    ErrorKind failure;
  };
  for (const OpenCase& c : std::vector<OpenCase>{
           {"file", false, ErrorKind::kNotDirectory},
           {"missing", false, ErrorKind::kNotFound},
           {"dangling", false, ErrorKind::kNotFound},
           {"file/below", false, ErrorKind::kPathNotFound},
           {"missing/below", false, ErrorKind::kNotFound},
           {"dir", true, ErrorKind::kOther},
           {"dirlink", true, ErrorKind::kOther},
           {std::string(5000, 'x'), false, ErrorKind::kNotDirectory}}) {
    const std::string shown = c.name.substr(0, 20);
    Result<std::unique_ptr<Directory>> opened = m->OpenDirectory(c.name);
    EXPECT_EQ(opened.ok(), c.is_directory) << shown;
    if (!opened.ok()) {
      EXPECT_EQ(opened.error().kind, c.failure) << shown;
    }
    EXPECT_EQ(m->IsDirectory(c.name), c.is_directory) << shown;
  }
  Result<std::unique_ptr<Directory>> empty =
      file_system_->WorkingDirectory().OpenDirectory("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().kind, ErrorKind::kNotFound);
  EXPECT_EQ(empty.error().reason, "No such file or directory");
}

// The look before a rename tells what the directory test tells, and, for
// anything but a directory, the stamp of the entry itself, a link's own
// rather than its target's, as StampOf reads it.
TEST_F(LinuxFileSystemTest, ExaminingTellsWhatTheTestAndTheStampTell) {
  tree_.AddFile("m/file", "some bytes");
  tree_.AddDirectory("m/dir");
  tree_.AddSymlink("m/filelink", "file");
  tree_.AddSymlink("m/dirlink", "dir");
  tree_.AddSymlink("m/dangling", "nowhere");
  std::unique_ptr<Directory> m = Open("m");
  ASSERT_NE(m, nullptr);

  struct ExamineCase {
    std::string name;
    bool is_directory;
    bool stamped;
  };
  for (const ExamineCase& c :
       std::vector<ExamineCase>{{"file", false, true},
                                {"filelink", false, true},
                                {"dangling", false, true},
                                {"dir", true, false},
                                {"dirlink", true, false},
                                {"missing", false, false},
                                {"file/below", false, false},
                                {std::string(5000, 'x'), false, false}}) {
    const std::string shown = c.name.substr(0, 20);
    const EntryExamination examined = m->Examine(c.name);
    EXPECT_EQ(examined.is_directory, c.is_directory) << shown;
    EXPECT_EQ(examined.is_directory, m->IsDirectory(c.name)) << shown;
    ASSERT_EQ(examined.stamp.has_value(), c.stamped) << shown;
    if (!c.stamped) continue;
    Result<EntryStamp> stamp = m->StampOf(c.name);
    ASSERT_TRUE(stamp.ok()) << shown;
    EXPECT_EQ(examined.stamp->identity, stamp.value().identity) << shown;
    EXPECT_EQ(examined.stamp->born, stamp.value().born) << shown;
    EXPECT_EQ(examined.stamp->change, stamp.value().change) << shown;
  }
  // A link is renamed itself: its stamp is not its target's.
  EXPECT_NE(m->Examine("filelink").stamp->identity,
            m->Examine("file").stamp->identity);
  EXPECT_EQ(m->Examine("file").stamp->change->size, 10u);
}

// The mail server may delete a folder between the walk opening and reading
// it: it is gone, not unreadable, and reads as empty without an error.
TEST_F(LinuxFileSystemTest, DirectoryRemovedAfterOpeningListsAsEmpty) {
  tree_.AddDirectory("m/gone");
  std::unique_ptr<Directory> gone = Open("m/gone");
  ASSERT_EQ(::rmdir(tree_.Path("m/gone").c_str()), 0);
  Result<std::unique_ptr<Listing>> listing = gone->List({});
  ASSERT_TRUE(listing.ok()) << listing.error().reason;
  EXPECT_EQ(listing.value()->size(), 0u);
}

// A folder listed again through the handle that listed it (a listing taken
// ahead, then found out of date) shows what the folder holds now, from its
// first entry: the first listing left the handle at its end.
TEST_F(LinuxFileSystemTest, FolderListedAgainShowsItsEntriesAsTheyAreNow) {
  tree_.AddFile("m/kept.tmp");
  tree_.AddFile("m/removed.tmp");
  std::unique_ptr<Directory> m = Open("m");
  Result<std::unique_ptr<Listing>> before = m->List({});
  ASSERT_TRUE(before.ok()) << before.error().reason;
  ASSERT_EQ(::unlink(tree_.Path("m/removed.tmp").c_str()), 0);
  tree_.AddFile("m/added.tmp");

  Result<std::unique_ptr<Listing>> after = m->List({});
  ASSERT_TRUE(after.ok()) << after.error().reason;
  EXPECT_THAT(Entries(*after.value()),
              ElementsAre(Pair("added.tmp", ListedType::kFile),
                          Pair("kept.tmp", ListedType::kFile)));
}

// A folder whose records take several reads of the system's batch is listed
// whole, and each listing keeps its names while others are taken after it,
// since the reader's room is reused from folder to folder.
TEST_F(LinuxFileSystemTest, ListingsOfLargeFoldersStayWholeAfterOthers) {
  const std::vector<std::pair<std::string, ListedType>> expected =
      AddFilesOfSeveralBatches("big");
  tree_.AddFile("small/other.tmp");

  Result<std::unique_ptr<Listing>> big = Open("big")->List({});
  ASSERT_TRUE(big.ok()) << big.error().reason;
  Result<std::unique_ptr<Listing>> small = Open("small")->List({});
  ASSERT_TRUE(small.ok()) << small.error().reason;

  EXPECT_EQ(Entries(*big.value()), expected);
  EXPECT_THAT(Entries(*small.value()),
              ElementsAre(Pair("other.tmp", ListedType::kFile)));
}

// A file system in user space (bindfs) showing `source` at `point`, for as
// long as it lives; mounted() is false where none can be mounted here.
class UserSpaceMount {
 public:
  UserSpaceMount(const std::string& source, std::string point)
      : point_(std::move(point)) {
    mounted_ = std::system(("bindfs -o entry_timeout=0,attr_timeout=0 '" +
                            source + "' '" + point_ + "' 2>/dev/null")
                               .c_str()) == 0;
  }
  ~UserSpaceMount() {
    if (!mounted_) return;
    EXPECT_EQ(std::system(("umount '" + point_ + "'").c_str()), 0);
  }
  UserSpaceMount(const UserSpaceMount&) = delete;
  UserSpaceMount& operator=(const UserSpaceMount&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string point_;
  bool mounted_ = false;
};

// A file system in user space gives a folder's records a few at a time,
// the last of each batch leading to positions of its daemon's choosing: only
// a read that gives nothing ends its listing. The mount's folder is reached
// from one on this file system, whose listings end otherwise.
TEST_F(LinuxFileSystemTest, FolderOfAFileSystemInUserSpaceIsListedWhole) {
  const std::vector<std::pair<std::string, ListedType>> expected =
      AddFilesOfSeveralBatches("source");
  tree_.AddDirectory("m/view");
  Result<std::unique_ptr<Listing>> listing = SystemError{};
  {
    const UserSpaceMount mount(tree_.Path("source"), tree_.Path("m/view"));
    if (!mount.mounted()) GTEST_SKIP() << "bindfs cannot mount here";
    Result<std::unique_ptr<Directory>> view = Open("m")->OpenDirectory("view");
    ASSERT_TRUE(view.ok()) << view.error().reason;
    listing = view.value()->List({});
  }
  ASSERT_TRUE(listing.ok()) << listing.error().reason;
  EXPECT_EQ(Entries(*listing.value()), expected);
}

// The folder each call of `call` in strace's `log` was made on, by the
// calls' results.
std::multimap<std::string, std::string> FoldersCalled(const std::string& log,
                                                      const std::string& call) {
  std::multimap<std::string, std::string> folders;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const std::size_t open = line.find(call + "(");
    const std::size_t start = line.find('<', open);
    const std::size_t end = line.find('>', start);
    const std::size_t result = line.rfind(" = ");
    if (open == std::string::npos || end == std::string::npos ||
        result == std::string::npos) {
      continue;
    }
    folders.emplace(line.substr(result + 3),
                    line.substr(start + 1, end - start - 1));
  }
  return folders;
}

std::set<std::string> FoldersOf(
    const std::multimap<std::string, std::string>& calls,
    const std::string& result) {
  std::set<std::string> folders;
  const auto [first, last] = calls.equal_range(result);
  for (auto it = first; it != last; ++it) folders.insert(it->second);
  return folders;
}

// A walk reads each folder until a read gives nothing, except on a file
// system known to give nothing past the position its last batch led to
// (see ReadsNothingPastLastPosition). Which file system a folder is of is
// looked at where the walk enters one: at its root, and at a folder on
// another device than its parent, mounted there, whatever its parent's.
TEST(LinuxListingEndTest, EachFileSystemIsLookedAtWhereTheWalkEntersIt) {
  if (::access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  TempTree tree;
  for (const char* name : {"m/local/a/keep", "m/local/b/keep", "source/c/keep",
                           "source/d/keep", "source/keep"}) {
    tree.AddFile(name);
  }
  tree.AddDirectory("m/view");
  const std::string log = tree.Path("calls.log");
  {
    const UserSpaceMount mount(tree.Path("source"), tree.Path("m/view"));
    if (!mount.mounted()) GTEST_SKIP() << "bindfs cannot mount here";
    // -y names the folder of each descriptor. LeakSanitizer, in the
    // sanitizer build, cannot run under a tracer.
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 /usr/bin/strace -f -qq -y "
        "-e trace=getdents64,fstatfs -o '" +
        log + "' '" + testing_support::BrackenwoldPath() + "' '" +
        tree.Path("m") + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  EXPECT_THAT(
      FoldersOf(FoldersCalled(log, "fstatfs"), "0"),
      testing::UnorderedElementsAre(tree.Path("m"), tree.Path("m/view")));
  EXPECT_THAT(
      FoldersOf(FoldersCalled(log, "getdents64"), "0"),
      testing::UnorderedElementsAre(tree.Path("m/view"), tree.Path("m/view/c"),
                                    tree.Path("m/view/d")));
}

TEST_F(LinuxFileSystemTest, LinkedDirectoryHasTheIdentityOfItsTarget) {
  tree_.AddDirectory("m/dir");
  tree_.AddSymlink("m/dirlink", "dir");
  EXPECT_EQ(Open("m/dir")->identity(), Open("m/dirlink")->identity());
  EXPECT_NE(Open("m/dir")->identity(), Open("m")->identity());
}

// Who may have taken away an entry missing from a folder: its owner where
// only he may write in it, unless that is root or the user running, and
// anyone where its group or others may.
TEST_F(LinuxFileSystemTest, TellsWhoMayRemoveEntries) {
  struct Case {
    const char* name;
    mode_t mode;
    // Another owner than this process's user, where not none.
    uid_t owner;
    EntryRemovers removers;
  };
  const uid_t us = ::geteuid();
  std::vector<Case> cases = {
      {"ours", 0755, us, EntryRemovers::kOnlyWe},
      {"ours_to_share", 0775, us, EntryRemovers::kOthersToo},
      {"spool", 01777, us, EntryRemovers::kOthersToo}};
  if (us == 0) {
    cases.push_back({"his", 0700, 54321, EntryRemovers::kItsOwner});
    cases.push_back({"his_to_share", 0730, 54321, EntryRemovers::kOthersToo});
  }
  for (const Case& c : cases) {
    tree_.AddDirectory(c.name);
    ASSERT_EQ(::chmod(tree_.Path(c.name).c_str(), c.mode), 0) << c.name;
    ASSERT_EQ(::lchown(tree_.Path(c.name).c_str(), c.owner, -1), 0) << c.name;
    const std::unique_ptr<Directory> folder = Open(c.name);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->WhoMayRemoveEntries(), c.removers) << c.name;
  }
}

TEST_F(LinuxFileSystemTest, RenameNeverReplaces) {
  tree_.AddFile("m/old", "old");
  tree_.AddFile("m/taken", "taken");
  std::unique_ptr<Directory> m = Open("m");

  Status taken = m->Rename("old", "taken");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().kind, ErrorKind::kExists);
  EXPECT_TRUE(m->Rename("old", "old").ok());
  for (const char* new_name : {"gone", "new"}) {
    Status gone = m->Rename("gone", new_name);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().kind, ErrorKind::kNotFound);
  }
  EXPECT_TRUE(m->Rename("old", "new").ok());
  EXPECT_THAT(tree_.Snapshot("m"),
              testing::UnorderedElementsAre(Pair("new", "old"),
                                            Pair("taken", "taken")));
}

TEST(LinuxRootLocationTest, KeepsTheFileSystemRootOpenable) {
  std::unique_ptr<FileSystem> file_system = MakeFileSystem();
  EXPECT_EQ(file_system->RootLocation("/", ""), "/");
  EXPECT_EQ(file_system->RootLocation("//", "/"), "/");
  EXPECT_EQ(file_system->RootLocation("", ""), "");
  EXPECT_EQ(file_system->RootLocation("m/", "m"), "m");
}

// A root renamed rather than walked is renamed by its last name in the
// folder before it.
TEST(LinuxRootLocationTest, TheRootsNameStartsAfterItsLastSlash) {
  std::unique_ptr<FileSystem> file_system = MakeFileSystem();
  EXPECT_EQ(file_system->RootNameStart("e.tmp"), 0u);
  EXPECT_EQ(file_system->RootNameStart("m/d/e.tmp"), 4u);
  EXPECT_EQ(file_system->RootNameStart("/e.tmp"), 1u);
  EXPECT_EQ(file_system->RootNameStart("m//e.tmp"), 3u);
}

struct ErrnoCase {
  int code;
  ErrorKind kind;
};

// Errors are translated once, where the system is called; the raw code and
// the system's text stay for the messages.
TEST(LinuxSystemErrorTest, TranslatesErrnoOnceKeepingTheCode) {
  for (const ErrnoCase& error_case :
       {ErrnoCase{ENOENT, ErrorKind::kNotFound},
        ErrnoCase{ENOTDIR, ErrorKind::kNotDirectory},
        ErrnoCase{EEXIST, ErrorKind::kExists},
        ErrnoCase{ENOTEMPTY, ErrorKind::kExists},
        ErrnoCase{EACCES, ErrorKind::kAccessDenied},
        ErrnoCase{EPERM, ErrorKind::kAccessDenied},
        ErrnoCase{EROFS, ErrorKind::kAccessDenied},
        ErrnoCase{EMFILE, ErrorKind::kTooManyOpenFiles},
        ErrnoCase{ENFILE, ErrorKind::kTooManyOpenFiles},
        ErrnoCase{ENOSPC, ErrorKind::kDiskFull},
        ErrnoCase{EDQUOT, ErrorKind::kDiskFull},
        ErrnoCase{EIO, ErrorKind::kOther}, ErrnoCase{EFBIG, ErrorKind::kOther},
        ErrnoCase{EPIPE, ErrorKind::kOther}}) {
    const SystemError error = ErrorFromErrno(error_case.code);
    EXPECT_EQ(error.kind, error_case.kind) << error_case.code;
    EXPECT_EQ(error.code, error_case.code);
    EXPECT_EQ(error.reason, std::strerror(error_case.code));
  }
}

// Only a plain directory is opened ahead; everything else is left to the
// walk, which examines it when it gets there.
TEST_F(LinuxFileSystemTest, OpensAheadOnlyPlainDirectories) {
  tree_.AddFile("m/sub/b.tmp");
  tree_.AddDirectory("m/sub/inner");
  tree_.AddFile("m/file.tmp");
  tree_.AddSymlink("m/dirlink", "sub");
  std::unique_ptr<Directory> parent = Open("m");
  ASSERT_TRUE(parent->Pin());

  for (const char* name : {"file.tmp", "dirlink", "missing"}) {
    EXPECT_FALSE(parent->OpenDirectory(name, Opening::kAhead).ok()) << name;
  }
  Result<std::unique_ptr<Directory>> sub =
      parent->OpenDirectory("sub", Opening::kAhead);
  ASSERT_TRUE(sub.ok()) << sub.error().reason;
  Result<std::unique_ptr<Listing>> listing = sub.value()->List({});
  ASSERT_TRUE(listing.ok());
  EXPECT_THAT(Entries(*listing.value()),
              ElementsAre(Pair("inner", ListedType::kDirectory),
                          Pair("b.tmp", ListedType::kFile)));
  Result<std::unique_ptr<Directory>> opened = parent->OpenDirectory("sub");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(sub.value()->identity(), opened.value()->identity());
  EXPECT_FALSE(sub.value()->reached_through_link());
  // It comes back pinned, so that the directories below it open ahead
  // through it in turn.
  EXPECT_TRUE(sub.value()->OpenDirectory("inner", Opening::kAhead).ok());
  parent->Unpin();
}

// Descriptors held ahead of the walk come out of the walk's budget, but
// never out of the two the walk needs: opening ahead fails where there is
// no room, the walk goes on opening, and what is pinned is never closed to
// make room for it.
TEST(LinuxDescriptorBudgetTest, OpeningsAheadNeverLeaveTheWalkShort) {
  TempTree tree;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    tree.AddFile(std::string("m/") + name + "/x.tmp");
  }
  std::unique_ptr<FileSystem> file_system = MakeLinuxFileSystem(4);
  EXPECT_EQ(file_system->RoomForOpeningsAhead(), 1u);
  Result<std::unique_ptr<Directory>> root =
      file_system->WorkingDirectory().OpenDirectory(tree.Path("m"));
  ASSERT_TRUE(root.ok());
  Directory& m = *root.value();
  ASSERT_TRUE(m.Pin());
  Result<std::unique_ptr<Directory>> a = m.OpenDirectory("a", Opening::kAhead);
  ASSERT_TRUE(a.ok()) << a.error().reason;
  Result<std::unique_ptr<Directory>> b = m.OpenDirectory("b", Opening::kAhead);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().code, EMFILE);

  // The walk opens one folder after another, more than its budget holds.
  std::vector<std::unique_ptr<Directory>> walked;
  for (const char* name : {"c", "d", "e", "b"}) {
    Result<std::unique_ptr<Directory>> opened = m.OpenDirectory(name);
    ASSERT_TRUE(opened.ok()) << name << ": " << opened.error().reason;
    EXPECT_TRUE(opened.value()->List({}).ok()) << name;
    walked.push_back(std::move(opened.value()));
  }
  // Had its descriptor been closed to make room, listing it would reopen
  // it by its name, which is gone now.
  ASSERT_EQ(::rename(tree.Path("m/a").c_str(), tree.Path("m/moved").c_str()),
            0);
  Result<std::unique_ptr<Listing>> listing = a.value()->List({});
  ASSERT_TRUE(listing.ok());
  EXPECT_THAT(Entries(*listing.value()),
              ElementsAre(Pair("x.tmp", ListedType::kFile)));
  m.Unpin();
}

// A folder closed to make room is reopened by its name, which by then may
// name another folder: acting there would rename files the walk never
// listed, so the folder fails instead.
TEST(LinuxDescriptorBudgetTest, FolderSwappedWhileClosedIsNotReopened) {
  TempTree tree;
  tree.AddFile("r/a/e.tmp");
  tree.AddDirectory("r/b");
  std::unique_ptr<FileSystem> file_system = MakeLinuxFileSystem(2);
  Result<std::unique_ptr<Directory>> r =
      file_system->WorkingDirectory().OpenDirectory(tree.Path("r"));
  ASSERT_TRUE(r.ok());
  Result<std::unique_ptr<Directory>> a = r.value()->OpenDirectory("a");
  ASSERT_TRUE(a.ok());
  // Opening r/b leaves no room for r/a, which is closed.
  Result<std::unique_ptr<Directory>> b = r.value()->OpenDirectory("b");
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(::rename(tree.Path("r/a").c_str(), tree.Path("r/old").c_str()), 0);
  tree.AddFile("r/a/other-e.tmp");

  Result<std::unique_ptr<Listing>> listing = a.value()->List({});
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error().code, ESTALE);
  EXPECT_EQ(listing.error().reason,
            "the directory was replaced during the walk");
  EXPECT_FALSE(a.value()->Rename("other-e.tmp", "other.tmp").ok());
  EXPECT_THAT(tree.Snapshot("r/a"),
              ElementsAre(Pair("other-e.tmp", testing::_)));
}

// A walk deeper than the number of directories that may stay open at once
// closes and reopens its ancestors, and still renames in every one of them
// after coming back up.
TEST(LinuxDescriptorBudgetTest, DeepWalkReopensItsAncestors) {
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
  std::unique_ptr<FileSystem> file_system = MakeLinuxFileSystem(3);
  walk::ProblemLines problem_lines(problems);
  walk::Walker walker(*file_system, report, problem_lines, text::LeadBytes());

  const walk::WalkResult result =
      walker.ProcessPath(tree.Path("m"), tree.Path("m"), '0');

  EXPECT_FALSE(result.had_problems) << problems.flushed();
  std::string path = tree.Path("m");
  for (int depth = 0; depth < 12; ++depth) path += "/d";
  // The deepest file is met first.
  std::string expected;
  for (int depth = 12, digit = 0; depth > 0; --depth, ++digit) {
    expected += path + "/e.tmp => " + path + "/" + std::to_string(digit % 10) +
                ".tmp\r\n";
    path.resize(path.size() - 2);
  }
  EXPECT_EQ(report.flushed(), expected);
  for (const auto& [name, content] : tree.Snapshot("m")) {
    EXPECT_FALSE(name.ends_with("e.tmp")) << name << " was not renamed";
  }
}

}  // namespace
}  // namespace brackenwold::platform
