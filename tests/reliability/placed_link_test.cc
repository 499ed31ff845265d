// Links a user puts in his mailbox that he did not make: a second name of a
// link of root's or of another user's, which keeps its owner, and the links
// of a file system in user space he mounted, whose owners his own daemon
// reports. A run with root's privileges, its dry run and the undo of its
// capture or journal follow neither, and still follow a user's own links,
// root's own and a second name root gave a link of his. Nor does the undo
// read a journal that lies on such a mount or is reached through such a
// link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "posix/program_runner.h"
#include "posix/system_user.h"
#include "posix/temp_tree.h"

namespace brackenwold {
namespace {

using testing_support::BrackenwoldPath;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::SystemUser;
using testing_support::TempTree;

// How the program meets the link.
enum class Mode { kWalk, kDryRun, kCaptureUndo, kJournalUndo };

const char* NameOf(Mode mode) {
  switch (mode) {
    case Mode::kWalk:
      return "walk";
    case Mode::kDryRun:
      return "dry run";
    case Mode::kCaptureUndo:
      return "capture undo";
    case Mode::kJournalUndo:
      return "journal undo";
  }
  return "";
}

// A system file set for one step of a test and put back as it was after.
// Tests running at once take turns at it, holding a lock on the file
// meanwhile, so that none takes another's setting for the one to put back.
class ChangedFile {
 public:
  explicit ChangedFile(std::string path)
      : path_(std::move(path)),
        lock_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {
    EXPECT_EQ(::flock(lock_, LOCK_EX), 0) << path_;
    std::ifstream in(path_);
    std::ostringstream content;
    content << in.rdbuf();
    before_ = content.str();
  }
  ~ChangedFile() {
    if (written_) {
      EXPECT_TRUE(Put(before_)) << path_ << " not put back";
    }
    if (lock_ >= 0) ::close(lock_);
  }
  ChangedFile(const ChangedFile&) = delete;
  ChangedFile& operator=(const ChangedFile&) = delete;

  const std::string& before() const { return before_; }
  // True where the file now holds `content`.
  bool Write(const std::string& content) {
    written_ = true;
    return Put(content);
  }

 private:
  bool Put(const std::string& content) const {
    {
      std::ofstream out(path_, std::ios::trunc);
      out << content;
    }
    std::ifstream in(path_);
    std::ostringstream now;
    now << in.rdbuf();
    return now.str() == content;
  }

  std::string path_;
  int lock_;
  std::string before_;
  bool written_ = false;
};

// Lets users hard-link files they do not own, as the kernel does unless
// told otherwise, while it lives.
class HardLinksOfOthers {
 public:
  HardLinksOfOthers() : setting_("/proc/sys/fs/protected_hardlinks") {
    allowed_ = setting_.Write("0\n");
  }
  bool allowed() const { return allowed_; }

 private:
  ChangedFile setting_;
  bool allowed_ = false;
};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The program run with root's privileges from root's own folder "work".
ProgramRun Run(const TempTree& tree, const std::vector<std::string>& arguments,
               const std::string& output_file = "") {
  ProgramOptions options;
  options.working_directory = tree.Path("work");
  options.output_file = output_file;
  options.environment.push_back("LC_ALL=C");
  return RunProgram(BrackenwoldPath(), arguments, options);
}

void Give(const TempTree& tree, const std::string& relative, uid_t owner,
          mode_t mode) {
  const std::string command =
      "chown -hR " + std::to_string(owner) + " " + Quoted(tree.Path(relative));
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_EQ(::chmod(tree.Path(relative).c_str(), mode), 0) << relative;
}

// The folder the link leads to holds the file the walk renames, or, for an
// undo, the file under the run's new name.
const char* FileIn(Mode mode) {
  return mode == Mode::kWalk || mode == Mode::kDryRun ? "ke.tmp" : "k0.tmp";
}

// What the undo of a run over "box", when it was a folder, says where it
// now meets the link at `box` and does not follow it.
std::string RefusedUndo(const std::string& box, const std::string& reason) {
  return "brackenwold: cannot rename " + box + "/k0.tmp to " + box +
         "/ke.tmp: its folder cannot be opened: " + reason + "\r\n";
}

// Runs over the store in `mode` with the link placed at `box` (a path
// through the store's link) by `place`: for a walk or a dry run, before the
// run; for an undo, where the run found a folder of that name holding
// ke.tmp, between the run and its undo. For a journal, that ke.tmp is a
// second name of the file the link leads to, so that the journal's record
// of it matches that file. Checks that the folder `leads_to` is renamed in,
// listed or undone only where the link is `followed`, and otherwise that
// the run or undo says `reason`.
void RunOverPlacedLink(TempTree& tree, Mode mode,
                       const std::string& box_relative,
                       const std::string& store_box,
                       const std::string& leads_to,
                       const std::function<void()>& place, uid_t box_owner,
                       bool followed, const std::string& reason) {
  const std::string store = tree.Path("store") + "/";
  const std::string box = tree.Path(store_box);
  if (mode == Mode::kWalk || mode == Mode::kDryRun) {
    place();
    if (testing::Test::HasFatalFailure()) return;
    const std::map<std::string, std::string> before = tree.Snapshot(leads_to);
    std::vector<std::string> arguments{store};
    if (mode == Mode::kDryRun) arguments.insert(arguments.begin(), "--dry-run");
    const ProgramRun run = Run(tree, arguments);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output,
              followed ? box + "/ke.tmp => " + box + "/k0.tmp\r\n" : "");
    EXPECT_EQ(run.errors, followed ? ""
                                   : "brackenwold: not following " + box +
                                         ": " + reason + "\r\n");
    const bool renamed = followed && mode == Mode::kWalk;
    EXPECT_EQ(tree.Snapshot(leads_to).count("k0.tmp"), renamed ? 1u : 0u);
    if (!renamed) {
      EXPECT_EQ(tree.Snapshot(leads_to), before);
    }
    return;
  }
  if (mode == Mode::kJournalUndo) {
    tree.AddDirectory(box_relative);
    ASSERT_EQ(::link(tree.Path(leads_to + "/k0.tmp").c_str(),
                     tree.Path(box_relative + "/ke.tmp").c_str()),
              0);
  } else {
    tree.AddFile(box_relative + "/ke.tmp", "his");
    ASSERT_EQ(
        ::chown(tree.Path(box_relative + "/ke.tmp").c_str(), box_owner, 0), 0);
  }
  // Only the folder becomes the placer's: a second name keeps its file's
  // owner.
  ASSERT_EQ(::chown(tree.Path(box_relative).c_str(), box_owner, 0), 0);
  const bool journal = mode == Mode::kJournalUndo;
  const ProgramRun run = journal
                             ? Run(tree, {"--journal", "j", store})
                             : Run(tree, {store}, tree.Path("work/capture"));
  ASSERT_EQ(run.status, 0) << run.errors;
  if (!journal) {
    std::ifstream capture(tree.Path("work/capture"));
    std::ostringstream lines;
    lines << capture.rdbuf();
    ASSERT_EQ(lines.str(), box + "/ke.tmp => " + box + "/k0.tmp\r\n");
  }
  place();
  if (testing::Test::HasFatalFailure()) return;
  const std::map<std::string, std::string> before = tree.Snapshot(leads_to);

  const ProgramRun undo = Run(tree, {"--undo", journal ? "j" : "capture"});

  EXPECT_EQ(undo.status, followed ? 0 : 2) << undo.errors;
  if (followed) {
    EXPECT_EQ(undo.output, box + "/k0.tmp => " + box + "/ke.tmp\r\n");
    EXPECT_EQ(tree.Snapshot(leads_to).count("ke.tmp"), 1u);
  } else {
    EXPECT_EQ(undo.errors, RefusedUndo(box, reason));
    EXPECT_EQ(tree.Snapshot(leads_to), before);
  }
}

const Mode kModes[] = {Mode::kWalk, Mode::kDryRun, Mode::kCaptureUndo,
                       Mode::kJournalUndo};

constexpr const char* kInAFolderOthersMayWrite =
    "the link lies in a folder that others than root and the link's owner "
    "may write to";

struct PlacedCase {
  const char* name;
  // The folder of the mail store that holds the link "box": mallory's
  // ("mallory", 0755), root's shared one ("shared", 01777) or root's own
  // ("roots", 0755).
  const char* holder;
  // Whether mallory places it, or root.
  bool by_mallory;
  // The link placed is a second name of this one where given, otherwise a
  // new link of the placer's to `target`.
  const char* hard_link_of;
  const char* target;
  // The folder that box leads to.
  const char* leads_to;
  bool followed;
  // Where given, the link placed is this one, moved in from root's folder
  // "common" that all may write to.
  const char* moved_from = nullptr;
};

void PrintTo(const PlacedCase& c, std::ostream* out) { *out << c.name; }

class HardLinkedLinkTest : public testing::TestWithParam<PlacedCase> {};

// The store "mail", reached through root's link "store" (one name, as
// /srv/mail -> /data/mail), holds the mailboxes of alice and mallory, a
// folder of root's that all may write to and one of root's own. Root's
// link sys/spool leads to his folder "rootspool" that only he may enter,
// as /var/run leads to /run; alice's link .config/latest to her hidden
// folder .archive; mallory's link .own to his folder "own" outside the
// store.
TEST_P(HardLinkedLinkTest, IsFollowedOnlyWhereItsOwnerPutIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make users";
  if (!HardLinksOfOthers().allowed()) {
    GTEST_SKIP() << "cannot set fs.protected_hardlinks to 0, which lets users "
                    "hard-link links they do not own";
  }
  const PlacedCase& c = GetParam();
  const SystemUser alice("alice");
  const SystemUser mallory("mallory");
  ASSERT_TRUE(alice.created() && mallory.created());
  for (const Mode mode : kModes) {
    SCOPED_TRACE(NameOf(mode));
    TempTree tree;
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    tree.AddDirectory("work");
    ASSERT_EQ(::chmod(tree.Path("work").c_str(), 0700), 0);
    for (const char* folder : {"rootspool", "mail/alice/.archive", "own"}) {
      tree.AddFile(std::string(folder) + "/" + FileIn(mode), folder);
    }
    ASSERT_EQ(::chmod(tree.Path("rootspool").c_str(), 0700), 0);
    tree.AddSymlink("sys/spool", tree.Path("rootspool"));
    tree.AddSymlink("mail/alice/.config/latest",
                    tree.Path("mail/alice/.archive"));
    tree.AddSymlink("mail/mallory/.own", tree.Path("own"));
    tree.AddDirectory("mail/shared");
    tree.AddDirectory("mail/roots");
    ASSERT_EQ(::chmod(tree.Path("mail/shared").c_str(), 01777), 0);
    tree.AddSymlink("common/spool", tree.Path("rootspool"));
    ASSERT_EQ(::chmod(tree.Path("common").c_str(), 0777), 0);
    tree.AddSymlink("store", tree.Path("mail"));
    Give(tree, "mail/alice", alice.uid(), 0755);
    Give(tree, "mail/mallory", mallory.uid(), 0755);
    Give(tree, "own", mallory.uid(), 0755);
    const std::string box = "mail/" + std::string(c.holder) + "/box";
    const SystemUser* placer = c.by_mallory ? &mallory : nullptr;
    const auto place = [&] {
      const std::string command =
          "rm -rf " + Quoted(tree.Path(box)) + " && " +
          (c.moved_from != nullptr ? "mv -T " + Quoted(tree.Path(c.moved_from))
           : c.hard_link_of != nullptr
               ? "ln -P " + Quoted(tree.Path(c.hard_link_of))
               : "ln -s " + Quoted(tree.Path(c.target))) +
          " " + Quoted(tree.Path(box));
      if (placer == nullptr) {
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        return;
      }
      // Only the step of his that needs it may link what he does not own.
      std::optional<HardLinksOfOthers> others;
      if (c.hard_link_of != nullptr) {
        others.emplace();
        ASSERT_TRUE(others->allowed());
      }
      ASSERT_TRUE(placer->Runs(command)) << command;
    };

    RunOverPlacedLink(tree, mode, box,
                      "store/" + std::string(c.holder) + "/box", c.leads_to,
                      place, c.by_mallory ? mallory.uid() : 0, c.followed,
                      kInAFolderOthersMayWrite);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Placements, HardLinkedLinkTest,
    testing::Values(PlacedCase{"RootsLinkHardLinkedByAUser", "mallory", true,
                               "sys/spool", nullptr, "rootspool", false},
                    PlacedCase{"AnotherUsersLinkHardLinkedByAUser", "mallory",
                               true, "mail/alice/.config/latest", nullptr,
                               "mail/alice/.archive", false},
                    PlacedCase{"RootsLinkHardLinkedIntoRootsSharedFolder",
                               "shared", true, "sys/spool", nullptr,
                               "rootspool", false},
                    PlacedCase{"UsersOwnLink", "mallory", true, nullptr, "own",
                               "own", true},
                    PlacedCase{"UsersOwnLinkHardLinked", "mallory", true,
                               "mail/mallory/.own", nullptr, "own", true},
                    PlacedCase{"RootsOwnLink", "roots", false, nullptr,
                               "rootspool", "rootspool", true},
                    PlacedCase{"RootsLinkHardLinkedByRootInHisFolder", "roots",
                               false, "sys/spool", nullptr, "rootspool", true},
                    // One name, moved in from a folder he may write to.
                    PlacedCase{"RootsLinkMovedInByAUser", "mallory", true,
                               nullptr, nullptr, "rootspool", false,
                               "common/spool"},
                    // Whoever may write a folder may have placed a link of
                    // root's there: even one root made is not followed.
                    PlacedCase{"RootsLinkInAUsersMailbox", "mallory", false,
                               nullptr, "rootspool", "rootspool", false},
                    PlacedCase{"RootsLinkInHisSharedFolder", "shared", false,
                               nullptr, "rootspool", "rootspool", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A file system in user space that `user` (root, where none) mounts at
// `point`, showing `source` with every entry reported as root's, as his own
// daemon may. To mount it so that root may look in, users may ask for it to
// be opened to all, and may open /dev/fuse, for the mount alone, as many
// systems let them.
class UsersMount {
 public:
  UsersMount(const SystemUser* user, const std::string& source,
             std::string point)
      : point_(std::move(point)) {
    const std::string command =
        "bindfs -o allow_other,entry_timeout=0,attr_timeout=0 "
        "--force-user=root --force-group=root " +
        Quoted(source) + " " + Quoted(point_);
    if (user == nullptr) {
      mounted_ = std::system(command.c_str()) == 0;
      return;
    }
    // The lock on the configuration covers the device's mode as well: read
    // before it, the mode might be another test's, meant to be put back.
    ChangedFile configuration("/etc/fuse.conf");
    struct stat device;
    if (::stat("/dev/fuse", &device) != 0) return;
    std::string allowed = configuration.before();
    if (!allowed.empty() && !allowed.ends_with('\n')) allowed += '\n';
    if (!configuration.Write(allowed + "user_allow_other\n")) return;
    if (::chmod("/dev/fuse", 0666) != 0) return;
    // Without caching, what he changes in `source` shows at once.
    mounted_ = user->Runs(command);
    EXPECT_EQ(::chmod("/dev/fuse", device.st_mode & 07777), 0);
  }
  ~UsersMount() {
    if (mounted_) {
      const std::string command = "umount " + Quoted(point_);
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
  UsersMount(const UsersMount&) = delete;
  UsersMount& operator=(const UsersMount&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string point_;
  bool mounted_ = false;
};

struct MountCase {
  const char* name;
  // Where mallory's link "box" in his mount leads, and the folder that is,
  // relative to the tree.
  const char* target;
  const char* leads_to;
  bool followed;
};

void PrintTo(const MountCase& c, std::ostream* out) { *out << c.name; }

class UsersMountTest : public testing::TestWithParam<MountCase> {};

// Mallory's folder .src, shown at "view" in his mailbox by his own mount,
// holds his link "box". The mount reports it as root's, but only mallory
// could have made it: it is followed only where it leads to what is his,
// inside his mount, and never to root's folder "rootspool".
TEST_P(UsersMountTest, TakesEveryOwnerItReportsAsTheUserWhoMountedIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make users";
  if (std::system("command -v bindfs >/dev/null") != 0) {
    GTEST_SKIP() << "bindfs is not installed";
  }
  const MountCase& c = GetParam();
  const SystemUser mallory("mallory");
  ASSERT_TRUE(mallory.created());
  // A journal's record of a file in his mount names the mount's device,
  // which nothing outside it matches: no journal undo leaves it through
  // his link, followed or not.
  for (const Mode mode : {Mode::kWalk, Mode::kDryRun, Mode::kCaptureUndo}) {
    SCOPED_TRACE(NameOf(mode));
    TempTree tree;
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    tree.AddDirectory("work");
    ASSERT_EQ(::chmod(tree.Path("work").c_str(), 0700), 0);
    for (const char* folder : {"rootspool", "mail/mallory/.src/.own"}) {
      tree.AddFile(std::string(folder) + "/" + FileIn(mode), folder);
    }
    ASSERT_EQ(::chmod(tree.Path("rootspool").c_str(), 0700), 0);
    tree.AddDirectory("mail/mallory/view");
    tree.AddSymlink("store", tree.Path("mail"));
    Give(tree, "mail/mallory", mallory.uid(), 0755);
    const UsersMount mount(&mallory, tree.Path("mail/mallory/.src"),
                           tree.Path("mail/mallory/view"));
    if (!mount.mounted()) {
      GTEST_SKIP() << "a user cannot mount a file system in user space here";
    }
    const std::string box = tree.Path("mail/mallory/.src/box");
    const auto place = [&] {
      const std::string command = "rm -rf " + Quoted(box) + " && ln -s " +
                                  Quoted(tree.Path(c.target)) + " " +
                                  Quoted(box);
      ASSERT_TRUE(mallory.Runs(command)) << command;
    };

    RunOverPlacedLink(tree, mode, "mail/mallory/.src/box",
                      "store/mallory/view/box", c.leads_to, place,
                      mallory.uid(), c.followed,
                      "the link belongs to another user than root, this "
                      "run's user and the owner of what it leads to");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, UsersMountTest,
    testing::Values(MountCase{"OutOfHisMount", "rootspool", "rootspool", false},
                    MountCase{"WithinHisMount", "mail/mallory/view/.own",
                              "mail/mallory/.src/.own", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The program, run with root's privileges from root's own folder "work",
// undoes the renames of the journal `journal`; `tree` holds root's folder
// "m", where "e.tmp" was renamed to "0.tmp". Checks that it is read only
// where `read`, and otherwise that the undo says `refusal`.
void UndoFromJournal(const TempTree& tree, const std::string& journal,
                     bool read, const std::string& refusal) {
  const ProgramRun undo = Run(tree, {"--undo", journal});

  EXPECT_EQ(undo.status, read ? 0 : 2) << undo.errors;
  if (read) {
    EXPECT_EQ(undo.output,
              tree.Path("m/0.tmp") + " => " + tree.Path("m/e.tmp") + "\r\n");
    EXPECT_EQ(undo.errors, "");
    EXPECT_EQ(tree.Snapshot("m").count("e.tmp"), 1u);
  } else {
    EXPECT_EQ(undo.output, "");
    EXPECT_EQ(undo.errors, "brackenwold: cannot read the journal " + journal +
                               ": " + refusal + "; refusing to use it\r\n");
    EXPECT_EQ(tree.Snapshot("m").count("0.tmp"), 1u);
  }
}

// Root's folders "m", holding the file a run renamed, and "work", where the
// program runs, and a folder "sticky" that all may write to, as /tmp.
void JournalTree(TempTree& tree) {
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  tree.AddDirectory("work");
  ASSERT_EQ(::chmod(tree.Path("work").c_str(), 0700), 0);
  tree.AddFile("m/0.tmp", "renamed");
  tree.AddDirectory("sticky");
  ASSERT_EQ(::chmod(tree.Path("sticky").c_str(), 01777), 0);
}

// Writes the journal of the run over `tree`'s "m" to `path`, for its owner
// alone to read.
void WriteJournal(const TempTree& tree, const std::string& path, uid_t owner) {
  std::ofstream(path, std::ios::binary)
      << tree.Path("m/e.tmp") << " => " << tree.Path("m/0.tmp") << "\r\n";
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0) << path;
}

struct MountedJournalCase {
  const char* name;
  // Who mounts the file system that shows mallory's folder "src" at
  // sticky/x, reporting everything as root's: mallory, root, or nobody,
  // sticky/x being then a folder of root's that holds root's journal.
  enum class Mounter { kMallory, kRoot, kNone } mounter;
  bool read;
};

void PrintTo(const MountedJournalCase& c, std::ostream* out) { *out << c.name; }

class MountedJournalTest : public testing::TestWithParam<MountedJournalCase> {};

// Mallory makes the folder x in the shared folder, where the journal
// sticky/x/j lies, and mounts his own folder on it, whose daemon reports
// x and j as root's. Only the owners root chose to believe, on his own
// mount or on disk, let the journal be read.
TEST_P(MountedJournalTest, IsReadOnlyWhereItsOwnersAreBelieved) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make users";
  if (std::system("command -v bindfs >/dev/null") != 0) {
    GTEST_SKIP() << "bindfs is not installed";
  }
  using Mounter = MountedJournalCase::Mounter;
  const MountedJournalCase& c = GetParam();
  const SystemUser mallory("mallory");
  ASSERT_TRUE(mallory.created());
  TempTree tree;
  JournalTree(tree);
  if (HasFatalFailure()) return;
  const std::string x = tree.Path("sticky/x");
  const std::string journal = x + "/j";
  std::optional<UsersMount> mount;
  if (c.mounter == Mounter::kNone) {
    tree.AddDirectory("sticky/x");
    WriteJournal(tree, journal, 0);
  } else {
    tree.AddDirectory("src");
    Give(tree, "src", mallory.uid(), 0755);
    WriteJournal(tree, tree.Path("src/j"), mallory.uid());
    ASSERT_TRUE(mallory.Runs("mkdir " + Quoted(x)));
    mount.emplace(c.mounter == Mounter::kMallory ? &mallory : nullptr,
                  tree.Path("src"), x);
    if (!mount->mounted()) {
      GTEST_SKIP() << "cannot mount a file system in user space here";
    }
  }
  if (HasFatalFailure()) return;
  struct stat shown;
  ASSERT_EQ(::stat(journal.c_str(), &shown), 0);
  ASSERT_EQ(shown.st_uid, 0u) << "the journal is not shown as root's";

  UndoFromJournal(
      tree, journal, c.read,
      "Journal " + journal + " lies below " + x +
          ", which lies on a file system in user space that user " +
          std::to_string(mallory.uid()) +
          " mounted and is taken as his, whatever owner it reports: neither "
          "root nor the user running this program");
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, MountedJournalTest,
    testing::Values(
        MountedJournalCase{"OnAUsersMount",
                           MountedJournalCase::Mounter::kMallory, false},
        MountedJournalCase{"OnRootsMount", MountedJournalCase::Mounter::kRoot,
                           true},
        MountedJournalCase{"OnDisk", MountedJournalCase::Mounter::kNone, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinkedJournalCase {
  const char* name;
  // Where the link "logs" to root's folder "rootlogs" lies, and whether it
  // is a second name mallory or root gave root's link sys/logs, or a new
  // link of root's.
  const char* holder;
  bool by_mallory;
  bool hard_linked;
  bool read;
};

void PrintTo(const LinkedJournalCase& c, std::ostream* out) { *out << c.name; }

class LinkedJournalTest : public testing::TestWithParam<LinkedJournalCase> {};

// Root's journal rootlogs/j is named through the link `holder`/logs: read
// only where that link lies where its owner put it.
TEST_P(LinkedJournalTest, IsReadOnlyThroughALinkWhereItsOwnerPutIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make users";
  const LinkedJournalCase& c = GetParam();
  const SystemUser mallory("mallory");
  ASSERT_TRUE(mallory.created());
  TempTree tree;
  JournalTree(tree);
  if (HasFatalFailure()) return;
  tree.AddDirectory("rootlogs");
  WriteJournal(tree, tree.Path("rootlogs/j"), 0);
  if (HasFatalFailure()) return;
  tree.AddSymlink("sys/logs", tree.Path("rootlogs"));
  tree.AddDirectory("roots");
  const std::string link = tree.Path(std::string(c.holder) + "/logs");
  const std::string command =
      (c.hard_linked ? "ln -P " + Quoted(tree.Path("sys/logs"))
                     : "ln -s " + Quoted(tree.Path("rootlogs"))) +
      " " + Quoted(link);
  if (c.by_mallory) {
    const HardLinksOfOthers others;
    if (!others.allowed()) {
      GTEST_SKIP() << "cannot set fs.protected_hardlinks to 0, which lets "
                      "users hard-link links they do not own";
    }
    ASSERT_TRUE(mallory.Runs(command)) << command;
  } else {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::string journal = link + "/j";

  UndoFromJournal(tree, journal, c.read,
                  "Journal " + journal + " (" + tree.Path("rootlogs/j") +
                      ") is reached through the link " + link +
                      ", which lies in a folder that others than root and "
                      "the link's owner may write to");
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedJournalTest,
    testing::Values(
        LinkedJournalCase{"RootsLinkHardLinkedByAUserIntoASharedFolder",
                          "sticky", true, true, false},
        LinkedJournalCase{"RootsLinkHardLinkedByRootInHisFolder", "roots",
                          false, true, true},
        // Anyone could have moved it in there.
        LinkedJournalCase{"RootsOwnLinkInASharedFolder", "sticky", false, false,
                          false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackenwold
