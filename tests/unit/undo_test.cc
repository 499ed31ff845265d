#include "app/undo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>

#include "app/journal_file.h"
#include "support/fake_file_system.h"
#include "walk/walker.h"

namespace brackenwold::app {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::StartsWith;
using testing_support::FakeFileSystem;
using testing_support::RecordingStream;

// The byte that starts a double-byte character in these tests.
const text::LeadBytes kLeadBytes({{0x81, 0x81}});
// Every reading of a capture stays, as where its text alone decides.
const EntryIsThere kAllThere = [](std::string_view) {
  return EntryState::kThere;
};

// One captured line and the step it must give. The folders run from the top down, and a root such
// as "/" or "//host/share" is a single entry; the list is empty where the path names no folder.
struct FolderCase {
  const char* name;
  const char* line;
  std::vector<std::string> folders;
  const char* old_name;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as the struct. Without it a failure would print the raw bytes of the case.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class CapturedFolderTest : public testing::TestWithParam<FolderCase> {};

// Each folder is opened by its own name inside the one above it, from the
// top, never by a path looked up as a whole.
TEST_P(CapturedFolderTest, OpensEachFolderByName) {
  const UndoPlan plan =
      PlanUndo(GetParam().line, "journal", '/', kLeadBytes, kAllThere);
  ASSERT_THAT(plan.problems, IsEmpty());
  ASSERT_EQ(plan.steps.size(), 1u);
  EXPECT_THAT(plan.steps[0].folders, ElementsAreArray(GetParam().folders));
  EXPECT_EQ(plan.steps[0].old_name, GetParam().old_name);
}

// The rows differ mostly in where the root ends. In "//?/UNC/host/share/m/e.tmp" everything up to
// "share" is the root and is kept as one entry, so "m" is the first folder opened by name. "m//d"
// gives no empty name between its two separators.
INSTANTIATE_TEST_SUITE_P(
    Paths, CapturedFolderTest,
    testing::Values(
        FolderCase{
            "Relative", "m/d/ae.tmp => m/d/a0.tmp\r\n", {"m", "d"}, "ae.tmp"},
        FolderCase{"InTheWorkingFolder", "e.tmp => 0.tmp\r\n", {}, "e.tmp"},
        FolderCase{"Absolute",
                   "/srv/m/e.tmp => /srv/m/0.tmp\r\n",
                   {"/", "srv", "m"},
                   "e.tmp"},
        FolderCase{"Share",
                   "//host/share/m/e.tmp => //host/share/m/0.tmp\r\n",
                   {"//host/share", "m"},
                   "e.tmp"},
        FolderCase{"VerbatimDrive",
                   "//?/C:/m/e.tmp => //?/C:/m/0.tmp\r\n",
                   {"//?/C:", "m"},
                   "e.tmp"},
        FolderCase{"VerbatimShare",
                   "//?/UNC/host/share/m/e.tmp => //?/UNC/host/share/m/"
                   "0.tmp\r\n",
                   {"//?/UNC/host/share", "m"},
                   "e.tmp"},
        FolderCase{"DoubledSeparator",
                   "m//d/e.tmp => m//d/0.tmp\r\n",
                   {"m", "d"},
                   "e.tmp"},
        // The separator's byte as the second of a pair divides nothing.
        FolderCase{"DoubleByteCharacter",
                   "m/a\x81/d/e.tmp => m/a\x81/d/0.tmp\r\n",
                   {"m", "a\x81/d"},
                   "e.tmp"}),
    [](const auto& info) { return std::string(info.param.name); });

// Code page 932, where テ is 0x83 0x65 (its second byte an "e") and 表 is
// 0x95 0x5C (its second byte a backslash). A capture is read by the same
// characters as the run that wrote it.
struct DoubleByteCaptureCase {
  const char* name;
  const char* line;
  // Empty where the line is refused.
  const char* old_name;
};

void PrintTo(const DoubleByteCaptureCase& c, std::ostream* out) {
  *out << c.name;
}

class DoubleByteCaptureTest
    : public testing::TestWithParam<DoubleByteCaptureCase> {};

TEST_P(DoubleByteCaptureTest, ReadsPathsByCharacters) {
  const text::LeadBytes code_page_932({{0x81, 0x9F}, {0xE0, 0xFC}});
  const UndoPlan plan =
      PlanUndo(GetParam().line, "j", '\\', code_page_932, kAllThere);
  if (*GetParam().old_name != '\0') {
    EXPECT_THAT(plan.problems, IsEmpty());
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_THAT(plan.steps[0].folders, ElementsAre("j"));
    EXPECT_EQ(plan.steps[0].old_name, GetParam().old_name);
  } else {
    EXPECT_THAT(plan.problems,
                ElementsAre("refusing j line 1: no \" => \" in it splits it "
                            "into a path and the name the repair makes of "
                            "it"));
    EXPECT_TRUE(plan.refused_whole);
  }
}

// The literals are broken after "\x65" and "\x83" because a hex escape takes every hex digit that
// follows, so "\x65e" would be read as one escape. In the first row the bytes 83 65 65 become 83
// 65 30: only the free-standing "e" changes. In the last row they become 83 31 30, which changes
// the trail byte too, so the line is refused.
INSTANTIATE_TEST_SUITE_P(
    CodePage932, DoubleByteCaptureTest,
    testing::Values(DoubleByteCaptureCase{"TrailByteE",
                                          "j\\\x83\x65"
                                          "e.tmp => j\\\x83\x65"
                                          "0.tmp\r\n",
                                          "\x83\x65"
                                          "e.tmp"},
                    DoubleByteCaptureCase{
                        "TrailByteBackslash",
                        "j\\\x95\\e.tmp => j\\\x95\\0.tmp\r\n", "\x95\\e.tmp"},
                    // What reading byte by byte made of テe.tmp: the trail
                    // byte became a digit.
                    DoubleByteCaptureCase{"TrailByteRewritten",
                                          "j\\\x83\x65"
                                          "e.tmp => j\\\x83"
                                          "10.tmp\r\n",
                                          ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A store walked with a journal: one rename in a folder below the root,
// one that fails on a taken name, and two in the root itself.
class JournalUndoTest : public testing::Test {
 protected:
  // The digit goes up with each rename tried, and the folder d comes before the files of the root.
  // So rename 1 is m/d/ce to c0, 2 is m/ae to a1, 3 is m/be to b2, and 4 is m/e to 3. The file
  // b2.tmp is there to make rename 3 fail, and the digit 2 is still used up. Adding a file or
  // changing a name here shifts the numbers the tests expect.
  JournalUndoTest() {
    file_system_.AddDirectory("m");
    file_system_.AddDirectory("m/d");
    file_system_.AddFile("m/d/ce.tmp");
    file_system_.AddFile("m/ae.tmp");
    file_system_.AddFile("m/b2.tmp");
    file_system_.AddFile("m/be.tmp");
    file_system_.AddFile("m/e.tmp");
  }

  void Walk() {
    walk::Walker walker(file_system_, output_, problems_, kLeadBytes);
    JournalWriter writer(journal_);
    ASSERT_TRUE(writer.Begin({"m", "m", "m"}, {std::nullopt, "C"}).ok());
    walker.RecordRenamesIn(&writer);
    const walk::WalkResult result = walker.ProcessPath("m", "m", '0');
    ASSERT_TRUE(result.output.ok());
    ASSERT_TRUE(result.journal.ok());
    // As the run does once its walk returns.
    ASSERT_TRUE(writer.WriteHeld().ok());
  }

  UndoResult Undo(std::string_view journal) {
    const UndoPlan plan =
        PlanUndo(journal, "journal", '/', kLeadBytes, kAllThere);
    EXPECT_THAT(plan.problems, IsEmpty());
    log_.clear();
    return ReverseRenames(plan.steps, file_system_, undo_output_,
                          undo_problems_);
  }

  // A new file takes `path`, as a new delivery would; the old one moves
  // away.
  void Replace(const std::string& path) {
    std::unique_ptr<platform::Directory> m =
        std::move(file_system_.WorkingDirectory().OpenDirectory("m").value());
    // substr(2) cuts off "m/", so `path` must name a file directly in m: "m/a1.tmp" becomes
    // "a1.tmp". The old file is moved and not overwritten, which leaves its name free for a file
    // with another identity.
    ASSERT_TRUE(m->Rename(path.substr(2), "moved").ok());
    file_system_.AddFile(path);
  }

  // Keeps the order of the log, whatever the order of the kinds. An event is added once for each
  // kind it starts with, so kinds that begin alike, such as "undo" and "undo err", would list it
  // twice.
  std::vector<std::string> Events(std::initializer_list<std::string> kinds) {
    std::vector<std::string> events;
    for (const std::string& event : log_) {
      for (const std::string& kind : kinds) {
        if (event.starts_with(kind)) events.push_back(event);
      }
    }
    return events;
  }

  // Declared first because the members below take its address. Members are built in this order and
  // destroyed in reverse, so the log outlives those that write to it. For the same reason the
  // error streams stand before the problem lines built on them.
  std::vector<std::string> log_;
  FakeFileSystem file_system_{&log_};
  RecordingStream output_{"out", &log_};
  RecordingStream undo_output_{"undo", &log_};
  RecordingStream errors_{"err", &log_};
  RecordingStream undo_errors_{"undo err", &log_};
  walk::ProblemLines problems_{errors_};
  walk::ProblemLines undo_problems_{undo_errors_};
  RecordingStream journal_{"journal", &log_};
};

// The record of a rename reaches the system before its report line, and
// its outcome in the same write as the next rename's record, before that
// rename's report line.
TEST_F(JournalUndoTest, RecordsEachRenameAroundIt) {
  Walk();
  const std::vector<std::string> events =
      Events({"identify", "journal", "out", "rename"});
  ASSERT_GE(events.size(), 9u);
  EXPECT_THAT(events[0], StartsWith("journal brackenwold journal 2\n"));
  EXPECT_EQ(events[1], "identify m/d/ce.tmp");
  const std::string record = "journal rename 1 /d ce.tmp c0.tmp ";
  EXPECT_THAT(events[2], StartsWith(record + "1:"));
  EXPECT_EQ(events[3], "out m/d/ce.tmp => m/d/c0.tmp\r\n");
  EXPECT_EQ(events[4], "rename m/d/ce.tmp -> m/d/c0.tmp");
  // What the file is under its new name, read after the rename.
  EXPECT_EQ(events[5], "identify m/d/c0.tmp");
  // The same identity: the fake's renames keep it, as most file systems'.
  const std::string identity = events[2].substr(
      record.size(), events[2].find(' ', record.size()) - record.size());
  EXPECT_EQ(events[6], "identify m/ae.tmp");
  EXPECT_THAT(events[7], StartsWith("journal done 1 " + identity +
                                    " - -\nrename 2 / ae.tmp a1.tmp "));
  EXPECT_EQ(events[8], "out m/ae.tmp => m/a1.tmp\r\n");
  EXPECT_THAT(journal_.flushed(),
              testing::HasSubstr("failed 3 File%20exists\n"));
}

// `journal` as a run of the first form would have written it, without
// birth times and without what the file was just after its rename.
std::string InTheFirstForm(const std::string& journal) {
  std::string first;
  std::istringstream lines(journal);
  for (std::string line; std::getline(lines, line);) {
    if (line == kJournalFormatLine) line = kFirstJournalFormatLine;
    if (line.starts_with("cwd ") || line.starts_with("collation ") ||
        line.starts_with("end ")) {
      continue;
    }
    if (line.starts_with("rename ")) line.erase(line.rfind(' '));
    if (line.starts_with("done ")) line.erase(line.find(' ', 5));
    first += line + "\n";
  }
  return first;
}

// A journal in one of the forms the program has written.
struct JournalForm {
  const char* name;
  std::string (*of)(const std::string& written);
};

void PrintTo(const JournalForm& form, std::ostream* out) { *out << form.name; }

class JournalFormUndoTest : public JournalUndoTest,
                            public testing::WithParamInterface<JournalForm> {};

TEST_P(JournalFormUndoTest, ReversesOnlyTheRenamedFilesThemselves) {
  Walk();
  Replace("m/a1.tmp");

  const UndoResult result = Undo(GetParam().of(journal_.flushed()));
  EXPECT_TRUE(result.output.ok());
  EXPECT_TRUE(result.had_problems);
  EXPECT_EQ(undo_output_.flushed(),
            "m/3.tmp => m/e.tmp\r\n"
            "m/d/c0.tmp => m/d/ce.tmp\r\n");
  EXPECT_EQ(undo_errors_.flushed(),
            "brackenwold: not renaming m/b2.tmp to m/be.tmp: the run's rename "
            "failed: File exists\r\n"
            "brackenwold: not renaming m/a1.tmp to m/ae.tmp: m/a1.tmp is not "
            "the file the run renamed\r\n");
  EXPECT_TRUE(file_system_.Exists("m/e.tmp"));
  EXPECT_TRUE(file_system_.Exists("m/d/ce.tmp"));
  EXPECT_TRUE(file_system_.Exists("m/b2.tmp"));
  EXPECT_TRUE(file_system_.Exists("m/be.tmp"));
  EXPECT_TRUE(file_system_.Exists("m/a1.tmp"));
  EXPECT_FALSE(file_system_.Exists("m/ae.tmp"));
  // The root and its folder are each opened once, by name, from the top.
  EXPECT_THAT(Events({"open"}), ElementsAre("open m", "open m/d"));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, JournalFormUndoTest,
    testing::Values(JournalForm{"AsWritten",
                                [](const std::string& written) {
                                  return written;
                                }},
                    JournalForm{"First", InTheFirstForm}),
    [](const auto& info) { return std::string(info.param.name); });

// A run ended before it recorded an outcome: the identity tells whether
// the rename was made.
TEST_F(JournalUndoTest, ProvesAnUnrecordedOutcomeByTheFilesIdentity) {
  Walk();
  const std::string journal = journal_.flushed();
  const std::string killed_after_rename =
      journal.substr(0, journal.find("done 1 "));
  EXPECT_EQ(Undo(killed_after_rename).had_problems, false);
  EXPECT_EQ(undo_output_.flushed(), "m/d/c0.tmp => m/d/ce.tmp\r\n");

  // Now m/d/ce.tmp holds its old name, as if the run had ended before it
  // renamed: nothing is there to reverse, and that is no problem.
  const UndoResult again = Undo(killed_after_rename);
  EXPECT_FALSE(again.had_problems);
  EXPECT_EQ(again.counts.renamed, 0u);
  EXPECT_EQ(again.reversed_already, 0u);
  EXPECT_EQ(undo_errors_.flushed(), "");
  EXPECT_TRUE(file_system_.Exists("m/d/ce.tmp"));

  // Where neither name holds the file, nothing tells what became of it.
  Replace("m/d/ce.tmp");
  EXPECT_TRUE(Undo(killed_after_rename).had_problems);
  EXPECT_EQ(undo_errors_.flushed(),
            "brackenwold: not renaming m/d/c0.tmp to m/d/ce.tmp: cannot tell "
            "what m/d/c0.tmp is: No such file or directory; the run ended "
            "before it recorded whether it renamed it\r\n");
}

// Where a run killed in a rename by way of hidden names left the file, and
// what else those names hold: the file the run renamed is m/msg, given its
// place by `place`, with the name "m/msg" gone where it was only a step.
struct AsideCase {
  const char* name;
  void (*place)(FakeFileSystem& file_system);
  const char* output;
  const char* errors;
  bool had_problems;
  std::vector<std::string> left;
};

void PrintTo(const AsideCase& c, std::ostream* out) { *out << c.name; }

class AsideUndoTest : public testing::TestWithParam<AsideCase> {};

TEST_P(AsideUndoTest, GivesTheFileItsOldNameAndRemovesOnlyWhatTheRunMade) {
  std::vector<std::string> log;
  FakeFileSystem file_system(&log);
  file_system.AddDirectory("m");
  file_system.AddFile("m/msg");
  const std::uint64_t index =
      file_system.WorkingDirectory().EntryIdentity("m/msg").value().index;
  GetParam().place(file_system);
  RecordingStream report("out", &log);
  RecordingStream problems("err", &log);
  walk::ProblemLines problem_lines(problems);
  const UndoPlan plan = PlanUndo(
      "brackenwold journal 2\nprogram 1\nroot m\nprinted m\nopened m\n"
      "cwd -\ncollation C\n"
      "rename 1 / e.tmp 0.tmp 1:" +
          std::to_string(index) + ":0 -\naside 1 .a\naside 1 .a-link\n",
      "j", '/', kLeadBytes, kAllThere);
  ASSERT_THAT(plan.problems, IsEmpty());

  const UndoResult result =
      ReverseRenames(plan.steps, file_system, report, problem_lines);

  EXPECT_TRUE(result.output.ok());
  EXPECT_EQ(report.flushed(), GetParam().output);
  EXPECT_EQ(problems.flushed(), GetParam().errors);
  EXPECT_EQ(result.had_problems, GetParam().had_problems);
  for (const char* name : {"e.tmp", "0.tmp", ".a", ".a-link", "msg"}) {
    const bool left = std::find(GetParam().left.begin(), GetParam().left.end(),
                                name) != GetParam().left.end();
    EXPECT_EQ(file_system.Exists("m/" + std::string(name)), left) << name;
  }
}

void Move(FakeFileSystem& file_system, const char* to) {
  file_system.AddSecondName(to, "m/msg");
  ASSERT_TRUE(file_system.WorkingDirectory().RemoveLink("m/msg").ok());
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, AsideUndoTest,
    testing::Values(
        // The run's empty file held the hidden name and its second one.
        AsideCase{"BeforeTheMove",
                  [](FakeFileSystem& fs) {
                    Move(fs, "m/e.tmp");
                    fs.AddEmptyFile("m/.a");
                    fs.AddSecondName("m/.a-link", "m/.a");
                  },
                  "",
                  "",
                  false,
                  {"e.tmp"}},
        AsideCase{"AfterTheMove",
                  [](FakeFileSystem& fs) { Move(fs, "m/.a"); },
                  "m/.a => m/e.tmp\r\n",
                  "",
                  false,
                  {"e.tmp"}},
        AsideCase{"AfterTheNewName",
                  [](FakeFileSystem& fs) {
                    Move(fs, "m/0.tmp");
                    fs.AddSecondName("m/.a", "m/0.tmp");
                  },
                  "m/0.tmp => m/e.tmp\r\n",
                  "",
                  false,
                  {"e.tmp"}},
        AsideCase{"OldNameTakenSince",
                  [](FakeFileSystem& fs) {
                    Move(fs, "m/.a");
                    fs.AddFile("m/e.tmp");
                  },
                  "",
                  "brackenwold: not renaming m/.a to m/e.tmp: m/e.tmp is "
                  "taken; the file the run renamed is kept as m/.a\r\n",
                  true,
                  {"e.tmp", ".a"}},
        // Not empty, and not the file: someone else's.
        AsideCase{"AnotherFileUnderTheHiddenName",
                  [](FakeFileSystem& fs) {
                    Move(fs, "m/e.tmp");
                    fs.AddFile("m/.a");
                  },
                  "",
                  "brackenwold: leaving m/.a as it is: it is not the file the "
                  "run renamed\r\n",
                  false,
                  {"e.tmp", ".a"}},
        // Without the file under a name it can be proven by, an empty file
        // may be it.
        AsideCase{"FileNowhereToBeProven",
                  [](FakeFileSystem& fs) {
                    ASSERT_TRUE(fs.WorkingDirectory().RemoveLink("m/msg").ok());
                    fs.AddEmptyFile("m/.a");
                  },
                  "",
                  "brackenwold: leaving m/.a as it is: its identity does not "
                  "show whether it is the file the run renamed\r\n",
                  true,
                  {".a"}}),
    [](const auto& info) { return std::string(info.param.name); });
// A second undo finds each file back under its old name: reversed
// already, which is no problem, and counted for the one line that says so.
TEST_F(JournalUndoTest, ASecondUndoFindsEveryRenameReversedAlready) {
  Walk();
  const std::string journal = journal_.flushed();
  const UndoResult first = Undo(journal);
  EXPECT_EQ(first.counts.renamed, 3u);
  EXPECT_EQ(first.reversed_already, 0u);
  const std::string first_errors = undo_errors_.flushed();

  const UndoResult second = Undo(journal);
  EXPECT_EQ(second.counts.renamed, 0u);
  EXPECT_EQ(second.reversed_already, 3u);
  // Only the run's failed rename is said again.
  EXPECT_EQ(undo_errors_.flushed(), first_errors + first_errors);
  EXPECT_TRUE(file_system_.Exists("m/e.tmp"));
  EXPECT_TRUE(file_system_.Exists("m/ae.tmp"));
  EXPECT_TRUE(file_system_.Exists("m/d/ce.tmp"));
}

// A journal the run wrote in /w, of the relative root m and of a root that
// was a file, r/e.tmp.
constexpr char kRunInW[] =
    "brackenwold journal 2\nprogram 1\nroot m\nprinted m\nopened m\n"
    "cwd %2Fw\ncollation C\n"
    "rename 1 /d e.tmp 0.tmp 1:2:0 -\ndone 1 1:2:0 - -\n"
    "rename 2 . r%2Fe.tmp r%2F0.tmp 1:3:0 -\ndone 2 1:3:0 - -\n"
    "end completed 0 2 2 2 0 0.001\n";

TEST(RunFolderUndoTest, ResolvesRelativePathsAgainstTheRunsFolder) {
  const UndoPlan elsewhere = PlanUndo(kRunInW, "journal", '/', kLeadBytes,
                                      kAllThere, std::string("/x"));
  ASSERT_THAT(elsewhere.problems, IsEmpty());
  EXPECT_THAT(elsewhere.notes, IsEmpty());
  ASSERT_EQ(elsewhere.steps.size(), 2u);
  EXPECT_THAT(elsewhere.steps[0].folders, ElementsAre("/", "w", "m", "d"));
  EXPECT_EQ(elsewhere.steps[0].new_path, "/w/m/d/0.tmp");
  EXPECT_THAT(elsewhere.steps[1].folders, ElementsAre("/", "w", "r"));
  EXPECT_EQ(elsewhere.steps[1].old_path, "/w/r/e.tmp");

  // In the run's own folder the paths read as the run printed them.
  const UndoPlan there = PlanUndo(kRunInW, "journal", '/', kLeadBytes,
                                  kAllThere, std::string("/w"));
  ASSERT_EQ(there.steps.size(), 2u);
  EXPECT_THAT(there.steps[0].folders, ElementsAre("m", "d"));
  EXPECT_EQ(there.steps[0].new_path, "m/d/0.tmp");
  EXPECT_EQ(there.steps[1].old_path, "r/e.tmp");
}

TEST(RunFolderUndoTest, AJournalWithoutItsEndIsNotedOnce) {
  std::string killed = kRunInW;
  killed.erase(killed.find("done 2"));
  const UndoPlan plan = PlanUndo(killed, "journal", '/', kLeadBytes, kAllThere,
                                 std::string("/w"));
  EXPECT_THAT(plan.problems, IsEmpty());
  EXPECT_THAT(plan.notes,
              ElementsAre("journal: it has no record of how the run ended: "
                          "the run was killed, or the system stopped, before "
                          "it could write one"));
}

TEST(ReverseRenamesTest, AFolderOnTheWayIsOpenedUnderTheWalksRules) {
  std::vector<std::string> log;
  FakeFileSystem file_system(&log);
  file_system.AddDirectory("m");
  file_system.AddDirectory("m/d");
  file_system.AddFile("m/d/0.tmp");
  file_system.AddLink("m/l", "m/d");
  file_system.DistrustLink("m/l");
  RecordingStream report("out", &log);
  RecordingStream problems("err", &log);
  walk::ProblemLines problem_lines(problems);
  const UndoPlan plan = PlanUndo("m/l/e.tmp => m/l/0.tmp\r\n", "journal", '/',
                                 kLeadBytes, kAllThere);

  const UndoResult result =
      ReverseRenames(plan.steps, file_system, report, problem_lines);

  EXPECT_TRUE(result.had_problems);
  EXPECT_EQ(report.flushed(), "");
  EXPECT_EQ(problems.flushed(),
            "brackenwold: cannot rename m/l/0.tmp to m/l/e.tmp: its folder "
            "cannot be opened: the link belongs to another user\r\n");
  EXPECT_TRUE(file_system.Exists("m/d/0.tmp"));
}

TEST(ReverseRenamesTest, StopsAtALineThatCannotBeWritten) {
  std::vector<std::string> log;
  FakeFileSystem file_system(&log);
  file_system.AddDirectory("m");
  file_system.AddFile("m/0.tmp");
  RecordingStream report("out", &log);
  RecordingStream problems("err", &log);
  walk::ProblemLines problem_lines(problems);
  report.FailAfterFlushes(0, {platform::ErrorKind::kDiskFull, 28, ""});
  const UndoPlan plan =
      PlanUndo("m/e.tmp => m/0.tmp\r\n", "journal", '/', kLeadBytes, kAllThere);

  const UndoResult result =
      ReverseRenames(plan.steps, file_system, report, problem_lines);

  EXPECT_FALSE(result.output.ok());
  EXPECT_TRUE(file_system.Exists("m/0.tmp"));
}

// Where the root itself was a file, the run renamed it by its path; the
// undo still opens its folders one by one, as it does a capture's.
TEST(RecordedRootFileTest, OpensEachFolderByName) {
  const UndoPlan plan = PlanUndo(
      "brackenwold journal 1\nprogram 1\nroot t%2Fu%2Fx-1.imap\nprinted "
      "t%2Fu%2Fx-1.imap\nopened t%2Fu%2Fx-1.imap\nrename 1 . t%2Fu%2Fx-1.imap "
      "t%2Fu%2Fx.imap 1:2:0\ndone 1\n",
      "j", '/', kLeadBytes, kAllThere);
  ASSERT_THAT(plan.problems, IsEmpty());
  ASSERT_EQ(plan.steps.size(), 1u);
  EXPECT_THAT(plan.steps[0].folders, ElementsAre("t", "u"));
  EXPECT_EQ(plan.steps[0].old_name, "x-1.imap");
  EXPECT_EQ(plan.steps[0].new_name, "x.imap");
  EXPECT_EQ(plan.steps[0].old_path, "t/u/x-1.imap");
  EXPECT_EQ(plan.steps[0].new_path, "t/u/x.imap");
}

// The journal is a std::string so that it can hold a NUL byte; a plain C string would end there.
// Such rows pass the length themselves, and it must be corrected whenever their text changes.
struct PlanRefusalCase {
  const char* name;
  std::string journal;
  const char* problem;
};

void PrintTo(const PlanRefusalCase& c, std::ostream* out) { *out << c.name; }

class PlanRefusalTest : public testing::TestWithParam<PlanRefusalCase> {};

TEST_P(PlanRefusalTest, RefusesTheWholeJournal) {
  const UndoPlan plan =
      PlanUndo(GetParam().journal, "j", '/', kLeadBytes, kAllThere);
  EXPECT_TRUE(plan.refused_whole);
  EXPECT_THAT(plan.steps, IsEmpty());
  EXPECT_THAT(plan.problems, ElementsAre(GetParam().problem));
}

INSTANTIATE_TEST_SUITE_P(
    Journals, PlanRefusalTest,
    testing::Values(
        PlanRefusalCase{"NulInTheProgramsJournal",
                        std::string("brackenwold journal 1\nprogram 1\nroot "
                                    "m\nprinted m\nopened m\nrename 1 / "
                                    "e\0.tmp 0.tmp -\n",
                                    84),
                        "refusing j: it holds a NUL byte, which the program "
                        "never writes there"},
        PlanRefusalCase{"EditedProgramsJournal",
                        "brackenwold journal 1\nprogram 1\nroot m\nprinted "
                        "m\nopened m\ndone 1\n",
                        "refusing j line 6: it is the outcome of no rename "
                        "recorded right before it"},
        // A name holding "/", or a name of ".." or ".", leads out of the
        // folder the record names; no listing holds one.
        PlanRefusalCase{"ParentInARecordsFolder",
                        "brackenwold journal 1\nprogram 1\nroot m\nprinted "
                        "m\nopened m\nrename 1 /d/.. e.tmp 0.tmp -\n",
                        "refusing j line 6: a folder, a name or the identity "
                        "in it is not written as the program writes them"},
        PlanRefusalCase{"SlashInARecordsName",
                        "brackenwold journal 1\nprogram 1\nroot m\nprinted "
                        "m\nopened m\nrename 1 / ..%2Fe.tmp 0.tmp -\n",
                        "refusing j line 6: a folder, a name or the identity "
                        "in it is not written as the program writes them"},
        PlanRefusalCase{"CurrentFolderAsARecordsName",
                        "brackenwold journal 1\nprogram 1\nroot m\nprinted "
                        "m\nopened m\nrename 1 / e.tmp . -\n",
                        "refusing j line 6: a folder, a name or the identity "
                        "in it is not written as the program writes them"},
        PlanRefusalCase{"RootFileRenamedIntoAnotherFolder",
                        "brackenwold journal 1\nprogram 1\nroot m\nprinted "
                        "m\nopened m\nrename 1 . m%2Fe.tmp n%2F0.tmp "
                        "1:2:0\ndone 1\n",
                        "refusing j rename 1: its two paths lie in different "
                        "folders, which no run records"},
        PlanRefusalCase{"NulInACapture",
                        std::string("m/e.tmp => m/0.tmp\r\nm/X1\0"
                                    "1.tmp\r\n",
                                    32),
                        "refusing j: it holds a NUL byte, which no path "
                        "holds"},
        PlanRefusalCase{"EditedCapture",
                        "m/e.tmp => m/0.tmp\r\nm/secrEt => m/secret\r\n",
                        "refusing j line 2: no \" => \" in it splits it into "
                        "a path and the name the repair makes of it"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackenwold::app
