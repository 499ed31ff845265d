// Root captures a run over the mailboxes of several users and undoes it
// from that capture: one user's names, however they break his report
// lines, make the undo touch no other user's file and block no other
// user's undo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"

namespace brackenwold {
namespace {

using testing::HasSubstr;
using testing_support::BrackenwoldPath;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;

// A user made for the test alone, removed after it.
class TestUser {
 public:
  explicit TestUser(const std::string& role)
      : name_("bw" + role + std::to_string(::getpid())) {
    const std::string command =
        "useradd -M -N -s /usr/sbin/nologin " + name_ + " >/dev/null 2>&1";
    created_ = std::system(command.c_str()) == 0;
    if (const passwd* entry = created_ ? ::getpwnam(name_.c_str()) : nullptr) {
      uid_ = entry->pw_uid;
      gid_ = entry->pw_gid;
    }
  }
  ~TestUser() {
    if (created_) {
      const std::string command = "userdel " + name_ + " >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  bool exists() const { return uid_ != 0; }
  void Owns(const std::string& path) const {
    ASSERT_EQ(::lchown(path.c_str(), uid_, gid_), 0) << path;
  }

 private:
  std::string name_;
  bool created_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Makes the folders `names`, each in the one before, below `folder` of
// `tree`, all owned by `user`; the last of them.
std::string AddFoldersOf(TempTree& tree, const TestUser& user,
                         std::string folder,
                         const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    folder += "/" + name;
    tree.AddDirectory(folder);
    user.Owns(tree.Path(folder));
  }
  return folder;
}

// How root runs the program here: from the top of `tree`, in the C locale.
ProgramOptions FromTheTop(const TempTree& tree) {
  ProgramOptions options;
  options.working_directory = tree.root();
  options.environment.push_back("LC_ALL=C");
  return options;
}

struct MalloryCase {
  const char* name;
  // Mallory's folders below his mailbox, and his file in the last of them.
  std::vector<std::string> folders;
  std::string file;
  // What the undo says of his lines.
  const char* problem;
  // Where not empty, he takes his renamed file away before the undo and
  // makes these files in his mailbox instead.
  std::vector<std::string> made_before_the_undo = {};
  // How many folders z0, z1, ... in his mailbox hold a file e.tmp each.
  int padding = 0;
  // Whether his lines read as well, no other reading of them being one the
  // run may have printed: then nothing is refused.
  bool his_lines_read = false;
};

void PrintTo(const MalloryCase& c, std::ostream* out) { *out << c.name; }

class CaptureUsersTest : public testing::TestWithParam<MalloryCase> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make users";
    if (!alice_.exists() || !mallory_.exists()) {
      GTEST_SKIP() << "useradd could not make the test's users";
    }
    ASSERT_EQ(::chmod(tree_.root().c_str(), 0755), 0);
    tree_.AddFile("mail/re.tmp", "root's");
    tree_.AddFile("mail/alice/in.imap", "alice's inbox");
    tree_.AddFile("mail/alice/ke.tmp", "alice's");
    for (const char* path :
         {"mail/alice", "mail/alice/in.imap", "mail/alice/ke.tmp"}) {
      alice_.Owns(tree_.Path(path));
    }
    ASSERT_EQ(::chmod(tree_.Path("mail/alice").c_str(), 0700), 0);
    tree_.AddDirectory("mail/mallory");
    mallory_.Owns(tree_.Path("mail/mallory"));
    const std::string folder =
        AddFoldersOf(tree_, mallory_, "mail/mallory", GetParam().folders);
    mallory_file_ = folder + "/" + GetParam().file;
    tree_.AddFile(mallory_file_, "mallory's");
    mallory_.Owns(tree_.Path(mallory_file_));
    for (int i = 0; i < GetParam().padding; ++i) {
      const std::string padding = "mail/mallory/z" + std::to_string(i);
      tree_.AddFile(padding + "/e.tmp", "mallory's");
      mallory_.Owns(tree_.Path(padding));
      mallory_.Owns(tree_.Path(padding + "/e.tmp"));
    }
  }

  ProgramRun Run(const std::vector<std::string>& arguments) {
    return RunProgram(BrackenwoldPath(), arguments, FromTheTop(tree_));
  }

  TestUser alice_{"a"};
  TestUser mallory_{"m"};
  TempTree tree_;
  std::string mallory_file_;
};

TEST_P(CaptureUsersTest, OneUsersNamesCostOnlyHisLines) {
  const ProgramRun run = Run({"mail/"});
  ASSERT_EQ(run.status, 0) << run.errors;
  { std::ofstream(tree_.Path("capture.txt"), std::ios::binary) << run.output; }
  ASSERT_EQ(::chmod(tree_.Path("capture.txt").c_str(), 0600), 0);
  if (!GetParam().made_before_the_undo.empty()) {
    const std::filesystem::path his_folder =
        std::filesystem::path(tree_.Path(mallory_file_)).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(his_folder)) {
      std::filesystem::remove(entry.path());
    }
    for (const std::string& name : GetParam().made_before_the_undo) {
      tree_.AddFile("mail/mallory/" + name, "mallory's");
    }
  }

  const ProgramRun undo = Run({"--undo", "capture.txt"});

  EXPECT_EQ(undo.status, GetParam().his_lines_read ? 0 : 2) << undo.errors;
  EXPECT_THAT(undo.errors, HasSubstr(GetParam().problem));
  EXPECT_THAT(undo.output, HasSubstr(" => mail/alice/ke.tmp\r\n"));
  EXPECT_THAT(undo.output, HasSubstr(" => mail/re.tmp\r\n"));
  EXPECT_EQ(tree_.Snapshot("mail/alice"),
            (std::map<std::string, std::string>{{"in.imap", "alice's inbox"},
                                                {"ke.tmp", "alice's"}}));
  EXPECT_EQ(tree_.Snapshot("mail")["re.tmp"], "root's");
  // Mallory's rename stays made where his lines were not read.
  EXPECT_EQ(std::filesystem::exists(tree_.Path(mallory_file_)),
            GetParam().his_lines_read);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CaptureUsersTest,
    testing::Values(
        // His report line breaks into lines of which two read, alone, as a
        // rename of alice's in.imap, and others as lines of standard error.
        MalloryCase{"LinesInjectedThroughFolderNames",
                    {"x-1.imap => mail", "mallory", "x.imap\r\nmail", "alice",
                     "in-1.imap => mail", "alice", "in.imap\r\nbrackenwold: z"},
                    "ye.tmp",
                    ": they make a rename whose names hold CR LF, but can be "
                    "read another way as well\r\n"},
        // The same, his renamed file taken away before the undo and the
        // file his first line names made, so that the lines his rename
        // broke into are all there is to read.
        MalloryCase{"LinesInjectedAndHisFileTakenAway",
                    {"x-1.imap => mail", "mallory", "x.imap\r\nmail", "alice",
                     "in-1.imap => mail", "alice", "in.imap\r\nbrackenwold: z"},
                    "ye.tmp",
                    ": they make a rename whose names hold CR LF, but can be "
                    "read another way as well\r\n",
                    {"x.imap"}},
        // His folders repeat alice's line before and after an arrow, so
        // that her line and his first ones read, together, as one rename
        // as well as each alone. That rename would leave his last lines
        // to nothing: both are read alone.
        MalloryCase{"HisLinesReadOnWithHers",
                    {"e.tmp => mail", "alice", "ke.tmp => mail", "alice",
                     "k0.tmp\r\nmail", "mallory"},
                    "0.tmp\r\nye.tmp",
                    "",
                    {},
                    0,
                    true},
        // His folders end in root's line, up to its arrow, twice, and hold
        // a line "/" and his renamed file's name, so that a rename of a
        // folder in / starts at a line of his and ends at the end of
        // root's line after his. No rename of the run can lie there, nor
        // leave his first lines to nothing: root's line and his are read.
        MalloryCase{"HisLineReadOnWithTheNext",
                    {"a\r\n", "m1.tmp\r\nmail", "re.tmp => mail", "re.tmp => "},
                    "me.tmp",
                    "",
                    {},
                    0,
                    true},
        // His folders repeat alice's whole line 141 times, so that an arrow
        // after them starts more renames, hers among them, than are tried,
        // and 300 folders of his with a file each give those untried
        // renames more lines than are tried to end at. The untried renames
        // from her line would lie through a folder of hers that is not
        // there and that he cannot have taken away: her line is read.
        MalloryCase{
            "HisNamesRepeatHerLinePastTheSearch",
            [] {
              std::vector<std::string> folders = {"a\r\nmail"};
              for (int i = 0; i < 69; ++i) {
                folders.insert(folders.end(), {"alice", "ke.tmp => mail",
                                               "alice", "k0.tmp\r\nmail"});
              }
              folders.insert(folders.end(),
                             {"alice", "ke.tmp => mail", "alice", "k0.tmp\r\nw",
                              "e.tmp => mail", "alice", "ke.tmp => mail",
                              "alice", "k0.tmp\r\nq"});
              return folders;
            }(),
            "e.tmp",
            ": they make a rename whose names hold CR LF, but can be "
            "read another way as well\r\n",
            {},
            300},
        // The same, with ten folders below them named "p", CR LF, "q", so
        // that his report line spreads over 25 lines.
        MalloryCase{"LinesInjectedOverTwentyFiveLines",
                    [] {
                      std::vector<std::string> folders = {
                          "x-1.imap => mail",         "mallory",
                          "x.imap\r\nmail",           "alice",
                          "in-1.imap => mail",        "alice",
                          "in.imap\r\nbrackenwold: z"};
                      for (int i = 0; i < 10; ++i) folders.push_back("p\r\nq");
                      return folders;
                    }(),
                    "ye.tmp",
                    ": they make a rename whose names hold CR LF, but can be "
                    "read another way as well\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// In a folder everyone may write in, sticky as a shared spool is, mallory
// may remove entries of his own. His names there break his report line
// into lines of which one reads alone as a rename of alice's file; he then
// takes his own folders away, so that his real rename is no longer there
// to be read. An entry gone from such a folder proves nothing: his lines
// are not read, and alice's file, which the run never renamed, stays.
TEST(SharedFolderCaptureTest, AnEntryTakenFromASharedFolderFreesNoLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make users";
  TestUser alice("sa");
  TestUser mallory("sm");
  if (!alice.exists() || !mallory.exists()) {
    GTEST_SKIP() << "useradd could not make the test's users";
  }
  TempTree tree;
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  tree.AddDirectory("mail/shared");
  ASSERT_EQ(::chmod(tree.Path("mail/shared").c_str(), 01777), 0);
  tree.AddFile("mail/shared/k0.tmp", "alice's");
  alice.Owns(tree.Path("mail/shared/k0.tmp"));
  tree.AddFile("mail/shared/0.tmp", "mallory's");
  mallory.Owns(tree.Path("mail/shared/0.tmp"));
  const std::string folder =
      AddFoldersOf(tree, mallory, "mail/shared",
                   {"e.tmp => mail", "shared", "0.tmp\r\nmail", "shared",
                    "ke.tmp => mail", "shared", "k0.tmp\r\nbrackenwold: z"});
  tree.AddFile(folder + "/e.tmp", "mallory's");
  mallory.Owns(tree.Path(folder + "/e.tmp"));
  const ProgramOptions options = FromTheTop(tree);
  const ProgramRun run = RunProgram(BrackenwoldPath(), {"mail/"}, options);
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_THAT(run.output,
              HasSubstr("\r\nmail/shared/ke.tmp => mail/shared/k0.tmp\r\n"));
  { std::ofstream(tree.Path("capture.txt"), std::ios::binary) << run.output; }
  ASSERT_EQ(::chmod(tree.Path("capture.txt").c_str(), 0600), 0);
  std::filesystem::remove_all(tree.Path("mail/shared/e.tmp => mail"));

  const ProgramRun undo =
      RunProgram(BrackenwoldPath(), {"--undo", "capture.txt"}, options);

  EXPECT_EQ(undo.status, 2);
  EXPECT_THAT(undo.errors, HasSubstr("read another way as well"));
  EXPECT_EQ(tree.Snapshot("mail/shared"),
            (std::map<std::string, std::string>{{"0.tmp", "mallory's"},
                                                {"k0.tmp", "alice's"}}));
}

// Mallory's names end in aaron's line and alice's, the two before his, so
// that a rename starting at aaron's line runs over alice's into his. That
// rename would lie through a folder of aaron's, where mallory can neither
// make nor take away an entry, and would leave the rest of his lines to
// nothing: no run printed it, and her line and aaron's are read.
TEST(NeighbourCaptureTest, ARenameFromTheLineBeforeHersCostsHerNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make users";
  TestUser aaron("na");
  TestUser alice("nb");
  TestUser mallory("nm");
  if (!aaron.exists() || !alice.exists() || !mallory.exists()) {
    GTEST_SKIP() << "useradd could not make the test's users";
  }
  TempTree tree;
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  for (const auto& [user, file] : {std::pair{&aaron, "mail/aaron/Ae.tmp"},
                                   std::pair{&alice, "mail/alice/ke.tmp"}}) {
    tree.AddFile(file, "theirs");
    const std::string folder =
        std::filesystem::path(tree.Path(file)).parent_path();
    user->Owns(folder);
    user->Owns(tree.Path(file));
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  }
  tree.AddDirectory("mail/mallory");
  mallory.Owns(tree.Path("mail/mallory"));
  const std::string folder =
      AddFoldersOf(tree, mallory, "mail/mallory",
                   {"e.tmp => mail", "aaron", "Ae.tmp => mail", "aaron",
                    "A0.tmp\r\nmail", "alice", "ke.tmp => mail", "alice",
                    "k1.tmp\r\nmail", "mallory", "0.tmp\r\nz"});
  tree.AddFile(folder + "/ye.tmp", "mallory's");
  mallory.Owns(tree.Path(folder + "/ye.tmp"));
  const ProgramOptions options = FromTheTop(tree);
  const ProgramRun run = RunProgram(BrackenwoldPath(), {"mail/"}, options);
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_THAT(run.output, testing::StartsWith(
                              "mail/aaron/Ae.tmp => mail/aaron/A0.tmp\r\n"
                              "mail/alice/ke.tmp => mail/alice/k1.tmp\r\n"));
  { std::ofstream(tree.Path("capture.txt"), std::ios::binary) << run.output; }
  ASSERT_EQ(::chmod(tree.Path("capture.txt").c_str(), 0600), 0);

  const ProgramRun undo =
      RunProgram(BrackenwoldPath(), {"--undo", "capture.txt"}, options);

  EXPECT_THAT(undo.output, HasSubstr(" => mail/alice/ke.tmp\r\n"));
  EXPECT_THAT(undo.output, HasSubstr(" => mail/aaron/Ae.tmp\r\n"));
  EXPECT_EQ(tree.Snapshot("mail/alice"),
            (std::map<std::string, std::string>{{"ke.tmp", "theirs"}}));
  EXPECT_EQ(tree.Snapshot("mail/aaron"),
            (std::map<std::string, std::string>{{"Ae.tmp", "theirs"}}));
}

// Root captures standard error with the report (2>&1). Mallory's folder
// names hold CR LF around a whole report line of alice's, and the link at
// the bottom, to her folder, is one the run does not follow: its problem
// line names his path. Written as it is, that line would leave her line
// alone on a line of the capture, and the undo would rename her file,
// which the run never touched.
TEST(MergedCaptureTest, AProblemLineStaysOneLineOfTheCapture) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make users";
  TestUser alice("ea");
  TestUser mallory("em");
  if (!alice.exists() || !mallory.exists()) {
    GTEST_SKIP() << "useradd could not make the test's users";
  }
  TempTree tree;
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  tree.AddFile("mail/alice/in.imap", "alice's inbox");
  alice.Owns(tree.Path("mail/alice"));
  alice.Owns(tree.Path("mail/alice/in.imap"));
  ASSERT_EQ(::chmod(tree.Path("mail/alice").c_str(), 0700), 0);
  tree.AddDirectory("mail/mallory");
  mallory.Owns(tree.Path("mail/mallory"));
  const std::string folder =
      AddFoldersOf(tree, mallory, "mail/mallory",
                   {"x\r\nmail", "alice", "in-1.imap => mail", "alice",
                    "in.imap\r\nbrackenwold: q"});
  const std::string link = tree.Path(folder + "/box");
  ASSERT_EQ(::symlink(tree.Path("mail/alice").c_str(), link.c_str()), 0);
  mallory.Owns(link);
  const ProgramOptions options = FromTheTop(tree);
  const ProgramRun run = RunProgram(
      "/bin/sh", {"-c", "\"$0\" mail/ >capture.txt 2>&1", BrackenwoldPath()},
      options);
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(::chmod(tree.Path("capture.txt").c_str(), 0600), 0);
  std::ifstream captured(tree.Path("capture.txt"), std::ios::binary);
  const std::string capture((std::istreambuf_iterator<char>(captured)),
                            std::istreambuf_iterator<char>());
  EXPECT_THAT(capture, HasSubstr("x\\x0d\\x0amail/alice/in-1.imap"));

  const ProgramRun undo =
      RunProgram(BrackenwoldPath(), {"--undo", "capture.txt"}, options);

  EXPECT_EQ(undo.output, "");
  EXPECT_EQ(tree.Snapshot("mail/alice"),
            (std::map<std::string, std::string>{{"in.imap", "alice's inbox"}}));
}

}  // namespace
}  // namespace brackenwold
