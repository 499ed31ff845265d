#include "walk/walker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

#include "support/fake_file_system.h"

namespace brackenwold::walk {
namespace {

using platform::ListedType;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::FakeFileSystem;
using testing_support::RecordingStream;

class WalkerTest : public testing::Test {
 protected:
  // Adds each of `paths` in turn: a folder where it ends in '/', a file
  // otherwise.
  void AddTree(std::initializer_list<std::string_view> paths) {
    for (std::string_view path : paths) {
      if (path.ends_with('/')) {
        path.remove_suffix(1);
        file_system_.AddDirectory(std::string(path));
      } else {
        file_system_.AddFile(std::string(path));
      }
    }
  }

  // Builds the walker at the time of the call, so lead_bytes_ and every failure must be set before
  // it. The digit is the first one handed out; a test that expects names starting at 0 relies on
  // the default.
  WalkResult Walk(const std::string& root, char digit = '0') {
    Walker walker(file_system_, report_, problem_lines_, lead_bytes_);
    return walker.ProcessPath(root, root, digit);
  }

  // The events of the log that start with `prefix`, in order.
  std::vector<std::string> Events(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const std::string& event : log_) {
      // The match is plain text from the start of the event, so "open r/?" looks for a real
      // question mark in the name, and "list" gathers the listings of all folders.
      if (event.starts_with(prefix)) matching.push_back(event);
    }
    return matching;
  }

  std::vector<std::string> log_;
  FakeFileSystem file_system_{&log_};
  RecordingStream report_{"out", &log_};
  RecordingStream problems_{"err", &log_};
  ProblemLines problem_lines_{problems_};
  text::LeadBytes lead_bytes_;
};

// The walk over each of a table of cases, each case named by its `name`.
template <typename Case>
class WalkerCaseTest : public WalkerTest,
                       public testing::WithParamInterface<Case> {};

template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

TEST_F(WalkerTest, WalksSubdirectoriesInOrderBeforeTheDirectorysFiles) {
  AddTree({"r/", "r/b/", "r/b/e.tmp", "r/a/", "r/a/deep/", "r/a/deep/e.imap",
           "r/a/e.tmp", "r/A.tmp", "r/e.tmp"});

  const WalkResult result = Walk("r");

  EXPECT_TRUE(result.output.ok());
  EXPECT_FALSE(result.had_problems);
  // The counter runs through the files in walk order.
  EXPECT_EQ(report_.flushed(),
            "r/a/deep/e.imap => r/a/deep/0.imap\r\n"
            "r/a/e.tmp => r/a/1.tmp\r\n"
            "r/b/e.tmp => r/b/2.tmp\r\n"
            "r/e.tmp => r/3.tmp\r\n");
  EXPECT_TRUE(file_system_.Exists("r/a/deep/0.imap"));
  EXPECT_TRUE(file_system_.Exists("r/3.tmp"));
  EXPECT_TRUE(file_system_.Exists("r/A.tmp"));
  EXPECT_THAT(problems_.flushed(), IsEmpty());
}

TEST_F(WalkerTest, WritesEachLineOutBeforeItsRename) {
  AddTree({"r/", "r/a-1.imap", "r/be.tmp"});

  Walk("r");

  std::vector<std::string> events;
  for (const std::string& event : log_) {
    if (event.starts_with("out") || event.starts_with("rename")) {
      events.push_back(event);
    }
  }
  EXPECT_THAT(events, ElementsAre("out r/a-1.imap => r/a.imap\r\n",
                                  "rename r/a-1.imap -> r/a.imap",
                                  "out r/be.tmp => r/b0.tmp\r\n",
                                  "rename r/be.tmp -> r/b0.tmp"));
}

TEST_F(WalkerTest, StartsFromTheGivenDigit) {
  AddTree({"r/", "r/Ee.tmp"});
  Walk("r", '9');
  EXPECT_EQ(report_.flushed(), "r/Ee.tmp => r/09.tmp\r\n");
}

// On Linux a folder's name may end in a byte that leads a double-byte
// character of the locale's encoding; read by characters, that character
// takes the separator after it, and the name of a file below runs into the
// folder's. Its rename would change the folder's e, so it is left alone
// with a problem line, while a name of whole characters is renamed.
TEST_F(WalkerTest, LeavesFilesBelowAFolderEndingInALeadByte) {
  lead_bytes_ = text::LeadBytes({{0x81, 0x9F}});
  AddTree({"r/", "r/e\x81/", "r/e\x81/x.tmp"});
  file_system_.AddFile(
      "r/\x83"
      "ee.tmp");

  const WalkResult result = Walk("r");

  EXPECT_EQ(report_.flushed(),
            "r/\x83"
            "ee.tmp => r/\x83"
            "e0.tmp\r\n");
  EXPECT_EQ(problems_.flushed(),
            "brackenwold: cannot rename r/e\x81/x.tmp: the name of its folder "
            "ends in the first byte of a double-byte character, which takes "
            "the separator after it\r\n");
  EXPECT_TRUE(result.had_problems);
  EXPECT_TRUE(file_system_.Exists("r/e\x81/x.tmp"));
}

// One root path handed straight to the walker, with the full text expected on each stream. The
// tree is the same for all cases.
struct RootCase {
  // Becomes the end of the test's name, so it must be unique in the suite and hold only letters
  // and digits.
  const char* name;
  const char* root;
  const char* expected_report;
  const char* expected_problems;
};

using WalkerRootTest = WalkerCaseTest<RootCase>;

TEST_P(WalkerRootTest, HandlesRootsThatAreNotDirectories) {
  AddTree({"m/", "m/e.tmp", "m/plain"});
  file_system_.AddLink("m/dangling", "m/nowhere");
  const WalkResult result = Walk(GetParam().root);
  EXPECT_EQ(report_.flushed(), GetParam().expected_report);
  EXPECT_EQ(problems_.flushed(), GetParam().expected_problems);
  EXPECT_EQ(result.had_problems, *GetParam().expected_problems != '\0');
  EXPECT_TRUE(result.output.ok());
}

INSTANTIATE_TEST_SUITE_P(
    Roots, WalkerRootTest,
    testing::Values(
        RootCase{"File", "m/e.tmp", "m/e.tmp => m/0.tmp\r\n", ""},
        RootCase{"FileThatKeepsItsName", "m/plain", "", ""},
        RootCase{"Empty", "", "", ""},
        // A mistyped root would otherwise end a run that did nothing
        // without a word.
        RootCase{"MissingUnqualified", "m/gone", "",
                 "brackenwold: cannot find m/gone: No such file or "
                 "directory\r\n"},
        RootCase{"BelowAMissingFolder", "gone/m", "",
                 "brackenwold: cannot find gone/m: No such file or "
                 "directory\r\n"},
        RootCase{"BrokenLink", "m/dangling", "",
                 "brackenwold: cannot find m/dangling: No such file or "
                 "directory\r\n"},
        // A missing root whose name qualifies has its line, then its
        // failed rename.
        RootCase{"MissingQualified", "m/lost-e.imap",
                 "m/lost-e.imap => m/lost.imap\r\n",
                 "brackenwold: cannot rename m/lost-e.imap to m/lost.imap: "
                 "No such file or directory\r\n"}),
    CaseName<RootCase>);

// Below the root a folder gone since its listing is no mistyped root: it
// is left to its rename, which a name that keeps its spelling never makes.
TEST_F(WalkerTest, FolderGoneBelowTheRootIsNotReportedMissing) {
  file_system_.AddDirectory("r");
  // A link to nowhere that the listing calls a directory stands for a folder removed between
  // listing and opening.
  file_system_.AddLink("r/gone", "r/nowhere");
  file_system_.ListAs("r/gone", ListedType::kDirectory);

  const WalkResult result = Walk("r");

  // Proves that the walker did try to enter the folder, so the silence checked next is not just a
  // skipped entry.
  EXPECT_THAT(Events("open r/gone"), ElementsAre("open r/gone"));
  EXPECT_THAT(problems_.flushed(), IsEmpty());
  EXPECT_FALSE(result.had_problems);
}

TEST_F(WalkerTest, RenamesAFileRootByItsWholePath) {
  AddTree({"m/", "m/e.tmp"});
  Walk("m/e.tmp");
  EXPECT_THAT(Events("rename"), ElementsAre("rename m/e.tmp -> m/0.tmp"));
  EXPECT_TRUE(file_system_.Exists("m/0.tmp"));
}

TEST_F(WalkerTest, FailedRenameIsReportedAndTheWalkGoesOn) {
  AddTree({"r/", "r/1e.imap", "r/10.imap", "r/xe.tmp"});

  const WalkResult result = Walk("r");

  EXPECT_TRUE(result.had_problems);
  EXPECT_TRUE(result.output.ok());
  // The line stays as it is; the failure has its own line on the error
  // stream, and the digit stays consumed.
  EXPECT_EQ(report_.flushed(),
            "r/1e.imap => r/10.imap\r\n"
            "r/xe.tmp => r/x1.tmp\r\n");
  EXPECT_EQ(problems_.flushed(),
            "brackenwold: cannot rename r/1e.imap to r/10.imap: File "
            "exists\r\n");
  EXPECT_TRUE(file_system_.Exists("r/1e.imap"));
  EXPECT_TRUE(file_system_.Exists("r/10.imap"));
  EXPECT_TRUE(file_system_.Exists("r/x1.tmp"));
}

TEST_F(WalkerTest, UnreadableDirectoriesAreReportedAndSkipped) {
  AddTree({"r/", "r/locked/", "r/locked/e.tmp", "r/broken/", "r/broken/e.tmp",
           "r/e.tmp"});
  file_system_.FailOpen("r/locked");
  file_system_.FailListing("r/broken");

  const WalkResult result = Walk("r");

  EXPECT_TRUE(result.had_problems);
  EXPECT_EQ(problems_.flushed(),
            "brackenwold: cannot list r/broken: Input/output error\r\n"
            "brackenwold: cannot list r/locked: Permission denied\r\n");
  EXPECT_EQ(report_.flushed(), "r/e.tmp => r/0.tmp\r\n");
}

TEST_F(WalkerTest, UnreadableRootIsReported) {
  file_system_.AddDirectory("r");
  // A root that exists but cannot be read is reported as not listable, unlike a missing root,
  // which is reported as not found.
  file_system_.FailListing("r");
  const WalkResult result = Walk("r");
  EXPECT_TRUE(result.had_problems);
  EXPECT_EQ(problems_.flushed(),
            "brackenwold: cannot list r: Input/output error\r\n");
}

TEST_F(WalkerTest, UnreachableEntriesAreReportedWithoutTouchingThem) {
  AddTree({"r/", "r/?d/", "r/?d/e.tmp", "r/?e.tmp", "r/?.txt", "r/be.tmp"});
  file_system_.ListAs("r/?d", ListedType::kUnreachableDirectory);
  file_system_.ListAs("r/?e.tmp", ListedType::kUnreachableFile);
  file_system_.ListAs("r/?.txt", ListedType::kUnreachableFile);

  const WalkResult result = Walk("r");

  EXPECT_TRUE(result.had_problems);
  const std::string reason =
      ": its name cannot be spelled exactly in the system code page\r\n";
  EXPECT_EQ(problems_.flushed(),
            "brackenwold: cannot list r/?d" + reason +
                "brackenwold: cannot rename r/?.txt" + reason +
                "brackenwold: cannot rename r/?e.tmp" + reason);
  // The unreachable file listed first takes no digit.
  EXPECT_EQ(report_.flushed(), "r/be.tmp => r/b0.tmp\r\n");
  // None of them is opened, tested or renamed.
  EXPECT_THAT(Events("open r/?"), IsEmpty());
  EXPECT_THAT(Events("test r/?"), IsEmpty());
  EXPECT_THAT(Events("rename r/?"), IsEmpty());
}

TEST_F(WalkerTest, LinkBackToAnAncestorIsNotedAndNotEntered) {
  AddTree({"r/", "r/a/"});
  file_system_.AddLink("r/a/up", "r");
  file_system_.AddLink("r/a/self", "r/a");
  file_system_.AddFile("r/a/e.tmp");

  const WalkResult result = Walk("r");

  // A loop is not a failure of the run.
  EXPECT_FALSE(result.had_problems);
  EXPECT_EQ(problems_.flushed(),
            "brackenwold: not entering r/a/self: it is the same directory "
            "as r/a\r\n"
            "brackenwold: not entering r/a/up: it is the same directory as "
            "r\r\n");
  EXPECT_EQ(report_.flushed(), "r/a/e.tmp => r/a/0.tmp\r\n");
}

TEST_F(WalkerTest, DirectoriesWithoutIdentityAreNeverTakenForEachOther) {
  AddTree({"r/", "r/a/", "r/a/e.tmp"});
  file_system_.WithoutIdentity("r");
  file_system_.WithoutIdentity("r/a");

  const WalkResult result = Walk("r");

  EXPECT_FALSE(result.had_problems);
  EXPECT_THAT(problems_.flushed(), IsEmpty());
  EXPECT_EQ(report_.flushed(), "r/a/e.tmp => r/a/0.tmp\r\n");
}

// One folder reachable by two names, where the link's name decides which is met first: r/u sorts
// after r/t, and r/l before it.
struct TwoRoutesCase {
  const char* name;
  // The link to r/t and the real r/t as the walk meets them.
  const char* link;
  // The whole log event, such as "list r/t", not just the path.
  const char* first_listed;
  // The wording depends on which name comes second: a link is said to lead to a walked directory,
  // a real folder to be one.
  const char* note;
  const char* report;
};

using WalkerRouteTest = WalkerCaseTest<TwoRoutesCase>;

// A folder the walk entered is not entered again, however it is reached:
// a second walk would find its renamed files again, or retry the renames
// that failed the first time with other digits.
TEST_P(WalkerRouteTest, FolderReachedAgainByAnyRouteIsNotedAndNotEntered) {
  const TwoRoutesCase& route = GetParam();
  AddTree({"r/", "r/t/", "r/t/e.tmp"});
  file_system_.AddLink(route.link, "r/t");

  const WalkResult result = Walk("r");

  EXPECT_FALSE(result.had_problems);
  EXPECT_EQ(problems_.flushed(), route.note);
  EXPECT_EQ(report_.flushed(), route.report);
  EXPECT_THAT(Events("list"), ElementsAre("list r", route.first_listed));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, WalkerRouteTest,
    testing::Values(
        TwoRoutesCase{"RealChildFirst", "r/u", "list r/t",
                      "brackenwold: not entering r/u: the directory it leads "
                      "to was walked already\r\n",
                      "r/t/e.tmp => r/t/0.tmp\r\n"},
        TwoRoutesCase{"LinkFirst", "r/l", "list r/l",
                      "brackenwold: not entering r/t: the same directory was "
                      "walked already\r\n",
                      "r/l/e.tmp => r/l/0.tmp\r\n"}),
    CaseName<TwoRoutesCase>);

// Links that lead to one folder from many places would multiply the walk
// below it; each folder is entered once.
TEST_F(WalkerTest, FolderReachedThroughLinksAgainIsNotedAndNotEntered) {
  AddTree({"r/", "r/t/", "r/t/e.tmp"});
  file_system_.AddLink("r/l1", "r/t");
  file_system_.AddLink("r/l2", "r/t");

  const WalkResult result = Walk("r");

  EXPECT_FALSE(result.had_problems);
  EXPECT_EQ(problems_.flushed(),
            "brackenwold: not entering r/l2: the directory it leads to was "
            "walked already\r\n"
            "brackenwold: not entering r/t: the same directory was walked "
            "already\r\n");
  EXPECT_THAT(Events("list"), ElementsAre("list r", "list r/l1"));
  EXPECT_EQ(report_.flushed(), "r/l1/e.tmp => r/l1/0.tmp\r\n");
}

// A folder that could not be listed was not walked: reached again another
// way it is tried again, and not passed over as walked already.
TEST_F(WalkerTest, FolderThatCouldNotBeListedIsTriedAgainByAnotherRoute) {
  AddTree({"r/", "r/t/", "r/t/e.tmp"});
  file_system_.AddLink("r/l", "r/t");
  file_system_.FailListing("r/t");

  const WalkResult result = Walk("r");

  EXPECT_TRUE(result.had_problems);
  EXPECT_EQ(problems_.flushed(),
            "brackenwold: cannot list r/l: Input/output error\r\n"
            "brackenwold: cannot list r/t: Input/output error\r\n");
  EXPECT_THAT(report_.flushed(), IsEmpty());
}

// A link the platform refuses to follow is an entry like a file: it may be
// renamed itself, and nothing it leads to is touched.
TEST_F(WalkerTest, UntrustedLinkIsNotedAndTreatedAsAFile) {
  AddTree({"r/", "secret/", "secret/e.tmp"});
  file_system_.AddLink("r/in-e.imap", "secret");
  file_system_.DistrustLink("r/in-e.imap");

  const WalkResult result = Walk("r");

  EXPECT_FALSE(result.had_problems);
  EXPECT_EQ(problems_.flushed(),
            "brackenwold: not following r/in-e.imap: the link belongs to "
            "another user\r\n");
  EXPECT_EQ(report_.flushed(), "r/in-e.imap => r/in.imap\r\n");
  EXPECT_TRUE(file_system_.Exists("r/in.imap"));
  EXPECT_TRUE(file_system_.Exists("secret/e.tmp"));
}

TEST_F(WalkerTest, FailedReportLineStopsTheWalkBeforeItsRename) {
  AddTree({"r/", "r/ae.tmp", "r/be.tmp", "r/ce.tmp"});
  report_.FailAfterFlushes(
      1, {platform::ErrorKind::kDiskFull, 28, "No space left on device"});

  const WalkResult result = Walk("r");

  ASSERT_FALSE(result.output.ok());
  EXPECT_EQ(result.output.error().code, 28);
  EXPECT_EQ(report_.flushed(), "r/ae.tmp => r/a0.tmp\r\n");
  EXPECT_THAT(Events("rename"), ElementsAre("rename r/ae.tmp -> r/a0.tmp"));
  EXPECT_TRUE(file_system_.Exists("r/be.tmp"));
  EXPECT_TRUE(file_system_.Exists("r/ce.tmp"));
}

TEST_F(WalkerTest, FailedReportLineDeepInsideStopsEveryLevel) {
  AddTree({"r/", "r/a/", "r/a/b/", "r/a/b/e.tmp", "r/a/e.tmp", "r/e.tmp"});
  report_.FailAfterFlushes(0, {platform::ErrorKind::kOther, 32, "Broken pipe"});

  const WalkResult result = Walk("r");

  ASSERT_FALSE(result.output.ok());
  EXPECT_THAT(Events("rename"), IsEmpty());
  EXPECT_THAT(Events("list"), ElementsAre("list r", "list r/a", "list r/a/b"));
}

// A walk that holds its lines, by default over a tree where a rename
// fails between two that are made.
class HeldLinesWalkTest : public WalkerTest {
 protected:
  WalkResult WalkHoldingLines(std::initializer_list<std::string_view> tree = {
                                  "r/", "r/1e.imap", "r/10.imap", "r/xe.tmp",
                                  "r/ye.tmp"}) {
    AddTree(tree);
    Walker walker(file_system_, report_, problem_lines_, lead_bytes_);
    walker.HoldReportLines();
    return walker.ProcessPath("r", "r", '0');
  }

  std::vector<std::string> StreamsAndRenames() const {
    std::vector<std::string> events;
    for (const std::string& event : log_) {
      if (event.starts_with("out") || event.starts_with("err") ||
          event.starts_with("rename")) {
        events.push_back(event);
      }
    }
    return events;
  }
};

TEST_F(HeldLinesWalkTest, HandsOutItsLinesOnlyBeforeAProblemLine) {
  const WalkResult result = WalkHoldingLines();

  EXPECT_TRUE(result.output.ok());
  EXPECT_THAT(
      StreamsAndRenames(),
      ElementsAre(
          "rename r/1e.imap -> r/10.imap", "out r/1e.imap => r/10.imap\r\n",
          "err brackenwold: cannot rename r/1e.imap to r/10.imap: "
          "File exists\r\n",
          "rename r/xe.tmp -> r/x1.tmp", "rename r/ye.tmp -> r/y2.tmp"));
}

TEST_F(HeldLinesWalkTest, StopsAtTheNextLineWhereTheLinesHeldCannotGoOut) {
  report_.FailAfterFlushes(0, {platform::ErrorKind::kOther, 32, "Broken pipe"});

  const WalkResult result = WalkHoldingLines();

  ASSERT_FALSE(result.output.ok());
  EXPECT_EQ(result.output.error().code, 32);
  EXPECT_THAT(Events("rename"), ElementsAre("rename r/1e.imap -> r/10.imap"));
  EXPECT_TRUE(file_system_.Exists("r/xe.tmp"));
}

TEST_F(HeldLinesWalkTest, SaysAtItsEndThatTheLinesHeldCouldNotGoOut) {
  report_.FailAfterFlushes(0, {platform::ErrorKind::kOther, 32, "Broken pipe"});

  // The last entry's rename fails: no report line comes after its problem
  // line.
  const WalkResult result = WalkHoldingLines({"r/", "r/a0.tmp", "r/ae.tmp"});

  ASSERT_FALSE(result.output.ok());
  EXPECT_EQ(result.output.error().code, 32);
  EXPECT_EQ(result.counts.problems, 1u);
}

TEST_F(WalkerTest, PlainFilesAreExaminedAgainOnlyWhenTheirNameChanges) {
  AddTree({"r/", "r/keep.txt", "r/plain.imap", "r/e.tmp"});

  Walk("r");

  EXPECT_THAT(Events("test"), ElementsAre("test r/e.tmp"));
}

TEST_F(WalkerTest, FileThatBecameADirectoryIsWalkedInstead) {
  AddTree({"r/", "r/new-e.imap/", "r/new-e.imap/e.tmp"});
  file_system_.ListAs("r/new-e.imap", ListedType::kFile);

  Walk("r");

  EXPECT_EQ(report_.flushed(), "r/new-e.imap/e.tmp => r/new-e.imap/0.tmp\r\n");
}

TEST_F(WalkerTest, DirectoryThatBecameAFileIsRewritten) {
  AddTree({"r/", "r/was-dir.imap"});
  file_system_.ListAs("r/was-dir.imap", ListedType::kDirectory);

  Walk("r");

  EXPECT_EQ(report_.flushed(), "r/was-dir.imap => r/was.imap\r\n");
}

TEST_F(WalkerTest, UnsettledEntriesGetTheDirectoryTest) {
  AddTree({"r/", "r/dst-e.imap"});
  file_system_.AddLink("r/lnk-e.imap", "r/dst-e.imap");
  file_system_.AddLink("r/dangling.tmp", "r/nowhere");

  Walk("r");

  // Links are tested whatever their names; the plain file only because
  // its name changes.
  EXPECT_THAT(Events("test"),
              ElementsAre("test r/dangling.tmp", "test r/dst-e.imap",
                          "test r/lnk-e.imap"));
  EXPECT_EQ(report_.flushed(),
            "r/dst-e.imap => r/dst.imap\r\n"
            "r/lnk-e.imap => r/lnk.imap\r\n");
}

}  // namespace
}  // namespace brackenwold::walk
