// Runs the real program with standard error on a pseudo-terminal, and checks
// that the status line and the summary appear there and nowhere else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"
#include "support/expected_texts.h"

namespace brackenwold {
namespace {

using std::chrono::milliseconds;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing_support::BrackenwoldPath;
using testing_support::kExpectedUsage;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;

// The lines of `text`, each ended by CR LF.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t end; (end = text.find("\r\n")) != std::string_view::npos;
       text.remove_prefix(end + 2)) {
    lines.emplace_back(text.substr(0, end));
  }
  EXPECT_THAT(text, IsEmpty()) << "the last line has no line end";
  return lines;
}

// What a terminal shows after it received `bytes`: the finished lines, as
// a carriage return, a line feed and the sequence that erases to the end of
// the line leave them. `drawings` counts the status lines drawn on the way.
struct Screen {
  std::vector<std::string> lines;
  int drawings = 0;
};

Screen Show(std::string_view bytes) {
  constexpr std::string_view kEraseToLineEnd = "\x1b[K";
  Screen screen;
  std::string line;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.substr(i).starts_with(kEraseToLineEnd)) {
      if (column > 0 && line.starts_with("brackenwold: ")) ++screen.drawings;
      line.resize(column);
      i += kEraseToLineEnd.size() - 1;
    } else if (bytes[i] == '\r') {
      column = 0;
    } else if (bytes[i] == '\n') {
      screen.lines.push_back(line);
      line.clear();
      column = 0;
    } else {
      if (column < line.size()) {
        line[column] = bytes[i];
      } else {
        line += bytes[i];
      }
      ++column;
    }
  }
  if (!line.empty()) screen.lines.push_back(line);
  return screen;
}

class ProgressTest : public testing::Test {
 protected:
  // Runs the program in the tree's folder on its folder "mail", in the C
  // locale unless the options name another.
  static ProgramRun Run(const TempTree& tree, ProgramOptions options,
                        std::vector<std::string> arguments = {"mail"}) {
    options.working_directory = tree.root();
    if (std::none_of(options.environment.begin(), options.environment.end(),
                     [](const std::string& entry) {
                       return entry.starts_with("LC_ALL=");
                     })) {
      options.environment.push_back("LC_ALL=C");
    }
    return RunProgram(BrackenwoldPath(), arguments, options);
  }

  static ProgramOptions OnTerminal(const std::string& term = "xterm") {
    ProgramOptions options;
    options.errors_to_terminal = true;
    options.environment.push_back("TERM=" + term);
    return options;
  }

  // Three folders and five files, of which two are renamed and one cannot
  // be, since its new name is taken.
  static void AddKnownTree(TempTree& tree) {
    tree.AddFile("mail/a/Ee.tmp");      // Renamed to 10.tmp.
    tree.AddFile("mail/a/notes.txt");   // Does not qualify.
    tree.AddFile("mail/b/2.tmp");       // Qualifies, nothing to change.
    tree.AddFile("mail/b/e.tmp");       // Its new name 2.tmp is taken.
    tree.AddFile("mail/inbox-1.imap");  // Renamed to inbox.imap.
  }

  static constexpr const char* kKnownReport =
      "mail/a/Ee.tmp => mail/a/10.tmp\r\n"
      "mail/b/e.tmp => mail/b/2.tmp\r\n"
      "mail/inbox-1.imap => mail/inbox.imap\r\n";
  static constexpr const char* kKnownProblem =
      "brackenwold: cannot rename mail/b/e.tmp to mail/b/2.tmp: File exists";
};

TEST_F(ProgressTest, TheSummaryCountsTheWalk) {
  TempTree tree;
  AddKnownTree(tree);

  const ProgramRun run = Run(tree, OnTerminal());

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, kKnownReport);
  const std::vector<std::string> shown = Lines(run.errors);
  ASSERT_EQ(shown.size(), 2u) << run.errors;
  EXPECT_EQ(shown[0], kKnownProblem);
  EXPECT_THAT(shown[1],
              MatchesRegex("brackenwold: 3 folders, 5 files examined, 2 "
                           "renamed, 1 problem, [0-9]+\\.[0-9] s"));
}

TEST_F(ProgressTest, ADryRunsSummarySaysWhatWouldBeRenamed) {
  TempTree tree;
  AddKnownTree(tree);

  const ProgramRun run = Run(tree, OnTerminal(), {"--dry-run", "mail"});

  EXPECT_EQ(run.output, kKnownReport);
  const std::vector<std::string> shown = Lines(run.errors);
  ASSERT_EQ(shown.size(), 2u) << run.errors;
  EXPECT_THAT(
      shown[1],
      MatchesRegex("brackenwold: 3 folders, 5 files examined, 2 would be "
                   "renamed, 1 problem, [0-9]+\\.[0-9] s"));
}

// The undo of the known run's report, whose rename that failed cannot be
// reversed either: its old name is still taken.
TEST_F(ProgressTest, AnUndoEndsWithItsSummary) {
  TempTree tree;
  AddKnownTree(tree);
  ASSERT_EQ(Run(tree, {}).output, kKnownReport);
  tree.AddFile("report.txt", kKnownReport);

  const ProgramRun run = Run(tree, OnTerminal(), {"--undo", "report.txt"});

  EXPECT_EQ(run.status, 2);
  const std::vector<std::string> shown = Lines(run.errors);
  ASSERT_FALSE(shown.empty()) << run.errors;
  EXPECT_THAT(shown.back(),
              MatchesRegex("brackenwold: 2 of 3 renames undone, 1 problem, "
                           "[0-9]+\\.[0-9] s"));
}

// On 41 columns the summary has 40 to fill, just enough for the counts
// without the program's name and the time.
TEST_F(ProgressTest, TheSummaryFitsTheTerminalsWidth) {
  TempTree tree;
  AddKnownTree(tree);
  ProgramOptions options = OnTerminal();
  options.terminal_columns = 41;

  const ProgramRun run = Run(tree, options);

  EXPECT_EQ(run.output, kKnownReport);
  EXPECT_THAT(Lines(run.errors),
              ElementsAreArray({std::string(kKnownProblem),
                                std::string("3 folders, 5 files, 2 renamed, "
                                            "1 problem")}));
}

TEST_F(ProgressTest, StandardOutputIsTheSameWithAndWithoutTheTerminal) {
  TempTree plain_tree;
  TempTree terminal_tree;
  AddKnownTree(plain_tree);
  AddKnownTree(terminal_tree);

  const ProgramRun plain = Run(plain_tree, {});
  const ProgramRun on_terminal = Run(terminal_tree, OnTerminal());

  EXPECT_EQ(plain.output, kKnownReport);
  EXPECT_EQ(on_terminal.output, plain.output);
  EXPECT_EQ(on_terminal.status, plain.status);
  // Without the terminal, standard error holds the problem line alone.
  EXPECT_EQ(plain.errors, std::string(kKnownProblem) + "\r\n");
}

TEST_F(ProgressTest, ACleanRunWithoutTheTerminalLeavesStandardErrorEmpty) {
  TempTree tree;
  tree.AddFile("mail/a/Ee.tmp");
  tree.AddFile("mail/inbox-1.imap");

  const ProgramRun run = Run(tree, {});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "mail/a/Ee.tmp => mail/a/10.tmp\r\n"
            "mail/inbox-1.imap => mail/inbox.imap\r\n");
  EXPECT_THAT(run.errors, IsEmpty());
}

TEST_F(ProgressTest, TheUsageTextHasNoSummary) {
  TempTree tree;
  const ProgramRun run = Run(tree, OnTerminal(), {"a", "b"});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, kExpectedUsage);
  EXPECT_THAT(run.errors, IsEmpty());
}

// Names that would act on a terminal: an escape that sets the clipboard,
// one that clears the screen, CSI as a UTF-8 encoded C1 control, CSI and
// OSC as raw bytes, and a byte that is no UTF-8. A folder with such a name
// cannot be listed, and a file's new name is taken, so that both are named
// in problem lines.
class HostileNameTest : public testing::Test {
 protected:
  static constexpr std::string_view kFolder = "\x1b]52;c;aGk=\x07\x1b[2Jd";
  static constexpr std::string_view kFile =
      "\xC2\x9B\x9B\x9D\xFF"
      "e.tmp";
  static constexpr std::string_view kNewFile =
      "\xC2\x9B\x9B\x9D\xFF"
      "0.tmp";

  HostileNameTest() {
    tree_.AddFile("mail/" + std::string(kFolder) + "/e.tmp");
    tree_.AddFile("mail/" + std::string(kFile));
    tree_.AddFile("mail/" + std::string(kNewFile));
    EXPECT_EQ(::chmod(tree_.Path("mail/" + std::string(kFolder)).c_str(), 0),
              0);
  }

  ~HostileNameTest() override {
    ::chmod(tree_.Path("mail/" + std::string(kFolder)).c_str(), 0700);
  }

  ProgramRun Run(bool errors_to_terminal) const {
    ProgramOptions options;
    options.working_directory = tree_.root();
    options.environment = {"LC_ALL=C.UTF-8", "TERM=xterm"};
    options.errors_to_terminal = errors_to_terminal;
    options.without_permission_override = true;
    return RunProgram(BrackenwoldPath(), {"mail"}, options);
  }

  // The problem lines with the names in them written as given.
  static std::string ProblemLines(std::string_view folder,
                                  std::string_view file,
                                  std::string_view new_file) {
    return "brackenwold: cannot list mail/" + std::string(folder) +
           ": Permission denied\r\n"
           "brackenwold: cannot rename mail/" +
           std::string(file) + " to mail/" + std::string(new_file) +
           ": File exists\r\n";
  }

  static std::string Report() {
    return "mail/" + std::string(kFile) + " => mail/" + std::string(kNewFile) +
           "\r\n";
  }

  TempTree tree_;
};

TEST_F(HostileNameTest, TheTerminalSeesOnlyEscapedForms) {
  const ProgramRun run = Run(/*errors_to_terminal=*/true);

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, Report());
  EXPECT_THAT(run.errors, testing::StartsWith(
                              ProblemLines("\\x1b]52;c;aGk=\\x07\\x1b[2Jd",
                                           "\\xc2\\x9b\\x9b\\x9d\\xffe.tmp",
                                           "\\xc2\\x9b\\x9b\\x9d\\xff0.tmp")));
  // Nothing but printable ASCII and the line ends reached the terminal.
  for (const char byte : run.errors) {
    const auto code = static_cast<unsigned char>(byte);
    EXPECT_TRUE((code >= 0x20 && code < 0x7F) || byte == '\r' || byte == '\n')
        << "byte 0x" << std::hex << int{code} << " in " << run.errors;
  }
}

TEST_F(HostileNameTest, APipeGetsTheNamesAsTheyAre) {
  const ProgramRun run = Run(/*errors_to_terminal=*/false);

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, Report());
  EXPECT_EQ(run.errors, ProblemLines(kFolder, kFile, kNewFile));
}

// The status line shows the end of the folder being walked. A chain of two
// hundred folders whose names end in controls, each opened five
// milliseconds late, keeps the walk going well past the delay of the status
// line: one folder is opened only after the one above it, however many
// threads open folders ahead.
TEST_F(ProgressTest, TheStatusLineShowsFolderNamesEscaped) {
  constexpr std::string_view kControls = "\x1b[2J\xC2\x9B\x9B\x9D\xFF";
  TempTree tree;
  std::string folder = "mail";
  for (int level = 0; level < 200; ++level) {
    folder += "/" + std::to_string(level) + std::string(kControls);
    // Enough entries on the way for the walk to report its progress often.
    for (const char* file : {"w.txt", "x.txt", "y.txt", "z.txt"}) {
      tree.AddFile(folder + "/" + file);
    }
  }
  ProgramOptions options = OnTerminal();
  options.slow_openings = true;
  options.opening_delay = std::chrono::milliseconds(5);
  options.environment.push_back("LC_ALL=C.UTF-8");

  const ProgramRun run = Run(tree, options);

  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.output, IsEmpty());
  const Screen screen = Show(run.errors);
  EXPECT_GE(screen.drawings, 1);
  EXPECT_THAT(run.errors, testing::HasSubstr("\\x9b\\x9d\\xff\x1b[K"));
  // Apart from the sequence that erases the line, nothing but printable
  // ASCII and carriage returns reached the terminal.
  std::string shown = run.errors;
  for (std::size_t erase;
       (erase = shown.find("\x1b[K")) != std::string::npos;) {
    shown.erase(erase, 3);
  }
  for (const char byte : shown) {
    const auto code = static_cast<unsigned char>(byte);
    EXPECT_TRUE((code >= 0x20 && code < 0x7F) || byte == '\r' || byte == '\n')
        << "byte 0x" << std::hex << int{code};
  }
}

// The columns a terminal gives the characters of the names below: a rocket
// and a hot beverage two, an ideograph two, a combining acute none, ASCII
// one. The test counts with its own table, not the program's.
std::size_t ColumnsOnScreen(std::string_view line) {
  struct Known {
    std::string_view bytes;
    std::size_t columns;
  };
  constexpr Known kKnown[] = {{"\xF0\x9F\x9A\x80", 2},
                              {"\xE2\x98\x95", 2},
                              {"\xE8\xA1\xA8", 2},
                              {"\xCC\x81", 0}};
  std::size_t columns = 0;
  while (!line.empty()) {
    const auto known = std::find_if(
        std::begin(kKnown), std::end(kKnown),
        [line](const Known& k) { return line.starts_with(k.bytes); });
    if (known != std::end(kKnown)) {
      columns += known->columns;
      line.remove_prefix(known->bytes.size());
      continue;
    }
    EXPECT_LT(static_cast<unsigned char>(line[0]), 0x80)
        << "an unexpected character in " << line;
    ++columns;
    line.remove_prefix(1);
  }
  return columns;
}

// Folders named in emoji, ideographs and accents that combine, walked on a
// terminal of 100 columns: a status line counted one column too few for a
// single such character would wrap, and the carriage return that redraws
// it would leave the wrapped copy standing on the screen.
TEST_F(ProgressTest, TheStatusLineFitsTheTerminalWithWideCharacters) {
  constexpr std::string_view kName =
      "\xF0\x9F\x9A\x80\xE2\x98\x95"
      "e\xCC\x81\xE8\xA1\xA8";
  TempTree tree;
  std::string folder = "mail";
  for (int level = 0; level < 100; ++level) {
    folder += "/" + std::string(kName) + std::to_string(level);
    for (const char* file : {"w.txt", "x.txt", "y.txt", "z.txt"}) {
      tree.AddFile(folder + "/" + file);
    }
  }
  ProgramOptions options = OnTerminal();
  options.terminal_columns = 100;
  options.slow_openings = true;
  options.opening_delay = std::chrono::milliseconds(10);
  options.environment.push_back("LC_ALL=C.UTF-8");

  const ProgramRun run = Run(tree, options);

  EXPECT_EQ(run.status, 0);
  EXPECT_GE(Show(run.errors).drawings, 1);
  // Each drawing is a carriage return, the line, and the erase sequence.
  int wide_drawings = 0;
  std::string_view rest = run.errors;
  for (std::size_t end; (end = rest.find("\x1b[K")) != std::string_view::npos;
       rest.remove_prefix(end + 3)) {
    const std::string_view drawn = rest.substr(0, end);
    const std::string_view line = drawn.substr(drawn.rfind('\r') + 1);
    if (line.find(kName) != std::string_view::npos) ++wide_drawings;
    EXPECT_LE(ColumnsOnScreen(line), 99u) << line;
  }
  EXPECT_GE(wide_drawings, 1);
}

// A walk that renames 2,000 files with standard output and standard error on
// one terminal, which is left unread for longer than the delay of the status
// line: the program waits on its report lines until then, and draws the
// status line between the report lines that follow.
struct SharedTerminalCase {
  const char* name;
  const char* term;
  bool redraws;

  friend void PrintTo(const SharedTerminalCase& c, std::ostream* out) {
    *out << c.name;
  }
};

class SharedTerminalTest
    : public ProgressTest,
      public testing::WithParamInterface<SharedTerminalCase> {
 protected:
  static void AddBusyTree(TempTree& tree) {
    for (int box = 0; box < 4; ++box) {
      for (int message = 0; message < 500; ++message) {
        tree.AddFile("mail/box" + std::to_string(box) + "/m" +
                     std::to_string(message) + "e.tmp");
      }
    }
  }
};

TEST_P(SharedTerminalTest, ReportLinesNeverShareALineWithTheStatusLine) {
  TempTree plain_tree;
  TempTree terminal_tree;
  AddBusyTree(plain_tree);
  AddBusyTree(terminal_tree);
  ProgramOptions options = OnTerminal(GetParam().term);
  options.output_to_terminal = true;
  options.terminal_unread_for = milliseconds(600);

  const ProgramRun plain = Run(plain_tree, {});
  const ProgramRun on_terminal = Run(terminal_tree, options);

  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(on_terminal.status, 0);
  std::vector<std::string> expected = Lines(plain.output);
  ASSERT_EQ(expected.size(), 2000u);
  const Screen screen = Show(on_terminal.errors);
  ASSERT_EQ(screen.lines.size(), expected.size() + 1);
  EXPECT_THAT(screen.lines.back(),
              MatchesRegex("brackenwold: 5 folders, 2,000 files examined, "
                           "2,000 renamed, 0 problems, [0-9]+\\.[0-9] s"));
  expected.push_back(screen.lines.back());
  EXPECT_THAT(screen.lines, ElementsAreArray(expected));
  if (GetParam().redraws) {
    EXPECT_GE(screen.drawings, 1);
  } else {
    // Whole lines only: the report, then the summary.
    EXPECT_EQ(on_terminal.errors, plain.output + screen.lines.back() + "\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, SharedTerminalTest,
    testing::Values(SharedTerminalCase{"Xterm", "xterm", true},
                    SharedTerminalCase{"Dumb", "dumb", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackenwold
