/*
 * Checks the one-line status and summary texts first as pure functions of counts, width and
 * wording, then the object that decides when they are drawn, then the stream wrappers that keep
 * them apart from other output, and last whole runs. The fakes write their events to one shared
 * log, so a test can compare the order of writes across standard output and standard error. Time
 * comes from a clock function the tests supply, which makes each drawing and each elapsed time
 * exact. A summary needs a walk reported as ended before it is asked for.
 */
#include "app/progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "support/code_page_932.h"
#include "support/expected_texts.h"
#include "support/fake_automation.h"
#include "support/fake_file_system.h"

namespace brackenwold::app {
namespace {

using std::chrono::milliseconds;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;
using testing_support::AutomationScript;
using testing_support::FakeAutomation;
using testing_support::FakeFileSystem;
using testing_support::kExpectedUsage;
using testing_support::RecordingStream;
using text::TerminalEncoding;
using walk::WalkCounts;
using Redraw = platform::Terminal::Redraw;

// Cases and terminals refer to this object rather than hold their own, so it has to stay at
// namespace scope, defined above its users, and outlive each test.
const TerminalEncoding kUtf8 = TerminalEncoding::Utf8();

// The answers are plain public fields, so that a test can change the terminal while a Progress
// already refers to it. A changed width must take effect at the next drawing.
class FakeTerminal : public platform::Terminal {
 public:
  Redraw redraw() const override { return redraw_mode; }
  int Width() const override { return width; }
  bool ShowsStandardOutput() const override { return shows_output; }
  const TerminalEncoding& encoding() const override { return kUtf8; }

  Redraw redraw_mode = Redraw::kEraseSequence;
  int width = 80;
  bool shows_output = true;
};

// One call of StatusLine and its whole expected text. A case that names no encoding is measured as
// UTF-8; the reference only binds, so the encoding must be an object that outlives the case.
struct StatusLineCase {
  const char* name;
  WalkCounts counts;
  std::string folder;
  std::size_t columns;
  std::string expected;
  const TerminalEncoding& encoding = kUtf8;
};

class StatusLineTest : public testing::TestWithParam<StatusLineCase> {};

TEST_P(StatusLineTest, FitsTheColumns) {
  const StatusLineCase& c = GetParam();
  const std::string line =
      StatusLine(c.counts, c.folder, c.columns, c.encoding);
  EXPECT_EQ(line, c.expected);
  // Measured in columns, since bytes would give a wrong verdict: the line expected for kTenAcute
  // takes 52 + 5 + 3 + 9 = 69 columns but 78 bytes.
  EXPECT_LE(c.encoding.Columns(line), c.columns);
}

// Ten characters of two bytes, of three bytes, and of two bytes in code
// page 932: é (one column), 表 (two) and テ (two).
const std::string kTenAcute =
    "/m/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
// Here a character's bytes and columns differ in another ratio, three to two, so neither a count
// of bytes nor one of characters gives the right cut.
const std::string kTenWide =
    "/m/"
    "\xE8\xA1\xA8\xE8\xA1\xA8\xE8\xA1\xA8\xE8\xA1\xA8\xE8\xA1\xA8\xE8\xA1\xA8"
    "\xE8\xA1\xA8\xE8\xA1\xA8\xE8\xA1\xA8\xE8\xA1\xA8";
// The trail byte of each character is also the ASCII letter "e". With nine columns left after the
// ellipsis, a cut by bytes would start at such a trail byte; a cut by characters keeps four of
// them, eight columns.
const std::string kTenKatakana932 =
    "/m/"
    "\x83\x65\x83\x65\x83\x65\x83\x65\x83\x65\x83\x65\x83\x65\x83\x65\x83\x65"
    "\x83\x65";
const TerminalEncoding kCodePage932 = testing_support::CodePage932();

// The counts alone, "brackenwold: 1 folder, 1 file, 0 renamed, 0 problems",
// take 52 columns; ", in " and the shortest folder shown take 17 more.
const WalkCounts kOneOfEach{.folders = 1, .files = 1};

// The folder gets what the counts and ", in " leave. In 72 columns that is 72 - 52 - 5 = 15: the
// ellipsis and the twelve characters "le.com/alice". The room is judged by the width and not by
// the folder's own length: in 68 columns "/m" is left out although the line with it would take
// only 59, so the folder doesn't come and go as the walk passes short and long names.
INSTANTIATE_TEST_SUITE_P(
    Lines, StatusLineTest,
    testing::Values(
        StatusLineCase{"Fits", kOneOfEach, "/m", 79,
                       "brackenwold: 1 folder, 1 file, 0 renamed, 0 problems, "
                       "in /m"},
        StatusLineCase{
            "GroupsThousands",
            {.folders = 1204, .files = 1000000, .renamed = 600, .problems = 0},
            "/srv/mail",
            200,
            "brackenwold: 1,204 folders, 1,000,000 files, 600 "
            "renamed, 0 problems, in /srv/mail"},
        StatusLineCase{"KeepsTheEndOfALongFolder", kOneOfEach,
                       "/srv/mail/example.com/alice", 72,
                       "brackenwold: 1 folder, 1 file, 0 renamed, 0 problems, "
                       "in ...le.com/alice"},
        // Twelve columns are left for the folder: the ellipsis and nine
        // characters of one column.
        StatusLineCase{"CountsCharactersNotBytes", kOneOfEach, kTenAcute, 69,
                       "brackenwold: 1 folder, 1 file, 0 renamed, 0 problems, "
                       "in ...\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                       "\xC3\xA9\xC3\xA9\xC3\xA9"},
        // Four wide characters take eight of the nine columns.
        StatusLineCase{
            "CountsWideCharactersTwice", kOneOfEach, kTenWide, 69,
            "brackenwold: 1 folder, 1 file, 0 renamed, 0 problems, "
            "in ...\xE8\xA1\xA8\xE8\xA1\xA8\xE8\xA1\xA8\xE8\xA1\xA8"},
        // The cut starts at a lead byte, never at the trail byte "e".
        StatusLineCase{"CutsBetweenDoubleByteCharacters", kOneOfEach,
                       kTenKatakana932, 69,
                       "brackenwold: 1 folder, 1 file, 0 renamed, 0 problems, "
                       "in ...\x83\x65\x83\x65\x83\x65\x83\x65",
                       kCodePage932},
        StatusLineCase{"EscapesControls", kOneOfEach,
                       "/m/a\nb\x1b[2J\xC2\x9B\x9D", 100,
                       "brackenwold: 1 folder, 1 file, 0 renamed, 0 problems, "
                       "in /m/a\\x0ab\\x1b[2J\\xc2\\x9b\\x9d"},
        // An escaped form is cut like any other text; its bytes are ASCII.
        StatusLineCase{"CutsEscapedForms", kOneOfEach, "/m/\x1b\x1b\x1b\x1b",
                       69,
                       "brackenwold: 1 folder, 1 file, 0 renamed, 0 problems, "
                       "in ...b\\x1b\\x1b"},
        StatusLineCase{"LeavesOutAFolderWithoutRoom", kOneOfEach, "/m", 68,
                       "brackenwold: 1 folder, 1 file, 0 renamed, 0 problems"},
        StatusLineCase{"CutsTheCountsLast", kOneOfEach, "/m", 20,
                       "brackenwold: 1 folde"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same counts are worded by activity; the folder and the width are fixed in the test, so only
// the wording varies between cases.
struct WordedStatusCase {
  const char* name;
  Activity activity;
  std::string expected;
};

class WordedStatusLineTest : public testing::TestWithParam<WordedStatusCase> {};

// A dry run renames nothing, and an undo walks no folders: each says what
// it does.
TEST_P(WordedStatusLineTest, SaysWhatTheRunDoes) {
  // An undo reads these fields in its own way: files is the number of renames to undo, 5, renamed
  // is how many are undone, 3, and folders isn't shown. The problems left out here must come out
  // as 0.
  const WalkCounts counts{.folders = 2, .files = 5, .renamed = 3};
  EXPECT_EQ(StatusLine(counts, "m/a/10.tmp", 100, kUtf8, GetParam().activity),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Activities, WordedStatusLineTest,
    testing::Values(
        WordedStatusCase{"Repair", Activity::kRepair,
                         "brackenwold: 2 folders, 5 files, 3 renamed, 0 "
                         "problems, in m/a/10.tmp"},
        WordedStatusCase{"DryRun", Activity::kDryRun,
                         "brackenwold: 2 folders, 5 files, 3 would be "
                         "renamed, 0 problems, in m/a/10.tmp"},
        WordedStatusCase{"Undo", Activity::kUndo,
                         "brackenwold: 3 of 5 renames undone, 0 problems, at "
                         "m/a/10.tmp"}),
    [](const auto& info) { return std::string(info.param.name); });

// The default of 200 columns is wider than the longest wording expected here, so a case that gives
// no width gets the fullest one.
struct SummaryCase {
  const char* name;
  WalkCounts counts;
  milliseconds elapsed;
  const char* expected;
  std::size_t columns = 200;
};

class SummaryLineTest : public testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryLineTest, NamesTheCountsAndTheTime) {
  const std::string line =
      SummaryLine(GetParam().counts, GetParam().elapsed, GetParam().columns);
  EXPECT_EQ(line, GetParam().expected);
  // Bytes serve as columns here because the summary names no folder and its expected texts are
  // ASCII.
  EXPECT_LE(line.size(), GetParam().columns);
}

// With these counts the wordings shrink step by step: 84 columns in full, 75 without "examined",
// 62 without the program's name as well, 55 without the time, and 23 for the outcome alone. In 59
// columns the 62 don't fit, so the time goes too. Only when even the outcome is too long is the
// text cut, as in 19 columns.
const WalkCounts kLarge{
    .folders = 1204, .files = 1000000, .renamed = 600, .problems = 0};
const WalkCounts kOneEach{
    .folders = 1, .files = 1, .renamed = 1, .problems = 1};

// Times are rounded to the nearest tenth, not cut: 59,960 ms gives 60.0 s and 40 ms gives 0.0 s.
// The counts 999 and 1000 stand on either side of the first thousands separator, and a count of 1
// takes the singular where 0 takes the plural.
INSTANTIATE_TEST_SUITE_P(
    Lines, SummaryLineTest,
    testing::Values(
        SummaryCase{"Large", kLarge, milliseconds(4200),
                    "brackenwold: 1,204 folders, 1,000,000 files examined, "
                    "600 renamed, 0 problems, 4.2 s"},
        SummaryCase{"One", kOneEach, milliseconds(40),
                    "brackenwold: 1 folder, 1 file examined, 1 renamed, 1 "
                    "problem, 0.0 s"},
        SummaryCase{"RoundsToTenths",
                    {.folders = 999, .files = 1000, .problems = 2},
                    milliseconds(59960),
                    "brackenwold: 999 folders, 1,000 files examined, 0 "
                    "renamed, 2 problems, 60.0 s"}),
    [](const auto& info) { return std::string(info.param.name); });

// The columns are those of a terminal of 80, 60 or 40 columns, whose last
// column stays free.
INSTANTIATE_TEST_SUITE_P(
    FittedLines, SummaryLineTest,
    testing::Values(
        SummaryCase{"WholeAtItsOwnLength", kLarge, milliseconds(4200),
                    "brackenwold: 1,204 folders, 1,000,000 files examined, "
                    "600 renamed, 0 problems, 4.2 s",
                    84},
        SummaryCase{"LargeIn80", kLarge, milliseconds(4200),
                    "brackenwold: 1,204 folders, 1,000,000 files, 600 "
                    "renamed, 0 problems, 4.2 s",
                    79},
        SummaryCase{"OneIn60", kOneEach, milliseconds(40),
                    "brackenwold: 1 folder, 1 file, 1 renamed, 1 problem, "
                    "0.0 s",
                    59},
        SummaryCase{"OneIn50", kOneEach, milliseconds(40),
                    "1 folder, 1 file, 1 renamed, 1 problem, 0.0 s", 49},
        SummaryCase{"LargeIn60", kLarge, milliseconds(4200),
                    "1,204 folders, 1,000,000 files, 600 renamed, 0 problems",
                    59},
        SummaryCase{"OneIn40", kOneEach, milliseconds(40),
                    "1 folder, 1 file, 1 renamed, 1 problem", 39},
        SummaryCase{"LargeIn40", kLarge, milliseconds(4200),
                    "600 renamed, 0 problems", 39},
        SummaryCase{"CutsTheOutcomeLast", kLarge, milliseconds(4200),
                    "600 renamed, 0 prob", 19}),
    [](const auto& info) { return std::string(info.param.name); });

// Pairs an activity with a width, since each activity has its own series of shorter wordings.
struct WordedSummaryCase {
  const char* name;
  Activity activity;
  std::size_t columns;
  const char* expected;
};

class WordedSummaryLineTest : public testing::TestWithParam<WordedSummaryCase> {
};

TEST_P(WordedSummaryLineTest, SaysWhatTheRunDid) {
  const WordedSummaryCase& c = GetParam();
  // For an undo, files stands for the renames in the report, hence "2 of 3", and the folder count
  // has no place in the text.
  const WalkCounts counts{
      .folders = 1, .files = 3, .renamed = 2, .problems = 1};
  const std::string line =
      SummaryLine(counts, milliseconds(1500), c.columns, c.activity);
  EXPECT_EQ(line, c.expected);
  EXPECT_LE(line.size(), c.columns);
}

// An undo shrinks from 52 columns in full to 39 without the name, 32 without the time, and 19 for
// "2 undone, 1 problem". Below that it is cut at the exact width, so twelve columns end in a
// blank. The dry run in 40 columns drops folders and files because they would bring the line to
// 48.
INSTANTIATE_TEST_SUITE_P(
    Activities, WordedSummaryLineTest,
    testing::Values(
        WordedSummaryCase{"DryRun", Activity::kDryRun, 200,
                          "brackenwold: 1 folder, 3 files examined, 2 would "
                          "be renamed, 1 problem, 1.5 s"},
        WordedSummaryCase{"DryRunIn40", Activity::kDryRun, 40,
                          "2 would be renamed, 1 problem"},
        WordedSummaryCase{"Undo", Activity::kUndo, 200,
                          "brackenwold: 2 of 3 renames undone, 1 problem, "
                          "1.5 s"},
        WordedSummaryCase{"UndoWithoutTheName", Activity::kUndo, 45,
                          "2 of 3 renames undone, 1 problem, 1.5 s"},
        WordedSummaryCase{"UndoWithoutTheTime", Activity::kUndo, 35,
                          "2 of 3 renames undone, 1 problem"},
        WordedSummaryCase{"UndoShortest", Activity::kUndo, 25,
                          "2 undone, 1 problem"},
        WordedSummaryCase{"UndoCut", Activity::kUndo, 12, "2 undone, 1 "}),
    [](const auto& info) { return std::string(info.param.name); });

// The status line as drawn on a terminal of 80 columns that knows the erase
// sequence.
std::string Drawn(std::string_view folder = "/m") {
  // The carriage return goes back to the start of the row, and the erase sequence after the text
  // clears what a longer earlier line left to its right. The text is fitted to 79 columns, as the
  // last of the 80 stays free.
  return "\r" + StatusLine(kOneOfEach, folder, 79, kUtf8) + "\x1b[K";
}

// Members are built in the order they are declared, and progress_ has to come last: it takes the
// terminal and the stream, and its construction reads the clock, and so now_, for the start of the
// run.
class ProgressTest : public testing::Test {
 protected:
  ProgressTiming Timing() {
    // The delay before the first drawing, the least time between two drawings, and the clock. The
    // clock reads now_ at each call, so a test moves time by assigning to it.
    return {milliseconds(500), milliseconds(100), [this] { return now_; }};
  }

  // Moves the clock to `elapsed` after the start and reports progress.
  void ProgressAt(milliseconds elapsed, std::string_view folder = "/m") {
    // A default time point is also what now_ holds when progress_ is built, so adding the elapsed
    // time to it gives the time since the start.
    now_ = Clock::time_point() + elapsed;
    progress_.Progressed(kOneOfEach, folder);
  }

  std::vector<std::string> log_;
  RecordingStream errors_{"err", &log_};
  FakeTerminal terminal_;
  Clock::time_point now_;
  Progress progress_{terminal_, errors_, Timing()};
};

TEST_F(ProgressTest, DrawsAfterTheDelayAndAtMostOncePerInterval) {
  ProgressAt(milliseconds(499));
  EXPECT_THAT(log_, IsEmpty());

  // Both limits are inclusive. 500 ms meets the delay and draws; 599 ms is 99 ms after that
  // drawing and is passed over; 600 ms completes the interval and draws the new folder.
  ProgressAt(milliseconds(500));
  ProgressAt(milliseconds(599));
  ProgressAt(milliseconds(600), "/m/b");

  EXPECT_THAT(log_, ElementsAre("err " + Drawn(), "err " + Drawn("/m/b")));
}

// The first call comes before anything is drawn and the last after the line is gone, so neither
// may write. Otherwise a needless erase would reach the terminal each time other output is
// written.
TEST_F(ProgressTest, ErasesOnlyWhatIsShown) {
  progress_.Erase();
  ProgressAt(milliseconds(500));
  progress_.Erase();
  progress_.Erase();

  EXPECT_THAT(log_, ElementsAre("err " + Drawn(), "err \r\x1b[K"));
}

TEST_F(ProgressTest, WithoutTheEraseSequenceOverwritesWithBlanks) {
  terminal_.redraw_mode = Redraw::kOverwrite;
  const std::string long_line = StatusLine(kOneOfEach, "/m/long", 79, kUtf8);
  const std::string short_line = StatusLine(kOneOfEach, "/m", 79, kUtf8);

  // "/m/long" is five characters longer than "/m", so the second drawing adds five blanks to cover
  // the rest of the first. The erase then needs only as many blanks as the short line has
  // characters, and a carriage return to leave the cursor at the start.
  ProgressAt(milliseconds(500), "/m/long");
  ProgressAt(milliseconds(600), "/m");
  progress_.Erase();

  EXPECT_THAT(
      log_, ElementsAre("err \r" + long_line, "err \r" + short_line + "     ",
                        "err \r" + std::string(short_line.size(), ' ') + "\r"));
}

// A width of 40 gives 39 columns, which cuts the line within its counts. A width of 1 leaves no
// column at all, so the second call writes nothing though its interval has passed.
TEST_F(ProgressTest, LeavesTheLastColumnFree) {
  terminal_.width = 40;
  ProgressAt(milliseconds(500));
  terminal_.width = 1;
  ProgressAt(milliseconds(600));

  EXPECT_THAT(log_,
              ElementsAre("err \r" + StatusLine(kOneOfEach, "/m", 39, kUtf8) +
                          "\x1b[K"));
}

// A terminal that can't redraw never gets a status line, so there is also nothing to erase before
// the summary. The summary is still fitted to the width and closed with a line break, unlike a
// status line.
TEST_F(ProgressTest, ADumbTerminalGetsTheSummaryOnly) {
  terminal_.redraw_mode = Redraw::kNone;
  ProgressAt(milliseconds(500));
  progress_.WalkEnded(kOneOfEach);
  now_ = Clock::time_point() + milliseconds(1300);
  progress_.WriteSummary();

  EXPECT_THAT(
      log_,
      ElementsAre("err " + SummaryLine(kOneOfEach, milliseconds(1300), 79) +
                  "\r\n"));
}

// The erase has to be written before the summary; without it, a summary shorter than the status
// line would leave the end of that line on the row.
TEST_F(ProgressTest, TheSummaryTakesTheStatusLineAway) {
  ProgressAt(milliseconds(500));
  progress_.WalkEnded(kOneOfEach);
  progress_.WriteSummary();

  EXPECT_THAT(
      log_,
      ElementsAre(
          "err " + Drawn(), "err \r\x1b[K",
          "err " + SummaryLine(kOneOfEach, milliseconds(500), 79) + "\r\n"));
}

// The shorter wording with the program's name takes 59 columns, all of a
// terminal that wide; the last one stays free, so the name goes.
TEST_F(ProgressTest, TheSummaryFitsTheTerminal) {
  terminal_.width = 59;
  progress_.WalkEnded(kOneOfEach);
  // The clock moves on after the walk has ended, and the summary gives 1.3 s: the time runs to the
  // writing of the summary, not to the end of the walk.
  now_ = Clock::time_point() + milliseconds(1300);
  progress_.WriteSummary();

  EXPECT_THAT(log_, ElementsAre("err 1 folder, 1 file, 0 renamed, 0 problems, "
                                "1.3 s\r\n"));
}

// Without a call of WalkEnded there are no final counts to report, and WriteSummary must stay
// silent.
TEST_F(ProgressTest, NoWalkNoSummary) {
  progress_.WriteSummary();
  EXPECT_THAT(log_, IsEmpty());
}

// The streams under test wrap output_ and errors_, which belong to the fixture, so the log can
// still be read after the wrappers are gone.
class TerminalStreamsTest : public testing::Test {
 protected:
  // Draws the status line, writes a line to standard output, draws it again
  // and writes a line to standard error.
  void WriteBetweenDrawings(bool shows_output) {
    auto terminal = std::make_unique<FakeTerminal>();
    // Set before the terminal is moved into the streams, which own it from then on.
    terminal->shows_output = shows_output;
    // With no delay, no interval and a clock that stands still, each report of progress draws, so
    // the log depends only on what is written between the drawings.
    TerminalStreams streams(
        std::move(terminal), output_, errors_,
        {milliseconds(0), milliseconds(0), [] { return Clock::time_point(); }});
    streams.progress()->Progressed(kOneOfEach, "/m");
    static_cast<void>(streams.output().Write("line\r\n"));
    static_cast<void>(streams.output().Flush());
    // Draws again so that the write to standard error also finds a status line up, whether or not
    // the write to standard output took the first one away.
    streams.progress()->Progressed(kOneOfEach, "/m");
    static_cast<void>(streams.errors().Write("problem\r\n"));
    static_cast<void>(streams.errors().Flush());
  }

  std::vector<std::string> log_;
  RecordingStream output_{"out", &log_};
  RecordingStream errors_{"err", &log_};
};

// Addresses are compared because the caller must get its own streams back, not wrappers that
// behave alike. The null progress tells the caller that there is nothing to report progress to, so
// it has to be tested before use.
TEST_F(TerminalStreamsTest, WithoutATerminalTheStreamsAreUntouched) {
  TerminalStreams streams(nullptr, output_, errors_,
                          ProgressTiming::OfProgram());
  EXPECT_EQ(&streams.output(), &output_);
  EXPECT_EQ(&streams.errors(), &errors_);
  EXPECT_EQ(streams.progress(), nullptr);
}

TEST_F(TerminalStreamsTest, OutputOnTheTerminalErasesTheStatusLineFirst) {
  WriteBetweenDrawings(/*shows_output=*/true);
  EXPECT_THAT(log_,
              ElementsAre("err " + Drawn(), "err \r\x1b[K", "out line\r\n",
                          "err " + Drawn(), "err \r\x1b[K", "err problem\r\n"));
}

// When standard output goes elsewhere, its line can't run into the status line, so erasing would
// only make it flicker. A problem line shares the terminal with the status line and still needs
// the erase.
TEST_F(TerminalStreamsTest, OutputElsewhereLeavesTheStatusLineAlone) {
  WriteBetweenDrawings(/*shows_output=*/false);
  EXPECT_THAT(log_,
              ElementsAre("err " + Drawn(), "out line\r\n", "err " + Drawn(),
                          "err \r\x1b[K", "err problem\r\n"));
}

// The run's problem lines name files; on the terminal their controls are
// escaped, and a file or a pipe gets them as they are but for line breaks,
// which would let one problem line pass for several lines there.
TEST_F(TerminalStreamsTest, ProblemLinesAreEscapedOnTheTerminalOnly) {
  constexpr std::string_view kProblem =
      "cannot list m/\x1b[2J\xC2\x9B: Permission denied";
  // The text after the first line break has the form of a line of the rename report. Escaped as
  // \x0d\x0a, the break leaves it visibly inside the one problem line.
  constexpr std::string_view kBrokenProblem =
      "cannot list m/x\r\n/m/a-1.imap => /m/a.imap\nb: Permission denied";
  // Both sets of streams write to the same errors_, so the one expected text below holds the
  // escaped form first and the plain forms after it.
  TerminalStreams on_terminal(std::make_unique<FakeTerminal>(), output_,
                              errors_, ProgressTiming::OfProgram());
  on_terminal.problems().Write(kProblem);
  TerminalStreams elsewhere(nullptr, output_, errors_,
                            ProgressTiming::OfProgram());
  elsewhere.problems().Write(kProblem);
  elsewhere.problems().Write(kBrokenProblem);

  EXPECT_EQ(errors_.flushed(),
            "brackenwold: cannot list m/\\x1b[2J\\xc2\\x9b: Permission "
            "denied\r\n"
            "brackenwold: " +
                std::string(kProblem) +
                "\r\n"
                "brackenwold: cannot list m/x\\x0d\\x0a/m/a-1.imap => "
                "/m/a.imap\\x0ab: Permission denied\r\n");
  EXPECT_THAT(output_.flushed(), IsEmpty());
}

// Whole runs with a terminal on standard error, on a folder of 300 files
// that stay as they are, passed over and counted as the folder is entered,
// and one that is renamed, so that the status line is up when its report
// comes.
class RunOnTerminalTest : public testing::Test {
 protected:
  RunOnTerminalTest() {
    file_system_.AddDirectory("m");
    // Numbers from 1000 to 1299 give names of equal length that sort before "ze.tmp". The status
    // line therefore shows 300 files, and the summary, which counts the renamed one too, 301.
    for (int i = 0; i < 300; ++i) {
      file_system_.AddFile("m/a" + std::to_string(1000 + i) + ".imap");
    }
    file_system_.AddFile("m/ze.tmp");
  }

  // Runs the program's entry point with the streams of a terminal. The clock stands still: without
  // a delay the first report of progress draws at once, and the interval of 100 ms never passes,
  // so just one status line appears, and the elapsed time is 0.0 s.
  int RunWith(std::vector<std::string> arguments) {
    auto terminal = std::make_unique<FakeTerminal>();
    TerminalStreams streams(std::move(terminal), output_, errors_,
                            {milliseconds(0), milliseconds(100),
                             [] { return Clock::time_point(); }});
    // The services refer to the streams and to the fixture's members, so streams has to live until
    // Run returns.
    RunServices services{
        file_system_,
        file_system_,
        streams.output(),
        streams.errors(),
        streams.problems(),
        [this] { return std::make_unique<FakeAutomation>(script_); },
        "brackenwold",
        text::LeadBytes(),
        streams.progress()};
    std::vector<Argument> exact;
    for (const std::string& argument : arguments) {
      exact.push_back(Argument{argument, true});
    }
    return app::Run(exact, services);
  }

  // The writes to standard output and standard error, in order.
  std::vector<std::string> Streams() const {
    // The file system logs its own events to the same log; only those marked as a stream's are
    // kept, which includes the "out failed" of a write that fails.
    std::vector<std::string> written;
    for (const std::string& event : log_) {
      if (event.starts_with("out ") || event.starts_with("err ")) {
        written.push_back(event);
      }
    }
    return written;
  }

  static std::string Status() {
    return "err \rbrackenwold: 1 folder, 300 files, 0 renamed, 0 problems, "
           "in m\x1b[K";
  }

  // Declared first because the file system and both streams are built with its address.
  std::vector<std::string> log_;
  FakeFileSystem file_system_{&log_};
  RecordingStream output_{"out", &log_};
  RecordingStream errors_{"err", &log_};
  AutomationScript script_;
};

TEST_F(RunOnTerminalTest, EndsWithTheSummary) {
  EXPECT_EQ(RunWith({"m"}), kExitSuccess);
  EXPECT_THAT(
      Streams(),
      ElementsAre(Status(), "err \r\x1b[K", "out m/ze.tmp => m/z0.tmp\r\n",
                  "err brackenwold: 1 folder, 301 files examined, 1 "
                  "renamed, 0 problems, 0.0 s\r\n"));
}

// The rename whose report line couldn't be written isn't counted as renamed, though its file
// counts as examined. The error's own report stands between the failed write and the summary, so
// the summary is the last line even of a run that fails.
TEST_F(RunOnTerminalTest, AFailureReportIsFollowedByTheSummary) {
  output_.FailAfterFlushes(
      0, {platform::ErrorKind::kDiskFull, 28, "No space left on device"});
  EXPECT_EQ(RunWith({"m"}), kExitFailure);
  EXPECT_THAT(Streams(),
              ElementsAre(Status(), "err \r\x1b[K", "out failed",
                          StartsWith("err Exception EInOutError"),
                          "err brackenwold: 1 folder, 301 files examined, 0 "
                          "renamed, 0 problems, 0.0 s\r\n"));
}

// The longer wording costs room twice. The counts take 64 columns, and the 17 for the shortest
// folder would make 81, more than the 79 free, so the status line names no folder. The full
// summary would take 80, so "examined" is dropped.
TEST_F(RunOnTerminalTest, ADryRunSaysWhatWouldBeRenamed) {
  EXPECT_EQ(RunWith({"--dry-run", "m"}), kExitSuccess);
  EXPECT_THAT(Streams(),
              ElementsAre("err \rbrackenwold: 1 folder, 300 files, 0 would be "
                          "renamed, 0 problems\x1b[K",
                          "err \r\x1b[K", "out m/ze.tmp => m/z0.tmp\r\n",
                          "err brackenwold: 1 folder, 301 files, 1 would be "
                          "renamed, 0 problems, 0.0 s\r\n"));
}

// The undo of a report of two renames, the later of which cannot be
// reversed since its old name is taken again.
TEST_F(RunOnTerminalTest, AnUndoShowsItsStatusLineAndSummary) {
  // The fixture has already made "m/ze.tmp", which is the old name that stands in the way of
  // undoing the second rename. The first one has its old name free.
  file_system_.AddFile("m/inbox.imap");
  file_system_.AddFile("m/z0.tmp");
  file_system_.AddFile("report.txt");
  file_system_.SetContent("report.txt",
                          "m/inbox-1.imap => m/inbox.imap\r\n"
                          "m/ze.tmp => m/z0.tmp\r\n");

  EXPECT_EQ(RunWith({"--undo", "report.txt"}), kExitProblems);
  const std::vector<std::string> written = Streams();
  ASSERT_FALSE(written.empty());
  // The report is undone from its last line back, so the first status line is at "m/z0.tmp", with
  // none undone yet but the total of 2 already known.
  EXPECT_EQ(written.front(),
            "err \rbrackenwold: 0 of 2 renames undone, 0 problems, at "
            "m/z0.tmp\x1b[K");
  EXPECT_EQ(written.back(),
            "err brackenwold: 1 of 2 renames undone, 1 problem, 0.0 s\r\n");
  // The problem with the later rename must not stop the undo: the earlier one is still reversed.
  EXPECT_TRUE(file_system_.Exists("m/inbox-1.imap"));
}

TEST_F(RunOnTerminalTest, ARunThatWalksNothingHasNoSummary) {
  // Two paths are answered with the usage text, and the exit code is still success. This run has
  // to leave errors_ empty, as the second run below writes to the same stream and is checked from
  // its start.
  EXPECT_EQ(RunWith({"m", "m"}), kExitSuccess);
  EXPECT_EQ(output_.flushed(), kExpectedUsage);
  EXPECT_THAT(errors_.flushed(), IsEmpty());

  // A run without arguments turns to the automation, whose class lookup is made to fail here.
  // Setting the script this late works because the automation is only created from it during the
  // run.
  script_.class_id_result =
      platform::SystemError{platform::ErrorKind::kOther,
                            platform::kResultInvalidClassString, "Invalid"};
  EXPECT_EQ(RunWith({}), kExitFailure);
  EXPECT_THAT(errors_.flushed(), StartsWith("Exception EOleSysError"));
  EXPECT_THAT(errors_.flushed(), testing::Not(testing::HasSubstr("examined")));
}

}  // namespace
}  // namespace brackenwold::app
