#include "app/undo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "support/fake_file_system.h"

namespace brackenwold::app {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::FakeFileSystem;
using testing_support::RecordingStream;

struct RefusalCase {
  const char* name;
  const char* journal;
  const char* refusal;
  bool tampered;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class JournalRefusalTest : public testing::TestWithParam<RefusalCase> {};

// Every line is checked before anything is renamed, so that an edited
// journal cannot make a run rename arbitrary files.
TEST_P(JournalRefusalTest, RefusesLinesNoRunWrote) {
  const JournalReading reading =
      ReadJournal(GetParam().journal, '/', platform::LeadBytes());
  EXPECT_THAT(reading.refusals, ElementsAre(GetParam().refusal));
  EXPECT_EQ(reading.tampered, GetParam().tampered);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, JournalRefusalTest,
    testing::Values(
        RefusalCase{
            "OtherFolder", "m/e.tmp => m/0.tmp\r\nm/e.tmp => n/0.tmp\r\n",
            "line 2: its two paths do not lie in the same folder", true},
        RefusalCase{"NotTheRepair", "m/e.tmp => m/passwd\r\n",
                    "line 1: its new name is not what the repair makes of "
                    "the old one",
                    true},
        // A file not renamed by the repair at all.
        RefusalCase{"NotQualifying", "m/e.txt => m/0.txt\r\n",
                    "line 1: its new name is not what the repair makes of "
                    "the old one",
                    true},
        RefusalCase{"Ambiguous", "m/a => b.tmp => m/a => 0.tmp\r\n",
                    "line 1: \" => \" appears in it more than once, so its "
                    "two paths cannot be told apart",
                    true},
        RefusalCase{"NoArrow", "m/e.tmp\r\n",
                    "line 1: it holds no \" => \" between two paths", true},
        // A run killed while writing its last line never made that rename;
        // the lines before it are sound.
        RefusalCase{"CutOff", "m/e.tmp => m/0.tmp\r\nm/ae.tmp => m/a1.t",
                    "line 2: it does not end in CR LF; the run ended while "
                    "writing it, before its rename",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JournalTest, ReadsWhatARunWrote) {
  const JournalReading reading = ReadJournal(
      "m/Ee.tmp => m/09.tmp\r\n"
      "m/d/a-b-c.imap => m/d/a.imap\r\n"
      "x.-tmp => x.-tmp\r\n",
      '/', platform::LeadBytes());
  EXPECT_THAT(reading.refusals, IsEmpty());
  ASSERT_EQ(reading.entries.size(), 3u);
  EXPECT_EQ(reading.entries[1].line, 2u);
  EXPECT_EQ(reading.entries[1].old_path, "m/d/a-b-c.imap");
  EXPECT_EQ(reading.entries[1].new_path, "m/d/a.imap");
}

// Code page 932, where テ is 0x83 0x65 (its second byte an "e") and 表 is
// 0x95 0x5C (its second byte a backslash). The journal is read by the same
// characters as the run that wrote it.
struct DoubleByteJournalCase {
  const char* name;
  const char* journal;
  // Empty where the line is accepted.
  const char* refusal;
};

void PrintTo(const DoubleByteJournalCase& c, std::ostream* out) {
  *out << c.name;
}

class DoubleByteJournalTest
    : public testing::TestWithParam<DoubleByteJournalCase> {};

TEST_P(DoubleByteJournalTest, ReadsPathsByCharacters) {
  const platform::LeadBytes code_page_932({{0x81, 0x9F}, {0xE0, 0xFC}});
  const JournalReading reading =
      ReadJournal(GetParam().journal, '\\', code_page_932);
  if (*GetParam().refusal == '\0') {
    EXPECT_THAT(reading.refusals, IsEmpty());
    EXPECT_EQ(reading.entries.size(), 1u);
  } else {
    EXPECT_THAT(reading.refusals, ElementsAre(GetParam().refusal));
    EXPECT_TRUE(reading.tampered);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CodePage932, DoubleByteJournalTest,
    testing::Values(
        DoubleByteJournalCase{"TrailByteE",
                              "j\\\x83\x65"
                              "e.tmp => j\\\x83\x65"
                              "0.tmp\r\n",
                              ""},
        DoubleByteJournalCase{"TrailByteBackslash",
                              "j\\\x95\\e.tmp => j\\\x95\\0.tmp\r\n", ""},
        // What reading byte by byte made of テe.tmp: the trail byte
        // became a digit.
        DoubleByteJournalCase{
            "TrailByteRewritten",
            "j\\\x83\x65"
            "e.tmp => j\\\x83"
            "10.tmp\r\n",
            "line 1: its new name is not what the repair makes of the old "
            "one"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReverseRenamesTest, ReversesLastFirstWritingEachLineBeforeItsRename) {
  std::vector<std::string> log;
  FakeFileSystem file_system(&log);
  file_system.AddDirectory("m");
  file_system.AddFile("m/0.tmp");
  file_system.AddFile("m/a1.tmp");
  file_system.AddFile("m/x.-tmp");
  // The second rename of the run never happened: its old name is taken.
  file_system.AddFile("m/b2.tmp");
  file_system.AddFile("m/be.tmp");
  RecordingStream report("out", &log);
  RecordingStream problems("err", &log);
  walk::ProblemLines problem_lines(problems);
  const std::vector<JournalEntry> entries = {{1, "m/e.tmp", "m/0.tmp"},
                                             {2, "m/ae.tmp", "m/a1.tmp"},
                                             {3, "m/x.-tmp", "m/x.-tmp"},
                                             {4, "m/be.tmp", "m/b2.tmp"}};

  const UndoResult result =
      ReverseRenames(entries, file_system, report, problem_lines);

  EXPECT_TRUE(result.output.ok());
  EXPECT_TRUE(result.had_problems);
  EXPECT_THAT(
      log,
      ElementsAre("out m/b2.tmp => m/be.tmp\r\n", "rename m/b2.tmp -> m/be.tmp",
                  "err brackenwold: cannot rename m/b2.tmp to m/be.tmp: File "
                  "exists\r\n",
                  "out m/a1.tmp => m/ae.tmp\r\n", "rename m/a1.tmp -> m/ae.tmp",
                  "out m/0.tmp => m/e.tmp\r\n", "rename m/0.tmp -> m/e.tmp"));
  EXPECT_TRUE(file_system.Exists("m/e.tmp"));
  EXPECT_TRUE(file_system.Exists("m/ae.tmp"));
  EXPECT_TRUE(file_system.Exists("m/b2.tmp"));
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

  const UndoResult result = ReverseRenames({{1, "m/e.tmp", "m/0.tmp"}},
                                           file_system, report, problem_lines);

  EXPECT_FALSE(result.output.ok());
  EXPECT_TRUE(file_system.Exists("m/0.tmp"));
}

}  // namespace
}  // namespace brackenwold::app
