// Runs the real program on real temporary trees and checks its output bytes,
// its exit status and the tree it leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string_view>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"
#include "support/expected_texts.h"

namespace brackenwold {
namespace {

using testing::IsEmpty;
using testing::Pair;
using testing::UnorderedElementsAre;
using testing_support::BrackenwoldPath;
using testing_support::ExpectedFailureReport;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;
using testing_support::WithoutCodeAddress;

// Each test gets a fixture of its own, so the tree starts empty and no file carries over from
// another test. Each test also runs the program once, so the first digit it gives out is 0.
class CliTest : public testing::Test {
 protected:
  // Works on a copy, so the caller's options stay as they are, and adds LC_ALL=C after the
  // caller's variables. The expected texts rely on it: the C locale gives the system's messages in
  // English, such as "File exists", and brings in no language's collation rules.
  ProgramRun Run(const std::vector<std::string>& arguments,
                 const ProgramOptions& options = {}) {
    ProgramOptions with_locale = options;
    with_locale.environment.push_back("LC_ALL=C");
    return RunProgram(BrackenwoldPath(), arguments, with_locale);
  }

  // The report line for a rename below the tree's root.
  std::string Line(const std::string& from, const std::string& to) const {
    // Fits only runs whose root was given through tree_.Path, because the program prints paths as
    // they were given to it; tests with a relative root must spell the line out. Lines end in CR
    // LF on this platform too.
    return tree_.Path(from) + " => " + tree_.Path(to) + "\r\n";
  }

  // The snapshots expect a file to hold the relative path it was added under, so a renamed file
  // can still be told by its content. Folders show as "<dir>" and links as "-> " with their
  // target.
  TempTree tree_;
};

// Subfolders come before a folder's own files, and one counter runs through them all: 0 goes to
// a/deep, 1 to a, 2 to b, and 3 onward to mail itself. The files are added in another order, so
// creation order cannot pass for the sorted one.
TEST_F(CliTest, RepairsTheTreeDepthFirstWithOneCounter) {
  tree_.AddFile("mail/b/be.tmp");
  tree_.AddFile("mail/a/deep/4e12-7.imap");
  tree_.AddFile("mail/a/ae.tmp");
  tree_.AddFile("mail/ae.tmp");
  tree_.AddFile("mail/Ee.tmp");
  tree_.AddFile("mail/calendar.tmp");
  tree_.AddFile("mail/note.txt");

  const ProgramRun run = Run({tree_.Path("mail")});

  EXPECT_EQ(run.status, 0);
  // 4e12-7.imap has its e replaced by 0 and loses "-7", the part between the first hyphen and the
  // five-byte ending. Ee.tmp is read from the right, so its last letter takes 4 and its first
  // takes 5, which gives 54.tmp. The other two files do not qualify and print nothing.
  EXPECT_EQ(run.output,
            Line("mail/a/deep/4e12-7.imap", "mail/a/deep/4012.imap") +
                Line("mail/a/ae.tmp", "mail/a/a1.tmp") +
                Line("mail/b/be.tmp", "mail/b/b2.tmp") +
                Line("mail/ae.tmp", "mail/a3.tmp") +
                Line("mail/Ee.tmp", "mail/54.tmp"));
  EXPECT_THAT(run.errors, IsEmpty());
  // Every file keeps its content under its new name.
  EXPECT_THAT(tree_.Snapshot("mail"),
              UnorderedElementsAre(
                  Pair("a", "<dir>"), Pair("a/deep", "<dir>"),
                  Pair("a/deep/4012.imap", "mail/a/deep/4e12-7.imap"),
                  Pair("a/a1.tmp", "mail/a/ae.tmp"), Pair("b", "<dir>"),
                  Pair("b/b2.tmp", "mail/b/be.tmp"),
                  Pair("a3.tmp", "mail/ae.tmp"), Pair("54.tmp", "mail/Ee.tmp"),
                  Pair("calendar.tmp", "mail/calendar.tmp"),
                  Pair("note.txt", "mail/note.txt")));
}

// With case set aside, Be stands between ae and e, though its bytes would put it first. E.tmp and
// e.tmp then tie, and the byte 0x45 of E comes before the 0x65 of e. The digits 0 to 3 show the
// order taken.
TEST_F(CliTest, NamesThatDifferOnlyInCaseAreOrderedByTheirBytes) {
  tree_.AddFile("m/e.tmp");
  tree_.AddFile("m/E.tmp");
  tree_.AddFile("m/Be.tmp");
  tree_.AddFile("m/ae.tmp");
  const ProgramRun run = Run({tree_.Path("m")});
  EXPECT_EQ(run.output,
            Line("m/ae.tmp", "m/a0.tmp") + Line("m/Be.tmp", "m/B1.tmp") +
                Line("m/E.tmp", "m/2.tmp") + Line("m/e.tmp", "m/3.tmp"));
}

// The root's own name starts with a dot and is walked all the same; the rule holds only for
// entries found below it. Both skipped files end in "tmp", so nothing but the dots keeps them from
// being renamed.
TEST_F(CliTest, HiddenEntriesBelowTheRootAreLeftAlone) {
  tree_.AddFile(".mail/.hidden/e.tmp");
  tree_.AddFile(".mail/.e.tmp");
  tree_.AddFile(".mail/e.tmp");
  const ProgramRun run = Run({tree_.Path(".mail")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Line(".mail/e.tmp", ".mail/0.tmp"));
  EXPECT_THAT(tree_.Snapshot(".mail"),
              UnorderedElementsAre(Pair(".hidden", "<dir>"),
                                   Pair(".hidden/e.tmp", ".mail/.hidden/e.tmp"),
                                   Pair(".e.tmp", ".mail/.e.tmp"),
                                   Pair("0.tmp", ".mail/e.tmp")));
}

struct RootCase {
  // Becomes the last part of the test's name, so it must be unique in its suite and hold only
  // letters, digits and underscores.
  const char* name;
  const char* argument;  // Relative to the tree, or absolute when it starts
                         // with '/'.
  const char* expected;  // The output, with {} for the tree's folder.
  // 0 when the run went through, 2 when the root was not found or its rename failed.
  int status;
  const char* errors = "";  // Standard error.
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RootCase; without it a failing case would be shown as raw bytes.
void PrintTo(const RootCase& c, std::ostream* out) {
  *out << '"' << c.argument << '"';
}

class CliRootTest : public CliTest,
                    public testing::WithParamInterface<RootCase> {};

TEST_P(CliRootTest, TakesTheRootAsWritten) {
  tree_.AddFile("m/e.tmp");
  ProgramOptions options;
  // The program starts inside the tree, so a root such as "m" finds its folder and the expected
  // lines need no temporary path.
  options.working_directory = tree_.root();
  const ProgramRun run = Run({GetParam().argument}, options);
  std::string expected = GetParam().expected;
  for (std::size_t at = expected.find("{}"); at != std::string::npos;
       at = expected.find("{}")) {
    expected.replace(at, 2, tree_.root());
  }
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.status, GetParam().status) << run.errors;
  EXPECT_EQ(run.errors, GetParam().errors);
}

// Only m/e.tmp exists in each case, so a single rename takes the digit 0. "m//" loses one slash
// and becomes "m/", and joining the name on with another gives m//e.tmp. A mistyped option is
// taken for a root and so ends as a missing path, not in the usage text.
INSTANTIATE_TEST_SUITE_P(
    Roots, CliRootTest,
    testing::Values(
        RootCase{"Relative", "m", "m/e.tmp => m/0.tmp\r\n", 0},
        RootCase{"OneTrailingSlash", "m/", "m/e.tmp => m/0.tmp\r\n", 0},
        // Only one slash is removed; the paths keep the other.
        RootCase{"TwoTrailingSlashes", "m//", "m//e.tmp => m//0.tmp\r\n", 0},
        RootCase{"File", "m/e.tmp", "m/e.tmp => m/0.tmp\r\n", 0},
        // A root that names nothing and would print no line is said to be
        // missing, rather than taken for a store with nothing to repair.
        RootCase{"MissingUnqualified", "m/none", "", 2,
                 "brackenwold: cannot find m/none: No such file or "
                 "directory\r\n"},
        RootCase{"MistypedOption", "--versoin", "", 2,
                 "brackenwold: cannot find --versoin: No such file or "
                 "directory\r\n"},
        RootCase{"MissingAbsolute", "/nonexistent-mail-store/mial", "", 2,
                 "brackenwold: cannot find /nonexistent-mail-store/mial: No "
                 "such file or directory\r\n"},
        RootCase{"BelowAFile", "m/e.tmp/x", "", 2,
                 "brackenwold: cannot find m/e.tmp/x: Not a directory\r\n"},
        // A missing root whose name qualifies is reported and its rename
        // fails.
        RootCase{"MissingQualified", "m/ne.tmp", "m/ne.tmp => m/n0.tmp\r\n", 2,
                 "brackenwold: cannot rename m/ne.tmp to m/n0.tmp: No such "
                 "file or directory\r\n"},
        // Below a file, the rename fails as the system fails it.
        RootCase{"QualifiedBelowAFile", "m/e.tmp/xe.tmp",
                 "m/e.tmp/xe.tmp => m/e.tmp/x0.tmp\r\n", 2,
                 "brackenwold: cannot rename m/e.tmp/xe.tmp to m/e.tmp/x0.tmp: "
                 "Not a directory\r\n"},
        RootCase{"DotSlash", "./m", "./m/e.tmp => ./m/0.tmp\r\n", 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(CliTest, VersionPrintsTheNameAndTheProjectsVersion) {
  const ProgramRun run = Run({"--version"});
  EXPECT_EQ(run.status, 0);
  // The macro must expand to a string literal, since adjacent literals are joined at compile time.
  EXPECT_EQ(run.output, "brackenwold " BRACKENWOLD_PROJECT_VERSION "\r\n");
  EXPECT_THAT(run.errors, IsEmpty());
}

// Two of the three arguments are empty, which leaves one root and lets the walk go ahead. If they
// counted, the output would be the usage text that the ThreeArguments case expects.
TEST_F(CliTest, EmptyArgumentsDoNotCount) {
  tree_.AddFile("m/e.tmp");
  const ProgramRun run = Run({"", tree_.Path("m"), ""});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Line("m/e.tmp", "m/0.tmp"));
}

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;  // With {} for the tree's folder.
  // Help requests print the options after the usage text.
  bool with_options;
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class CliUsageTest : public CliTest,
                     public testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsageTest, PrintsTheUsageAndTouchesNothing) {
  // This name qualifies, so a request wrongly taken for a walk would turn it into 0.tmp and the
  // snapshot at the end would differ.
  tree_.AddFile("m/e.tmp");
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string& argument : arguments) {
    // The tree's path is not known when the cases are built, so it is filled in here, and only
    // where the whole argument is "{}".
    if (argument == "{}") argument = tree_.Path("m");
  }
  const ProgramRun run = Run(arguments);
  EXPECT_EQ(run.status, 0);
  std::string expected(testing_support::kExpectedUsage);
  if (GetParam().with_options) expected += testing_support::kExpectedOptions;
  EXPECT_EQ(run.output, expected);
  EXPECT_THAT(run.errors, IsEmpty());
  EXPECT_THAT(tree_.Snapshot("m"),
              UnorderedElementsAre(Pair("e.tmp", "m/e.tmp")));
}

// The first five requests cannot be carried out as given and get the bare usage text; the last
// three ask for help and get the options too.
INSTANTIATE_TEST_SUITE_P(
    Requests, CliUsageTest,
    testing::Values(UsageCase{"TwoRoots", {"{}", "{}"}, false},
                    UsageCase{"ThreeArguments", {"{}", "{}", "{}"}, false},
                    UsageCase{"DryRunWithTwoRoots", {"-n", "{}", "{}"}, false},
                    UsageCase{"UndoWithoutJournal", {"--undo"}, false},
                    UsageCase{"VersionWithARoot", {"--version", "{}"}, false},
                    UsageCase{"LongHelp", {"--help"}, true},
                    UsageCase{"ShortHelp", {"-h"}, true},
                    UsageCase{"QuestionMark", {"/?"}, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(CliTest, NoArgumentAndNoMailServerEndsInTheReport) {
  // No automation registry, whatever the machine has registered.
  ProgramOptions options;
  options.environment = {"BRACKENWOLD_AUTOMATION_REGISTRY=" +
                         tree_.Path("no-registry")};
  const ProgramRun run = Run({}, options);
  // Status 1 belongs to runs that end in the failure report; 2 stands for paths that could not be
  // found, listed or renamed.
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output, IsEmpty());
  EXPECT_EQ(WithoutCodeAddress(run.errors),
            ExpectedFailureReport("EOleSysError",
                                  testing_support::kNoMailServerMessage));
}

// The cut turns 1-x.imap into 1.imap without using a digit, so 1e.imap still gets 0 and becomes
// 10.imap; both targets exist already. The second line shows that the walk goes on after a refused
// rename.
TEST_F(CliTest, NeverReplacesAnExistingFile) {
  tree_.AddFile("m/1e.imap");
  tree_.AddFile("m/1-x.imap");
  tree_.AddFile("m/10.imap");
  tree_.AddFile("m/1.imap");

  const ProgramRun run = Run({tree_.Path("m")});

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output,
            Line("m/1-x.imap", "m/1.imap") + Line("m/1e.imap", "m/10.imap"));
  EXPECT_EQ(run.errors, "brackenwold: cannot rename " +
                            tree_.Path("m/1-x.imap") + " to " +
                            tree_.Path("m/1.imap") +
                            ": File exists\r\n"
                            "brackenwold: cannot rename " +
                            tree_.Path("m/1e.imap") + " to " +
                            tree_.Path("m/10.imap") + ": File exists\r\n");
  // A plain rename would have replaced both targets without an error, so the contents are checked
  // as well as the names.
  EXPECT_THAT(tree_.Snapshot("m"),
              UnorderedElementsAre(
                  Pair("1e.imap", "m/1e.imap"), Pair("1-x.imap", "m/1-x.imap"),
                  Pair("10.imap", "m/10.imap"), Pair("1.imap", "m/1.imap")));
}

// The dot five bytes from the end and the hyphen make the cut apply, but the hyphen lies within
// the last five bytes, ".-tmp", so nothing is removed. The file must not be taken for an existing
// target in its own way, which would give status 2.
TEST_F(CliTest, UnchangedNameStillCountsAsARename) {
  tree_.AddFile("m/a.-tmp");
  const ProgramRun run = Run({tree_.Path("m")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Line("m/a.-tmp", "m/a.-tmp"));
}

TEST_F(CliTest, UnreadableDirectoryIsReportedAndSkipped) {
  tree_.AddFile("m/locked/e.tmp");
  tree_.AddFile("m/open/e.tmp");
  ASSERT_EQ(::chmod(tree_.Path("m/locked").c_str(), 0), 0);
  ProgramOptions options;
  // Root may list a folder whatever its mode, so without this the chmod above would not stop a run
  // started as root.
  options.without_permission_override = true;

  const ProgramRun run = Run({tree_.Path("m")}, options);

  EXPECT_EQ(run.status, 2);
  // Nothing in the locked folder was met, so the first digit is still free for m/open.
  EXPECT_EQ(run.output, Line("m/open/e.tmp", "m/open/0.tmp"));
  EXPECT_EQ(run.errors, "brackenwold: cannot list " + tree_.Path("m/locked") +
                            ": Permission denied\r\n");
}

// The link up leads back to m, which is still being walked, while b leads to a, which is finished
// by then; hence the two different messages. Neither counts as a failure, so the status stays 0.
TEST_F(CliTest, LinksAreFollowedButLoopsAreNotEntered) {
  tree_.AddFile("m/a/e.tmp");
  tree_.AddSymlink("m/a/up", "..");
  tree_.AddSymlink("m/b", "a");
  tree_.AddFile("m/target.txt");
  tree_.AddSymlink("m/link-e.imap", "target.txt");
  tree_.AddSymlink("m/dangling-1.imap", "nowhere");

  const ProgramRun run = Run({tree_.Path("m")});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Line("m/a/e.tmp", "m/a/0.tmp") +
                            Line("m/dangling-1.imap", "m/dangling.imap") +
                            Line("m/link-e.imap", "m/link.imap"));
  // The loop is met once; the link to the folder walked already is not
  // followed.
  EXPECT_EQ(run.errors,
            "brackenwold: not entering " + tree_.Path("m/a/up") +
                ": it is the same directory as " + tree_.Path("m") +
                "\r\nbrackenwold: not entering " + tree_.Path("m/b") +
                ": the directory it leads to was walked already\r\n");
  // Links are renamed themselves; their targets stay.
  EXPECT_THAT(
      tree_.Snapshot("m"),
      UnorderedElementsAre(Pair("a", "<dir>"), Pair("a/0.tmp", "m/a/e.tmp"),
                           Pair("a/up", "-> .."), Pair("b", "-> a"),
                           Pair("target.txt", "m/target.txt"),
                           Pair("link.imap", "-> target.txt"),
                           Pair("dangling.imap", "-> nowhere")));
}

// Standard output that cannot take the first line ends the run through the
// failure report, before any rename.
struct OutputFaultCase {
  const char* name;
  ProgramOptions options;
  // A view owns nothing, so the text behind it must outlive the test run.
  std::string_view message;
};

void PrintTo(const OutputFaultCase& c, std::ostream* out) { *out << c.name; }

// Opening /dev/full succeeds and each write to it fails for lack of space, so the fault comes with
// the first line and not at the start.
ProgramOptions OutputToFullDevice() {
  ProgramOptions options;
  options.output_file = "/dev/full";
  return options;
}

// Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. The case
// expects a report and status 1, so death by the signal would fail it.
ProgramOptions OutputToClosedPipe() {
  ProgramOptions options;
  options.output_to_closed_pipe = true;
  return options;
}

class CliOutputFaultTest : public CliTest,
                           public testing::WithParamInterface<OutputFaultCase> {
};

TEST_P(CliOutputFaultTest, EndsTheRunBeforeAnyRename) {
  tree_.AddFile("m/ae.tmp");
  tree_.AddFile("m/be.tmp");

  const ProgramRun run = Run({tree_.Path("m")}, GetParam().options);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutCodeAddress(run.errors),
            ExpectedFailureReport("EInOutError", GetParam().message));
  // Both names qualify, so they stay only if a line must reach the output before its rename is
  // tried. With lines held back in a buffer, the files would be renamed before the fault showed.
  EXPECT_THAT(tree_.Snapshot("m"),
              UnorderedElementsAre(Pair("ae.tmp", "m/ae.tmp"),
                                   Pair("be.tmp", "m/be.tmp")));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CliOutputFaultTest,
    testing::Values(OutputFaultCase{"FullDevice", OutputToFullDevice(),
                                    testing_support::kDiskFullMessage},
                    OutputFaultCase{"PipeWithoutReader", OutputToClosedPipe(),
                                    testing_support::kBrokenPipeMessage}),
    [](const auto& info) { return info.param.name; });

TEST_F(CliTest, OutputFileHoldsEveryLineOfTheRun) {
  for (int i = 0; i < 300; ++i) {
    // Each name has one e, so each file takes one digit. The new name keeps the file's number and
    // adds that digit, so no two of them can meet.
    tree_.AddFile("m/f" + std::to_string(i) + "e.tmp");
  }
  ProgramOptions options;
  // Lies beside m and not in it, so the walk does not come upon the file it is writing to.
  options.output_file = tree_.Path("out.txt");
  const ProgramRun run = Run({tree_.Path("m")}, options);
  EXPECT_EQ(run.status, 0);
  const std::string out = tree_.Snapshot().at("out.txt");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 300);
  // "f9e.tmp" sorts last, and the counter has gone round thirty times.
  EXPECT_TRUE(out.ends_with("/m/f9e.tmp => " + tree_.Path("m/f99.tmp\r\n")))
      << out.substr(out.size() - 200);
}

}  // namespace
}  // namespace brackenwold
