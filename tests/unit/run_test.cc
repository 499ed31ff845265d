#include "app/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "support/expected_texts.h"
#include "support/fake_automation.h"
#include "support/fake_file_system.h"

namespace brackenwold::app {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::AutomationScript;
using testing_support::ExpectedFailureReport;
using testing_support::FakeAutomation;
using testing_support::FakeFileSystem;
using testing_support::kBrokenPipeMessage;
using testing_support::kDiskFullMessage;
using testing_support::kExpectedUsage;
using testing_support::kNoMailServerMessage;
using testing_support::RecordingStream;
using testing_support::WithoutCodeAddress;

// The byte that starts a double-byte character in these tests.
constexpr unsigned char kLeadByte = 0x81;

class RunTest : public testing::Test {
 protected:
  // The smallest tree with work in it: the e of m/e.tmp takes the first digit, 0, so a finished
  // rename leaves m/0.tmp. Tests that must rename nothing check that this name is absent, so a
  // change to this file would empty those checks of meaning.
  RunTest() {
    file_system_.AddDirectory("m");
    file_system_.AddFile("m/e.tmp");
  }

  int RunWith(const std::vector<std::string>& arguments,
              platform::Interruptions* interruptions = nullptr) {
    std::vector<Argument> exact;
    for (const std::string& argument : arguments) {
      exact.push_back(Argument{argument, true});
    }
    return RunWithArguments(exact, interruptions);
  }

  int RunWithArguments(const std::vector<Argument>& arguments,
                       platform::Interruptions* interruptions = nullptr) {
    RunServices services{file_system_,
                         file_system_,
                         output_,
                         errors_,
                         problems_,
                         [this] {
                           ++automations_made_;
                           return std::make_unique<FakeAutomation>(script_);
                         },
                         "brackenwold",
                         text::LeadBytes({{kLeadByte, kLeadByte}})};
    services.interruptions = interruptions;
    services.collation = "C";
    return app::Run(arguments, services);
  }

  // Declared before the fakes that are given its address, so it is constructed before them and
  // destroyed after them. For the same reason problems_ follows errors_.
  std::vector<std::string> log_;
  FakeFileSystem file_system_{&log_};
  RecordingStream output_{"out", &log_};
  RecordingStream errors_{"err", &log_};
  walk::ProblemLines problems_{errors_};
  AutomationScript script_;
  int automations_made_ = 0;
};

// The counter starts at 0, so the e becomes 0. With a root on the command line the mail server
// must not be asked.
TEST_F(RunTest, OneArgumentIsTheRoot) {
  EXPECT_EQ(RunWith({"m"}), kExitSuccess);
  EXPECT_EQ(output_.flushed(), "m/e.tmp => m/0.tmp\r\n");
  EXPECT_EQ(automations_made_, 0);
}

// Without the trim the printed paths would start with "m//".
TEST_F(RunTest, OneTrailingSeparatorIsTrimmed) {
  EXPECT_EQ(RunWith({"m/"}), kExitSuccess);
  EXPECT_EQ(output_.flushed(), "m/e.tmp => m/0.tmp\r\n");
}

// Both paths are raw bytes, in which 0x81 starts a two-byte character because RunWith passes it as
// the lead byte.
struct TrimCase {
  const char* written;
  // The root the walk opens.
  const char* opened;
};

class RunTrimTest : public RunTest,
                    public testing::WithParamInterface<TrimCase> {};

// The status is left unchecked because several of these roots are not in the tree. Opening the
// root is the first event logged, found or not, so the front of the log shows the root after
// trimming.
TEST_P(RunTrimTest, TrimsOneTrailingSeparatorCharacter) {
  RunWith({GetParam().written});
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.front(), std::string("open ") + GetParam().opened);
}

// Reading goes from the left in characters. In "m\x81//" the lead byte takes the first slash as
// its partner, so only the second slash is a separator and is trimmed. Cases are named by index
// because the roots hold bytes that a test name may not contain.
INSTANTIATE_TEST_SUITE_P(
    Roots, RunTrimTest,
    testing::Values(TrimCase{"m", "m"}, TrimCase{"m//", "m/"},
                    TrimCase{"/", ""},
                    // The separator's byte as the second of a pair stays.
                    TrimCase{"m\x81/", "m\x81/"}, TrimCase{"m\x81//", "m\x81/"},
                    // Two lead bytes: the second is the first's partner, so
                    // the separator after them is a character of its own.
                    TrimCase{"m\x81\x81/", "m\x81\x81"},
                    // A lead byte at the very end stands alone.
                    TrimCase{"m/\x81", "m/\x81"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// In the first run e.tmp takes 0 and xe.tmp takes 1. The second run finds 0.tmp and x1.tmp with
// nothing left to repair, and ye.tmp takes 0 again; a counter carried over from the first run
// would give y2.tmp.
TEST_F(RunTest, EveryRunNumbersFromZero) {
  file_system_.AddFile("m/xe.tmp");
  RunWith({"m"});
  file_system_.AddFile("m/ye.tmp");
  RunWith({"m"});
  EXPECT_EQ(output_.flushed(),
            "m/e.tmp => m/0.tmp\r\n"
            "m/xe.tmp => m/x1.tmp\r\n"
            "m/ye.tmp => m/y0.tmp\r\n");
}

struct UsageCase {
  const char* name;
  // Holds the arguments alone, without the program's name.
  std::vector<std::string> arguments;
  // Help requests print the options after the usage text.
  bool with_options;
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class RunUsageTest : public RunTest,
                     public testing::WithParamInterface<UsageCase> {};

// Wrong arguments count as success and the usage goes to the output, not to the errors. Several
// cases name the existing folder m, so the last check proves that it was not walked.
TEST_P(RunUsageTest, PrintsTheUsageAndTouchesNothing) {
  EXPECT_EQ(RunWith(GetParam().arguments), kExitSuccess);
  std::string expected(kExpectedUsage);
  if (GetParam().with_options) expected += testing_support::kExpectedOptions;
  EXPECT_EQ(output_.flushed(), expected);
  EXPECT_THAT(errors_.flushed(), IsEmpty());
  EXPECT_EQ(automations_made_, 0);
  EXPECT_FALSE(file_system_.Exists("m/0.tmp"));
}

// A help option gets the longer text only when it stands alone: "--help m" prints the plain usage.
// "m --version" is read as two arguments with no option first, so it prints the usage too.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RunUsageTest,
    testing::Values(
        UsageCase{"TwoRoots", {"m", "m"}, false},
        UsageCase{"ThreeArguments", {"a", "b", "c"}, false},
        // The options stand only first, and take one operand at most.
        UsageCase{"DryRunWithTwoRoots", {"--dry-run", "m", "m"}, false},
        UsageCase{"ShortDryRunWithTwoRoots", {"-n", "m", "m"}, false},
        UsageCase{"UndoWithoutJournal", {"--undo"}, false},
        UsageCase{"JournalWithoutFile", {"--journal"}, false},
        UsageCase{"JournalWithTwoRoots", {"--journal", "j", "m", "m"}, false},
        // The journal option stands first or not at all.
        UsageCase{"DryRunWithJournal", {"--dry-run", "--journal", "j"}, false},
        UsageCase{"UndoWithTwoJournals", {"--undo", "a", "b"}, false},
        UsageCase{"HelpWithARoot", {"--help", "m"}, false},
        UsageCase{"VersionWithARoot", {"--version", "m"}, false},
        UsageCase{"VersionSecond", {"m", "--version"}, false},
        UsageCase{"LongHelp", {"--help"}, true},
        UsageCase{"ShortHelp", {"-h"}, true},
        UsageCase{"WindowsHelp", {"/?"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnspelledCase {
  const char* name;
  std::vector<Argument> arguments;
  // The problem lines, each without its "brackenwold: " and reason; none
  // where the arguments ask for the usage text.
  std::vector<std::string> problems;
};

void PrintTo(const UnspelledCase& c, std::ostream* out) { *out << c.name; }

class RunUnspelledTest : public RunTest,
                         public testing::WithParamInterface<UnspelledCase> {};

// An argument that the encoding of names cannot spell exactly counts as an
// argument, so a command line that asks for the usage text still gets it.
// As a file it could only be reached by a look-alike, which names another
// one: a run that would take it is refused before it looks anything up,
// creates or renames anything.
TEST_P(RunUnspelledTest, IsRefusedOrCountsForTheUsageText) {
  const bool refused = !GetParam().problems.empty();
  EXPECT_EQ(RunWithArguments(GetParam().arguments),
            refused ? kExitProblems : kExitSuccess);
  EXPECT_EQ(output_.flushed(), refused ? "" : kExpectedUsage);
  std::string expected;
  for (const std::string& problem : GetParam().problems) {
    expected += "brackenwold: " + problem +
                ": it cannot be spelled exactly in the system code page\r\n";
  }
  EXPECT_EQ(errors_.flushed(), expected);
  for (const std::string& event : log_) {
    EXPECT_TRUE(event.starts_with("err ") || event.starts_with("out "))
        << event;
  }
  EXPECT_EQ(automations_made_, 0);
  EXPECT_FALSE(file_system_.Exists("j"));
  EXPECT_FALSE(file_system_.Exists("m/0.tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, RunUnspelledTest,
    testing::Values(
        UnspelledCase{
            "Root", {{"m/?store", false}}, {"cannot take the root m/?store"}},
        UnspelledCase{"DryRunRoot",
                      {{"--dry-run"}, {"?store", false}},
                      {"cannot take the root ?store"}},
        UnspelledCase{"Journal",
                      {{"--journal"}, {"?j", false}, {"m"}},
                      {"cannot take the journal ?j"}},
        // The mail server is not asked either.
        UnspelledCase{"JournalWithoutARoot",
                      {{"--journal"}, {"?j", false}},
                      {"cannot take the journal ?j"}},
        UnspelledCase{
            "JournalAndRoot",
            {{"--journal"}, {"?j", false}, {"?m", false}},
            {"cannot take the journal ?j", "cannot take the root ?m"}},
        UnspelledCase{"UndoJournal",
                      {{"--undo"}, {"?j", false}},
                      {"cannot take the journal ?j"}},
        // Shown with its mark, an omega after a slash reads as a help
        // request; it is a root all the same.
        UnspelledCase{
            "NoHelpRequest", {{"/?", false}}, {"cannot take the root /?"}},
        UnspelledCase{"RootAndUnspelled", {{"m"}, {"?x", false}}, {}},
        UnspelledCase{"TwoUnspelled", {{"?x", false}, {"?y", false}}, {}},
        UnspelledCase{"HelpWithUnspelled", {{"--help"}, {"?x", false}}, {}},
        UnspelledCase{"JournalWithTwoRoots",
                      {{"--journal"}, {"?j", false}, {"m"}, {"m"}},
                      {}},
        UnspelledCase{
            "UndoWithTwoJournals", {{"--undo"}, {"j"}, {"?j", false}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A request to stop that comes after the walk's `after`th question, and an
// ending that only records what it was asked.
class FakeInterruptions final : public platform::Interruptions {
 public:
  explicit FakeInterruptions(int after) : after_(after) {}
  void Catch() override { caught_ = true; }
  std::optional<platform::Interruption> Caught() const override {
    if (!caught_ || ++asked_ <= after_) return std::nullopt;
    return platform::Interruption{"SIGTERM", 143};
  }
  void EndAs(const platform::Interruption& interruption) override {
    ended_as_ = interruption.name;
  }
  std::string ended_as_;

 private:
  const int after_;
  bool caught_ = false;
  mutable int asked_ = 0;
};

// Stopped between two renames: the journal ends with how, and the run
// ends as the request would have it, once that is written.
TEST_F(RunTest, AStoppedWalkEndsItsJournalAndThenAsAsked) {
  file_system_.AddFile("m/ae.tmp");
  file_system_.AddFile("m/be.tmp");
  FakeInterruptions interruptions(1);
  EXPECT_EQ(RunWith({"--journal", "j", "m"}, &interruptions), 143);
  EXPECT_EQ(interruptions.ended_as_, "SIGTERM");
  EXPECT_EQ(output_.flushed(), "m/ae.tmp => m/a0.tmp\r\n");
  const std::string journal = file_system_.Content("j");
  EXPECT_THAT(journal, HasSubstr("\ncwd -\ncollation C\n"));
  EXPECT_THAT(journal, HasSubstr("\ndone 1 "));
  EXPECT_EQ(journal.find("rename 2 "), std::string::npos) << journal;
  EXPECT_THAT(journal.substr(journal.rfind("\nend ") + 1),
              testing::StartsWith("end interrupted SIGTERM 143 1 1 1 0 "));
}

struct StopCase {
  const char* name;
  // Entries of the tree besides m/e.tmp, a folder's ending in "/".
  std::vector<std::string> entries;
  // The folder whose opening runs out of memory, if any.
  const char* exhausting;
  // Asks the walk to stop after its first rename.
  bool interrupted;
  int status;
  const char* end;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class RunStopTest : public RunTest,
                    public testing::WithParamInterface<StopCase> {};

// However the run stops after a rename, the rename's outcome, held back for
// the record after it, is written before the run says anything of its end.
TEST_P(RunStopTest, WritesTheLastOutcomeBeforeSayingHowItEnded) {
  for (const std::string& entry : GetParam().entries) {
    if (entry.ends_with("/")) {
      file_system_.AddDirectory(entry.substr(0, entry.size() - 1));
    } else {
      file_system_.AddFile(entry);
    }
  }
  if (GetParam().exhausting != nullptr) {
    file_system_.ExhaustMemoryOpening(GetParam().exhausting);
  }
  FakeInterruptions interruptions(GetParam().interrupted ? 1 : 1000);
  EXPECT_EQ(RunWith({"--journal", "j", "m"}, &interruptions),
            GetParam().status);
  const std::string journal = file_system_.Content("j");
  const std::size_t done = journal.find("\ndone 1 ");
  ASSERT_NE(done, std::string::npos) << journal;
  EXPECT_EQ(journal.find("\nrename 2 "), std::string::npos) << journal;
  EXPECT_LT(done, journal.find("\nend " + std::string(GetParam().end)))
      << journal;
  // Nothing on standard error, the failure report included, comes first.
  const auto written =
      std::find_if(log_.begin(), log_.end(), [](const std::string& event) {
        return event.starts_with("write j done 1 ");
      });
  ASSERT_NE(written, log_.end());
  EXPECT_TRUE(std::none_of(log_.begin(), written, [](const std::string& e) {
    return e.starts_with("err ");
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunStopTest,
    testing::Values(StopCase{"Completed",
                             {},
                             nullptr,
                             false,
                             kExitSuccess,
                             "completed 0 1 1 1 0 "},
                    StopCase{"OutOfMemory",
                             {"m/a/", "m/a/e.tmp", "m/b/", "m/b/e.tmp"},
                             "m/b",
                             false,
                             kExitFailure,
                             "failure "},
                    StopCase{"Interrupted",
                             {"m/ae.tmp"},
                             nullptr,
                             true,
                             143,
                             "interrupted SIGTERM 143 1 1 1 0 "}),
    [](const auto& info) { return std::string(info.param.name); });

// A dry run's lines wait in standard output's buffer; stopped, it hands
// them out before it ends as asked.
TEST_F(RunTest, AStoppedDryRunHandsOutItsLinesBeforeItEnds) {
  file_system_.AddFile("m/ae.tmp");
  file_system_.AddFile("m/be.tmp");
  FakeInterruptions interruptions(1);
  EXPECT_EQ(RunWith({"--dry-run", "m"}, &interruptions), 143);
  EXPECT_EQ(interruptions.ended_as_, "SIGTERM");
  EXPECT_EQ(output_.flushed(), "m/ae.tmp => m/a0.tmp\r\n");
  EXPECT_TRUE(file_system_.Exists("m/ae.tmp"));
}

// A walk that ends by itself ends as usual, whatever came after it.
TEST_F(RunTest, ACompletedWalkIsNotEndedAsInterrupted) {
  FakeInterruptions interruptions(1000);
  EXPECT_EQ(RunWith({"--journal", "j", "m"}, &interruptions), kExitSuccess);
  EXPECT_EQ(interruptions.ended_as_, "");
  EXPECT_THAT(file_system_.Content("j"),
              HasSubstr("\nend completed 0 1 1 1 0 "));
}

// The journal changes nothing of what the run prints or returns.
TEST_F(RunTest, JournalLeavesTheRunAsItIs) {
  file_system_.AddFile("m/be.tmp");
  file_system_.AddFile("m/b0.tmp");
  EXPECT_EQ(RunWith({"--journal", "j", "m"}), kExitProblems);
  EXPECT_EQ(output_.flushed(),
            "m/be.tmp => m/b0.tmp\r\n"
            "m/e.tmp => m/1.tmp\r\n");
  EXPECT_THAT(file_system_.Content("j"),
              testing::StartsWith("brackenwold journal 2\n"));
  EXPECT_THAT(file_system_.Content("j"), HasSubstr("\ndone 2 "));
  EXPECT_EQ(automations_made_, 0);
}

// The journal keeps the root as the mail server gave it, with the slash escaped as %2F, beside the
// trimmed forms that the run printed and opened.
TEST_F(RunTest, JournalWithoutARootAsksTheMailServer) {
  script_.value.type = platform::AutomationValue::Type::kString;
  script_.value.text = "m/";
  EXPECT_EQ(RunWith({"--journal", "j"}), kExitSuccess);
  EXPECT_EQ(automations_made_, 1);
  EXPECT_EQ(output_.flushed(), "m/e.tmp => m/0.tmp\r\n");
  EXPECT_THAT(file_system_.Content("j"),
              HasSubstr("\nroot m%2F\nprinted m\nopened m\n"));
}

// A file by the journal's name is never written over, and the run does not
// start without its journal.
TEST_F(RunTest, JournalNeverReplacesAFile) {
  // The journal is opened before the walk, so this error ends the run as a failure, with no line
  // printed and no file renamed.
  file_system_.SetContent("j", "kept");
  EXPECT_EQ(RunWith({"--journal", "j", "m"}), kExitFailure);
  EXPECT_EQ(output_.flushed(), "");
  EXPECT_EQ(errors_.flushed(),
            "brackenwold: cannot write the journal j: File exists\r\n");
  EXPECT_EQ(file_system_.Content("j"), "kept");
  EXPECT_FALSE(file_system_.Exists("m/0.tmp"));
}

// An unreadable journal gives the problem status, whereas a journal that cannot be written gives
// the failure status.
TEST_F(RunTest, UndoOfAJournalThatCannotBeReadRenamesNothing) {
  EXPECT_EQ(RunWith({"--undo", "missing"}), kExitProblems);
  EXPECT_EQ(output_.flushed(), "");
  EXPECT_EQ(errors_.flushed(),
            "brackenwold: cannot read the journal missing: No such file or "
            "directory\r\n");
}

// Both runs write to the same output, so the expected text holds the repair's line followed by its
// reverse.
TEST_F(RunTest, UndoReversesTheRunsOwnJournal) {
  ASSERT_EQ(RunWith({"--journal", "j", "m"}), kExitSuccess);
  ASSERT_TRUE(file_system_.Exists("m/0.tmp"));
  // Puts the same bytes back, so the undo reads exactly what the first run wrote.
  file_system_.SetContent("j", file_system_.Content("j"));
  EXPECT_EQ(RunWith({"--undo", "j"}), kExitSuccess);
  EXPECT_EQ(output_.flushed(),
            "m/e.tmp => m/0.tmp\r\n"
            "m/0.tmp => m/e.tmp\r\n");
  EXPECT_TRUE(file_system_.Exists("m/e.tmp"));
}

// The version macro must expand to a string literal, since it is joined to its neighbours at
// compile time.
TEST_F(RunTest, VersionPrintsTheNameAndTheProjectsVersion) {
  EXPECT_EQ(RunWith({"--version"}), kExitSuccess);
  EXPECT_EQ(output_.flushed(),
            "brackenwold " BRACKENWOLD_PROJECT_VERSION "\r\n");
  EXPECT_THAT(errors_.flushed(), IsEmpty());
  EXPECT_EQ(automations_made_, 0);
  EXPECT_FALSE(file_system_.Exists("m/0.tmp"));
}

// A mistyped root, or a mistyped option taken for one, walks nothing; the
// run says so instead of ending as if the store had been repaired.
class RunMissingRootTest : public RunTest,
                           public testing::WithParamInterface<const char*> {};

// A word that is no known option is taken as a root even when it starts with dashes, so
// "--versoin" is looked up as a folder and not answered with the usage.
TEST_P(RunMissingRootTest, IsReportedWithTheProblemStatus) {
  EXPECT_EQ(RunWith({GetParam()}), kExitProblems);
  EXPECT_THAT(output_.flushed(), IsEmpty());
  EXPECT_EQ(errors_.flushed(), "brackenwold: cannot find " +
                                   std::string(GetParam()) +
                                   ": No such file or directory\r\n");
  EXPECT_EQ(automations_made_, 0);
}

INSTANTIATE_TEST_SUITE_P(Roots, RunMissingRootTest,
                         testing::Values("m/mial", "--versoin", "/srv/mial"));

// A tree where renames collide with names taken before the run, with names
// taken by earlier renames of the same run, and where a link leads into a
// folder after its renames.
void AddCollidingTree(FakeFileSystem& file_system) {
  file_system.AddDirectory("r");
  file_system.AddDirectory("r/a");
  // Both names are cut at the hyphen to b.imap. b-1.imap gets there first, so b-2.imap collides
  // with a name that exists only because of this run.
  file_system.AddFile("r/a/b-1.imap");
  file_system.AddFile("r/a/b-2.imap");
  file_system.AddFile("r/a/x-.imap");
  // The e takes digit 0, which gives 10.imap, the name of the file added next and so taken before
  // the run.
  file_system.AddFile("r/a/1e.imap");
  file_system.AddFile("r/a/10.imap");
  file_system.AddLink("r/z", "r/a");
  // Comes after the folder r/a in the walk, so it takes digit 1: the failed rename of 1e.imap has
  // used up 0.
  file_system.AddFile("r/e.tmp");
}

TEST_F(RunTest, DryRunPrintsWhatTheRunDoesAndRenamesNothing) {
  std::vector<std::string> real_log;
  FakeFileSystem real_file_system(&real_log);
  AddCollidingTree(real_file_system);
  RecordingStream real_output("out", &real_log);
  RecordingStream real_errors("err", &real_log);
  walk::ProblemLines real_problems(real_errors);
  RunServices real_services{real_file_system, real_file_system, real_output,
                            real_errors,      real_problems,    nullptr,
                            "brackenwold",    text::LeadBytes()};
  const int real_status = app::Run({Argument{"r"}}, real_services);
  AddCollidingTree(file_system_);

  const int status = RunWith({"--dry-run", "r"});

  EXPECT_EQ(status, real_status);
  EXPECT_EQ(output_.flushed(), real_output.flushed());
  EXPECT_EQ(errors_.flushed(), real_errors.flushed());
  // The run met every kind of collision, and the link to the folder walked
  // already is noted in both.
  EXPECT_EQ(real_errors.flushed(),
            "brackenwold: cannot rename r/a/1e.imap to r/a/10.imap: File "
            "exists\r\n"
            "brackenwold: cannot rename r/a/b-2.imap to r/a/b.imap: File "
            "exists\r\n"
            "brackenwold: not entering r/z: the directory it leads to was "
            "walked already\r\n");
  for (const std::string& event : log_) {
    EXPECT_FALSE(event.starts_with("rename")) << event;
  }
  EXPECT_TRUE(file_system_.Exists("r/a/b-1.imap"));
  EXPECT_TRUE(file_system_.Exists("r/e.tmp"));
}

// A folder the platform cannot identify keeps its predictions with the
// handle that walks it.
TEST_F(RunTest, DryRunPredictsCollisionsInFoldersWithoutIdentity) {
  // Both files want r/b.imap, which is never created in a dry run. The second can only be reported
  // as a collision if the run remembers the name it predicted for the first.
  file_system_.AddDirectory("r");
  file_system_.AddFile("r/b-1.imap");
  file_system_.AddFile("r/b-2.imap");
  file_system_.WithoutIdentity("r");

  EXPECT_EQ(RunWith({"-n", "r"}), kExitProblems);

  EXPECT_EQ(output_.flushed(),
            "r/b-1.imap => r/b.imap\r\nr/b-2.imap => r/b.imap\r\n");
  EXPECT_EQ(errors_.flushed(),
            "brackenwold: cannot rename r/b-2.imap to r/b.imap: File "
            "exists\r\n");
  EXPECT_TRUE(file_system_.Exists("r/b-1.imap"));
}

// The mail server's path goes through the same trimming as an argument: "m/" is walked as "m".
TEST_F(RunTest, NoArgumentAsksTheMailServer) {
  script_.value.type = platform::AutomationValue::Type::kString;
  script_.value.text = "m/";
  EXPECT_EQ(RunWith({}), kExitSuccess);
  EXPECT_EQ(automations_made_, 1);
  EXPECT_EQ(output_.flushed(), "m/e.tmp => m/0.tmp\r\n");
}

// An empty answer is not an error: the run ends in success without a word, unlike a root that
// cannot be found.
TEST_F(RunTest, EmptyMailPathWalksNothing) {
  script_.value.type = platform::AutomationValue::Type::kEmpty;
  EXPECT_EQ(RunWith({}), kExitSuccess);
  EXPECT_THAT(output_.flushed(), IsEmpty());
  EXPECT_THAT(errors_.flushed(), IsEmpty());
}

// A name already taken stops only that one rename, so the run ends with the problem status and not
// with the failure status.
TEST_F(RunTest, FailedRenamesGiveTheProblemStatus) {
  file_system_.AddFile("m/0.tmp");
  EXPECT_EQ(RunWith({"m"}), kExitProblems);
  EXPECT_THAT(errors_.flushed(), HasSubstr("cannot rename m/e.tmp to m/0.tmp"));
}

// The failure is set up through a plain function pointer, so the lambdas in the table cannot
// capture and are handed the fakes they change.
struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;
  // Makes the run fail.
  void (*arrange)(AutomationScript& script, RecordingStream& output);
  std::string report;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class RunFailureTest : public RunTest,
                       public testing::WithParamInterface<FailureCase> {};

// The code address is taken out of the report before the comparison, so the expected text can be
// fixed. In the case that fails on a report line, the absent m/0.tmp also shows that a line is
// flushed before its file is renamed.
TEST_P(RunFailureTest, EndsInTheReportAndRenamesNothing) {
  GetParam().arrange(script_, output_);
  EXPECT_EQ(RunWith(GetParam().arguments), kExitFailure);
  EXPECT_THAT(output_.flushed(), IsEmpty());
  EXPECT_EQ(WithoutCodeAddress(errors_.flushed()), GetParam().report);
  EXPECT_FALSE(file_system_.Exists("m/0.tmp"));
}

// The lookup case passes no arguments because only then does the run reach the mail server. The
// other two make the first flush fail, one on a report line and one on the usage text, which would
// otherwise end in success.
INSTANTIATE_TEST_SUITE_P(
    Failures, RunFailureTest,
    testing::Values(
        FailureCase{
            "Lookup",
            {},
            [](AutomationScript& script, RecordingStream&) {
              script.class_id_result = platform::SystemError{
                  platform::ErrorKind::kOther,
                  platform::kResultInvalidClassString, "Invalid class string"};
            },
            ExpectedFailureReport("EOleSysError", kNoMailServerMessage)},
        FailureCase{"ReportLine",
                    {"m"},
                    [](AutomationScript&, RecordingStream& output) {
                      output.FailAfterFlushes(
                          0, {platform::ErrorKind::kDiskFull, 28,
                              "No space left on device"});
                    },
                    ExpectedFailureReport("EInOutError", kDiskFullMessage)},
        FailureCase{"UsageWrite",
                    {"a", "b"},
                    [](AutomationScript&, RecordingStream& output) {
                      output.FailAfterFlushes(
                          0, {platform::ErrorKind::kOther, 32, "Broken pipe"});
                    },
                    ExpectedFailureReport("EInOutError", kBrokenPipeMessage)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackenwold::app
