// Renames on FUSE mounts that cannot refuse to replace during a rename:
// bindfs, which answers RENAME_NOREPLACE with EINVAL as many network file
// systems do, and sshfs with its default options, served by an ssh daemon on
// a loopback of its own, which in addition numbers inodes per path, so that
// two names of one file show two identities. The program must never remove
// or replace a file it did not put in place itself, also when another
// process delivers a file onto the old name in the middle of the rename, and
// every rename must end either done or reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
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

constexpr char kStrace[] = "/usr/bin/strace";

bool Exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

enum class Mount { kBindfs, kSshfs };

const char* NameOf(Mount mount) {
  return mount == Mount::kBindfs ? "Bindfs" : "Sshfs";
}

void PrintTo(Mount mount, std::ostream* out) { *out << NameOf(mount); }

std::string MountName(const testing::TestParamInfo<Mount>& info) {
  return NameOf(info.param);
}

// The tree's "store" folder mounted at its "mount" folder. The test writes
// to and looks at the store itself, as the server's side would. bindfs is
// mounted for the whole test; sshfs only for each command, which
// tests/reliability/on_sshfs.py runs in namespaces of its own.
class FuseRenameTest : public testing::TestWithParam<Mount> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    if (!Exists("/dev/fuse")) GTEST_SKIP() << "/dev/fuse is missing";
    for (const char* tool : Tools()) {
      if (!Exists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    tree_.AddDirectory("store");
    tree_.AddDirectory("mount");
    if (GetParam() != Mount::kBindfs) return;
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

  std::vector<const char*> Tools() const {
    if (GetParam() == Mount::kBindfs) return {"/usr/bin/bindfs", kStrace};
    return {"/usr/bin/sshfs",   "/usr/sbin/sshd", "/usr/bin/ssh-keygen",
            "/usr/bin/unshare", "/usr/sbin/ip",   kStrace};
  }

  std::string InMount(const std::string& name) const {
    return tree_.Path("mount/" + name);
  }

  std::string InStore(const std::string& name) const {
    return tree_.Path("store/" + name);
  }

  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(InStore(name)) << content;
  }

  // Puts a new file in place under `name` at once, as a mail server does.
  bool Deliver(const std::string& name, const std::string& content) const {
    const std::string incoming = tree_.Path("incoming");
    std::ofstream(incoming) << content;
    return ::rename(incoming.c_str(), InStore(name).c_str()) == 0;
  }

  // `command` run where the mount is seen.
  ProgramRun RunOnMount(std::vector<std::string> command) const {
    ProgramOptions options;
    // LeakSanitizer, in the sanitizer build, cannot run under a tracer.
    if (command.front() == kStrace) {
      options.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    if (GetParam() == Mount::kSshfs) {
      command.insert(command.begin(),
                     {"python3", BRACKENWOLD_ON_SSHFS, tree_.Path("store"),
                      tree_.Path("mount")});
      return RunProgram("/usr/bin/env", command, options);
    }
    const std::string program = command.front();
    command.erase(command.begin());
    return RunProgram(program, command, options);
  }

  // The program on the mount's `folder`, started through `wrapper` (a
  // tracer, a new PID namespace) where one is given.
  ProgramRun Run(std::vector<std::string> wrapper = {},
                 const std::string& folder = "") const {
    wrapper.push_back(BrackenwoldPath());
    wrapper.push_back(folder.empty() ? tree_.Path("mount") : InMount(folder));
    return RunOnMount(wrapper);
  }

  // strace injecting `fault` into the system call `call`.
  static std::vector<std::string> Traced(const std::string& call,
                                         const std::string& fault) {
    return {kStrace,
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-e",
            "trace=" + call,
            "-e",
            "inject=" + call + ":" + fault};
  }

  // The undo of a run with --journal on the mount's `folder`, killed by
  // strace at its `when`th call to `call`.
  struct UndoOfKilledRun {
    ProgramRun undo;
    std::string journal;
    // The hidden name the undo names, as a path on the mount; the folder's
    // own, ending in a slash, where it names none.
    std::string aside;
  };
  UndoOfKilledRun UndoKilledRun(const std::string& folder,
                                const std::string& call, int when) const {
    const std::string journal = tree_.Path(folder + ".journal");
    std::vector<std::string> killed =
        Traced(call, "signal=SIGKILL:when=" + std::to_string(when));
    killed.insert(killed.end(),
                  {BrackenwoldPath(), "--journal", journal, InMount(folder)});
    const ProgramRun run = RunOnMount(killed);
    EXPECT_NE(run.status, 0);
    ProgramRun undo = RunOnMount({BrackenwoldPath(), "--undo", journal});
    std::smatch aside;
    std::regex_search(undo.output, aside,
                      std::regex("\\.brackenwold-[0-9a-f]{32}"));
    std::string aside_path =
        InMount(folder + "/" + (aside.empty() ? "" : aside.str()));
    return {std::move(undo), journal, std::move(aside_path)};
  }

  std::map<std::string, std::string> Store(const std::string& folder = "") {
    return tree_.Snapshot(folder.empty() ? "store" : "store/" + folder);
  }

  // Expects standard error to say that the folder's e.tmp could not be
  // renamed to 0.tmp for a reason that matches the pattern `reason`, or
  // nothing where that is empty, and the folder to hold `store`, in which
  // "ASIDE" stands for the name that the group in `reason` caught.
  void ExpectOutcome(const ProgramRun& run, const std::string& folder,
                     const std::string& reason,
                     std::map<std::string, std::string> store) {
    std::smatch reported;
    if (reason.empty()) {
      EXPECT_EQ(run.errors, "");
    } else {
      ASSERT_TRUE(std::regex_match(
          run.errors, reported,
          std::regex("brackenwold: cannot rename " +
                     InMount(folder + "/e.tmp") + " to " +
                     InMount(folder + "/0.tmp") + ": " + reason + "\r\n")))
          << run.errors;
    }
    if (auto kept = store.extract("ASIDE")) {
      kept.key() = reported[1].str();
      store.insert(std::move(kept));
    }
    EXPECT_EQ(Store(folder), store);
  }

  TempTree tree_;
  bool mounted_ = false;
};

// Without this every other test here would pass on the rename the file
// system does itself, and not test the way around it.
TEST_P(FuseRenameTest, TheMountCannotRenameWithoutReplacing) {
  Write("a", "a");
  const ProgramRun run = RunOnMount(
      {"/usr/bin/env", "python3", "-c",
       "import ctypes, os, sys\n"
       "libc = ctypes.CDLL(None, use_errno=True)\n"
       "failed = libc.renameat2(-100, sys.argv[1].encode(), -100,\n"
       "                        sys.argv[2].encode(), 1)  # RENAME_NOREPLACE\n"
       "print(os.strerror(ctypes.get_errno()) if failed else 'renamed')\n",
       InMount("a"), InMount("b")});

  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, "Invalid argument\n");
  EXPECT_THAT(Store(), ElementsAre(Pair("a", "a")));
}

// Every file ends under exactly one name: its new one, or, where that is
// taken, its old one with the failure reported.
TEST_P(FuseRenameTest, RenamesEachFileOnceOrReportsTheTakenName) {
  Write("ae.tmp", "a");
  Write("be.tmp", "b");
  Write("b1.tmp", "taken");
  Write("ce.tmp", "c");

  const ProgramRun run = Run();

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, InMount("ae.tmp") + " => " + InMount("a0.tmp") +
                            "\r\n" + InMount("be.tmp") + " => " +
                            InMount("b1.tmp") + "\r\n" + InMount("ce.tmp") +
                            " => " + InMount("c2.tmp") + "\r\n");
  EXPECT_EQ(run.errors, "brackenwold: cannot rename " + InMount("be.tmp") +
                            " to " + InMount("b1.tmp") + ": File exists\r\n");
  EXPECT_THAT(Store(), ElementsAre(Pair("a0.tmp", "a"), Pair("b1.tmp", "taken"),
                                   Pair("be.tmp", "b"), Pair("c2.tmp", "c")));
}

// Files of a user's, or of another copy of the program, under names that
// look like the program's own: the rename must leave every one alone.
struct TakenAsideCase {
  const char* name;
  std::vector<std::string> wrapper;
  std::vector<std::string> taken;
  int status;
  // A pattern of what follows "cannot rename OLD to NEW: " on standard
  // error, if the rename fails.
  std::string reason;
};

// With the random source made to return nothing, every name drawn is the
// one of all zeros.
const std::string kZeroName = ".brackenwold-" + std::string(32, '0');

TEST_P(FuseRenameTest, NeverReplacesAFileUnderANameOfTheProgramsKind) {
  const std::vector<std::string> no_randomness =
      Traced("getrandom", "retval=16");
  const TakenAsideCase cases[] = {
      // As the first process of a PID namespace, where any other copy in
      // another namespace has the same process id.
      {"pid_one",
       {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc"},
       {".brackenwold-1-0", ".brackenwold-1-1"},
       0,
       ""},
      {"every_name",
       no_randomness,
       {kZeroName},
       2,
       "every name tried for moving the file aside was taken"},
      {"every_second_name",
       no_randomness,
       {kZeroName + "-link"},
       2,
       "every name tried for moving the file aside was taken"},
  };
  for (const TakenAsideCase& taken_case : cases) {
    SCOPED_TRACE(taken_case.name);
    const std::string folder = taken_case.name;
    tree_.AddDirectory("store/" + folder);
    std::map<std::string, std::string> expected = {{"e.tmp", "first"}};
    Write(folder + "/e.tmp", "first");
    for (const std::string& name : taken_case.taken) {
      Write(folder + "/" + name, "someone's");
      expected[name] = "someone's";
    }

    const ProgramRun run = Run(taken_case.wrapper, folder);

    EXPECT_EQ(run.status, taken_case.status) << run.errors;
    if (taken_case.status == 0) {
      expected.erase("e.tmp");
      expected["0.tmp"] = "first";
    }
    ExpectOutcome(run, folder, taken_case.reason, expected);
  }
}

// What other processes do in the folder while the program holds the
// renamed file aside. A taken new name is refused by the kernel before the
// file system is asked, so the rename around it meets only a name taken
// meanwhile.
struct MeanwhileCase {
  const char* name;
  // The mail server delivers a new file onto the old name.
  bool delivers;
  // Another file takes the new name.
  bool takes_new_name;
  int status;
  // A pattern of what follows "cannot rename OLD to NEW: " on standard
  // error, if the rename fails; its group catches the name the file was
  // kept under.
  std::string reason;
  // The folder afterwards; "ASIDE" stands for that name.
  std::map<std::string, std::string> store;
};

// Every link is held up a moment, which keeps the moment open.
TEST_P(FuseRenameTest, FilesArrivingMeanwhileAreKept) {
  const MeanwhileCase cases[] = {
      {"delivered",
       true,
       false,
       0,
       "",
       {{"0.tmp", "first"}, {"e.tmp", "second"}}},
      {"taken",
       false,
       true,
       2,
       "File exists",
       {{"0.tmp", "other"}, {"e.tmp", "first"}}},
      {"both",
       true,
       true,
       2,
       "File exists; another file took the old name meanwhile, so this file "
       "is kept as (\\.brackenwold-[0-9a-f]{32}) in the same folder",
       {{"ASIDE", "first"}, {"0.tmp", "other"}, {"e.tmp", "second"}}},
  };
  for (const MeanwhileCase& meanwhile : cases) {
    SCOPED_TRACE(meanwhile.name);
    const std::string folder = meanwhile.name;
    const std::string old_name = folder + "/e.tmp";
    tree_.AddDirectory("store/" + folder);
    Write(old_name, "first");
    std::atomic<bool> acted = false;
    std::thread mail_server([&] {
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (Exists(InStore(old_name))) {
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      bool ok = true;
      if (meanwhile.takes_new_name) ok &= Deliver(folder + "/0.tmp", "other");
      if (meanwhile.delivers) ok &= Deliver(old_name, "second");
      acted = ok;
    });

    const ProgramRun run = Run(Traced("linkat", "delay_enter=300000"), folder);
    mail_server.join();

    ASSERT_TRUE(acted);
    EXPECT_EQ(run.output,
              InMount(old_name) + " => " + InMount(folder + "/0.tmp") + "\r\n");
    EXPECT_EQ(run.status, meanwhile.status) << run.errors;
    ExpectOutcome(run, folder, meanwhile.reason, meanwhile.store);
  }
}

// A step of the rename that fails, injected by the tracer.
struct FailingStepCase {
  const char* name;
  const char* call;
  const char* fault;
  // A pattern of what follows "cannot rename OLD to NEW: "; its group
  // catches the hidden name that still holds the file, if one does.
  std::string reason;
  // The folder afterwards; "ASIDE" stands for that name.
  std::map<std::string, std::string> store;
};

// Whichever step fails, the file is under its old name, its new name or a
// hidden name, and the line on standard error says which.
TEST_P(FuseRenameTest, EveryFailingStepIsReported) {
  const std::string aside = "(\\.brackenwold-[0-9a-f]{32})";
  const FailingStepCase cases[] = {
      // Without hard links either, no rename can be sure not to replace a
      // file that appears under the new name meanwhile: the program
      // refuses, before any file of the user's is moved.
      {"no_hard_links",
       "linkat",
       "error=EPERM",
       "the file system can neither rename without replacing nor make hard "
       "links, so a rename could replace another file",
       {{"e.tmp", "first"}}},
      {"new_name_not_linked",
       "linkat",
       "error=EIO:when=2",
       "Input/output error",
       {{"e.tmp", "first"}}},
      {"old_name_not_given_back",
       "linkat",
       "error=EIO:when=2+",
       "Input/output error; the old name could not be given back "
       "\\(Input/output error\\), so the file is kept as " +
           aside + " in the same folder",
       {{"ASIDE", "first"}}},
      {"hidden_name_not_removed",
       "unlinkat",
       "error=EIO:when=2",
       "Input/output error; the file has its new name and also " + aside +
           " in the same folder",
       {{"ASIDE", "first"}, {"0.tmp", "first"}}},
  };
  for (const FailingStepCase& failing : cases) {
    SCOPED_TRACE(failing.name);
    const std::string folder = failing.name;
    tree_.AddDirectory("store/" + folder);
    Write(folder + "/e.tmp", "first");

    const ProgramRun run = Run(Traced(failing.call, failing.fault), folder);

    EXPECT_EQ(run.status, 2);
    ExpectOutcome(run, folder, failing.reason, failing.store);
  }
}

// Where a run with a journal is killed, at the entry of the system call
// `call` the `when`th time it is made: the steps of the rename around the
// missing no-replace rename are its only calls to linkat, unlinkat and
// renameat; its writes are the journal's header, the rename's record, the
// report line, the records of the two hidden names, and the outcome.
struct KillCase {
  const char* name;
  const char* call;
  int when;
  // The undo's status, standard output and standard error, where "{OLD}",
  // "{NEW}" and "{ASIDE}" stand for the paths of the old name, the new one
  // and the hidden name.
  int status;
  std::string undo_output;
  std::string undo_errors;
};

// `text` with each word of `paths` replaced by its path.
std::string WithPaths(std::string text,
                      const std::map<std::string, std::string>& paths) {
  for (const auto& [word, path] : paths) {
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + path.size())) {
      text.replace(at, word.size(), path);
    }
  }
  return text;
}

// However far the rename got, the undo of the journal gives the file its
// old name back and leaves no hidden name behind.
TEST_P(FuseRenameTest, AKilledRunIsUndoneFromItsJournal) {
  if (GetParam() != Mount::kBindfs) {
    GTEST_SKIP() << "each command mounts sshfs afresh, which numbers inodes "
                    "anew, so no identity is the one recorded";
  }
  // A killed run wrote no end record, which the undo says once.
  const std::string no_end =
      "brackenwold: {JOURNAL}: it has no record of how the run ended: the run "
      "was killed, or the system stopped, before it could write one\r\n";
  // Killed before any name was taken, the file still has its old one: the
  // rename was never made, which is no problem.
  const KillCase cases[] = {
      {"before_the_aside_record", "write", 4, 0, "", no_end},
      {"before_the_claim_is_tested", "linkat", 1, 0, "", no_end},
      {"before_the_test_link_is_removed", "unlinkat", 1, 0, "", no_end},
      {"before_the_move", "renameat", 1, 0, "", no_end},
      {"before_the_new_name", "linkat", 2, 0, "{ASIDE} => {OLD}\r\n", no_end},
      {"before_the_aside_name_is_removed", "unlinkat", 2, 0,
       "{NEW} => {OLD}\r\n", no_end},
      {"before_the_outcome", "write", 6, 0, "{NEW} => {OLD}\r\n", no_end},
  };
  for (const KillCase& kill : cases) {
    SCOPED_TRACE(kill.name);
    const std::string folder = kill.name;
    tree_.AddDirectory("store/" + folder);
    Write(folder + "/e.tmp", "first");

    const UndoOfKilledRun killed = UndoKilledRun(folder, kill.call, kill.when);

    const ProgramRun& undo = killed.undo;
    EXPECT_EQ(undo.status, kill.status) << undo.errors;
    const std::map<std::string, std::string> paths = {
        {"{OLD}", InMount(folder + "/e.tmp")},
        {"{NEW}", InMount(folder + "/0.tmp")},
        {"{ASIDE}", killed.aside},
        {"{JOURNAL}", killed.journal}};
    EXPECT_EQ(undo.output, WithPaths(kill.undo_output, paths));
    EXPECT_EQ(undo.errors, WithPaths(kill.undo_errors, paths));
    EXPECT_THAT(Store(folder), ElementsAre(Pair("e.tmp", "first")));
  }
}

// The calls to linkat and renameat2 of a run, counted in strace's log.
struct RenameCalls {
  int no_replace_renames = 0;
  int links = 0;
  // The links that prove a folder makes them, under a hidden name's
  // second name.
  int proofs = 0;
  bool operator==(const RenameCalls&) const = default;
};

void PrintTo(const RenameCalls& calls, std::ostream* out) {
  *out << "{renameat2 " << calls.no_replace_renames << ", linkat "
       << calls.links << ", of them proofs " << calls.proofs << "}";
}

// strace writing each call to linkat and renameat2 to `log`, with each of
// `faults` ("CALL:FAULT") injected.
std::vector<std::string> Counted(const std::string& log,
                                 const std::vector<std::string>& faults) {
  std::vector<std::string> wrapper = {
      kStrace, "-f", "-qq", "-o", log, "-e", "trace=linkat,renameat2"};
  for (const std::string& fault : faults) {
    wrapper.insert(wrapper.end(), {"-e", "inject=" + fault});
  }
  return wrapper;
}

RenameCalls CountCalls(const std::string& log) {
  RenameCalls calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("renameat2(") != std::string::npos) {
      ++calls.no_replace_renames;
    } else if (line.find("linkat(") != std::string::npos) {
      ++calls.links;
      if (line.find("-link\", 0)") != std::string::npos) ++calls.proofs;
    }
  }
  return calls;
}

// Faults in the first rename of a run over two folders of three files each,
// and what the run asks of the mount then.
struct AskedOnceCase {
  const char* name;
  std::vector<std::string> faults;
  // What follows "cannot rename OLD to NEW: " for the first file, whose
  // rename fails, or nothing where none does.
  std::string first_reason;
  RenameCalls calls;
};

// A folder proves hard links once, before its first file moves aside, and
// the mount is asked for a no-replace rename until it refused one as such:
// not when a taken name refused it, nor when the steps around it failed
// too, since EINVAL may refuse a name rather than the rename.
TEST_P(FuseRenameTest, ProvesLinksOncePerFolderAndAsksOnceForNoReplacing) {
  const AskedOnceCase cases[] = {
      {"plain", {}, "", {1, 8, 2}},
      {"refused_as_taken",
       {"renameat2:error=EEXIST:when=1"},
       "File exists",
       {2, 7, 2}},
      {"new_name_not_linked",
       {"linkat:error=EIO:when=2"},
       "Input/output error",
       {2, 9, 2}},
  };
  for (const AskedOnceCase& asked : cases) {
    SCOPED_TRACE(asked.name);
    const std::string top = asked.name;
    std::map<std::string, std::string> expected;
    std::string output;
    int digit = 0;
    for (const std::string folder : {"x", "y"}) {
      tree_.AddDirectory("store/" + top + "/" + folder);
      expected[folder] = "<dir>";
      for (const std::string letter : {"a", "b", "c"}) {
        const std::string old_name = folder + "/" + letter + "e.tmp";
        const std::string new_name =
            folder + "/" + letter + std::to_string(digit++) + ".tmp";
        Write(top + "/" + old_name, letter);
        output += InMount(top + "/" + old_name) + " => " +
                  InMount(top + "/" + new_name) + "\r\n";
        const bool fails = !asked.first_reason.empty() && digit == 1;
        expected[fails ? old_name : new_name] = letter;
      }
    }
    const std::string log = tree_.Path(top + ".calls");

    const ProgramRun run = Run(Counted(log, asked.faults), top);

    EXPECT_EQ(run.output, output);
    if (asked.first_reason.empty()) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.errors, "brackenwold: cannot rename " +
                                InMount(top + "/x/ae.tmp") + " to " +
                                InMount(top + "/x/a0.tmp") + ": " +
                                asked.first_reason + "\r\n");
    }
    EXPECT_EQ(Store(top), expected);
    EXPECT_EQ(CountCalls(log), asked.calls);
  }
}

// Where links stop working in a folder that made one, the file whose link
// failed first cannot be given its old name back either, and stays under
// the hidden name the error names; every later file is refused before it
// moves, as in a folder that never made a link.
TEST_P(FuseRenameTest, LinksFailingLaterAreProvedAgainBeforeAFileMoves) {
  for (const std::string letter : {"a", "b", "c"}) {
    Write(letter + "e.tmp", letter);
  }
  const std::string log = tree_.Path("calls");

  const ProgramRun run = Run(Counted(log, {"linkat:error=EPERM:when=3+"}));

  EXPECT_EQ(run.status, 2);
  const std::string cannot = "brackenwold: cannot rename ";
  std::smatch reported;
  ASSERT_TRUE(std::regex_match(
      run.errors, reported,
      std::regex(cannot + InMount("be.tmp") + " to " + InMount("b1.tmp") +
                 ": Operation not permitted; the old name could not be given "
                 "back \\(Operation not permitted\\), so the file is kept as "
                 "(\\.brackenwold-[0-9a-f]{32}) in the same folder\r\n" +
                 cannot + InMount("ce.tmp") + " to " + InMount("c2.tmp") +
                 ": the file system can neither rename without replacing nor "
                 "make hard links, so a rename could replace another "
                 "file\r\n")))
      << run.errors;
  EXPECT_THAT(Store(), ElementsAre(Pair(reported[1].str(), "b"),
                                   Pair("a0.tmp", "a"), Pair("ce.tmp", "c")));
  EXPECT_EQ(CountCalls(log).proofs, 2);
}

// A file renamed after the folder made its link takes one hidden name, no
// proof: killed with it there, or under both its new name and that one,
// the undo still finds it and gives it back its old name, as it does the
// file renamed before it, last to first.
TEST_P(FuseRenameTest, AKilledRunIsUndoneAfterTheFolderMadeALink) {
  if (GetParam() != Mount::kBindfs) {
    GTEST_SKIP() << "each command mounts sshfs afresh, which numbers inodes "
                    "anew, so no identity is the one recorded";
  }
  const KillCase cases[] = {
      {"before_the_second_new_name", "linkat", 3, 0,
       "{ASIDE} => {OLD_B}\r\n{NEW_A} => {OLD_A}\r\n", ""},
      {"before_the_second_aside_name_is_removed", "unlinkat", 3, 0,
       "{NEW_B} => {OLD_B}\r\n{NEW_A} => {OLD_A}\r\n", ""},
  };
  for (const KillCase& kill : cases) {
    SCOPED_TRACE(kill.name);
    const std::string folder = kill.name;
    tree_.AddDirectory("store/" + folder);
    Write(folder + "/ae.tmp", "a");
    Write(folder + "/be.tmp", "b");

    const UndoOfKilledRun killed = UndoKilledRun(folder, kill.call, kill.when);

    const ProgramRun& undo = killed.undo;
    EXPECT_EQ(undo.status, kill.status) << undo.errors;
    const std::map<std::string, std::string> paths = {
        {"{OLD_A}", InMount(folder + "/ae.tmp")},
        {"{NEW_A}", InMount(folder + "/a0.tmp")},
        {"{OLD_B}", InMount(folder + "/be.tmp")},
        {"{NEW_B}", InMount(folder + "/b1.tmp")},
        {"{ASIDE}", killed.aside}};
    EXPECT_EQ(undo.output, WithPaths(kill.undo_output, paths));
    EXPECT_THAT(undo.errors, testing::HasSubstr("it has no record of how"));
    EXPECT_THAT(Store(folder),
                ElementsAre(Pair("ae.tmp", "a"), Pair("be.tmp", "b")));
  }
}

// Descriptors the program's runtime needs beside its own: a sanitizer
// build's memory checks open a pipe, and fail where none is left.
#ifdef BRACKENWOLD_RUNTIME_DESCRIPTORS
constexpr int kRuntimeDescriptors = BRACKENWOLD_RUNTIME_DESCRIPTORS;
#else
constexpr int kRuntimeDescriptors = 0;
#endif

// Domains of users with messages to repair, and a chain of folders deeper
// than the smallest limits let the walk hold open, below `top` in `tree`.
void AddMailStore(TempTree& tree, const std::string& top) {
  std::vector<std::string> files;
  for (int d = 0; d < 4; ++d) {
    for (int u = 0; u < 6; ++u) {
      const std::string user =
          "dom" + std::to_string(d) + "/user" + std::to_string(u) + "/";
      files.push_back(user + "1-e.imap");
      files.push_back(user + "2e.imap");
    }
  }
  std::string deep = "deep";
  for (int level = 0; level < 12; ++level) deep += "/l";
  files.push_back(deep + "/e.tmp");
  // Each file holds its path below `top`.
  for (const std::string& file : files) tree.AddFile(top + "/" + file, file);
}

// Every rename around the missing no-replace rename opens a file beside
// the folder's descriptor: at any limit on open files under which the walk
// lists every folder (from five: the standard streams, a folder and the
// one opened in it), the renames on the mount are the ones a local disk
// makes, the folders being read ahead as on any network store.
TEST_P(FuseRenameTest, RenamesEverythingALocalDiskDoesUnderFewDescriptors) {
  const std::vector<int> limits = GetParam() == Mount::kBindfs
                                      ? std::vector<int>{5, 6, 7, 8, 12}
                                      : std::vector<int>{5, 6, 8, 10};
  for (const int limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const std::string folder = "limit" + std::to_string(limit);
    AddMailStore(tree_, "store/" + folder);
    TempTree local;
    AddMailStore(local, "m");
    const std::vector<std::string> limited{
        "/bin/sh", "-c",
        "ulimit -n " + std::to_string(limit + kRuntimeDescriptors) +
            " && exec \"$@\"",
        "sh"};
    ProgramOptions options;
    options.open_file_limit = limit + kRuntimeDescriptors;
    const ProgramRun on_disk =
        RunProgram(BrackenwoldPath(), {local.Path("m")}, options);
    ASSERT_EQ(on_disk.status, 0) << on_disk.errors;

    const ProgramRun run = Run(limited, folder);

    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              std::regex_replace(on_disk.output, std::regex(local.Path("m")),
                                 InMount(folder)));
    EXPECT_EQ(Store(folder), local.Snapshot("m"));
  }
}

INSTANTIATE_TEST_SUITE_P(Mounts, FuseRenameTest,
                         testing::Values(Mount::kBindfs, Mount::kSshfs),
                         MountName);

}  // namespace
}  // namespace brackenwold
