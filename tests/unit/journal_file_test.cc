/*
 * Checks the text journal of a run's renames from both sides: what the writer puts out and when,
 * and what the reader makes of it. The writer's calls follow a fixed order, Begin, then Planned
 * and Finished for each rename, then End, and a recording stream keeps one log entry for each
 * write that went out. WrittenJournal plays one such run, and several tests compare its text, read
 * it back or cut it short. Hand-written journals cover the older form and the texts the reader
 * must refuse. Names pass through a percent encoding, so that spaces and line ends can separate
 * fields and records.
 */
#include "app/journal_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "support/fake_file_system.h"

namespace brackenwold::app {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::RecordingStream;

TEST(JournalNameTest, EveryByteRoundTripsInPrintableCharacters) {
  std::string every_byte;
  // The counter is an int because an eight-bit char could never reach 256 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const std::string encoded = EncodeName(every_byte);
  for (const char c : encoded) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned, they fail the second. The slash is barred as well because a record uses it
    // to separate folders.
    EXPECT_TRUE(c > ' ' && c <= '~' && c != '/') << static_cast<int>(c);
  }
  EXPECT_EQ(DecodeName(encoded), every_byte);
  // The percent sign is itself escaped, or decoding could not tell it from the start of an escape.
  // Hex digits are in upper case.
  EXPECT_EQ(EncodeName("a b/%\r\n"), "a%20b%2F%25%0D%0A");
}

class JournalNameRefusalTest : public testing::TestWithParam<const char*> {};

// Each name has one spelling, so that an edited one shows.
TEST_P(JournalNameRefusalTest, RefusesWhatEncodeNeverWrites) {
  EXPECT_EQ(DecodeName(GetParam()), std::nullopt);
}

// "%41" escapes a letter that needs no escape, and "%2f" uses a lower-case digit. "%2" and "%"
// stop short, and "%G0" has a digit that is not hex. The last kind holds a raw space, slash or
// byte above 0x7F, which the encoder would have escaped.
INSTANTIATE_TEST_SUITE_P(Spellings, JournalNameRefusalTest,
                         testing::Values("%41", "%2f", "%2", "%", "a b", "%G0",
                                         "a/b", "a\x80"));

// A run's journal: the root "m" with a rename in it, one in its folder
// "d e" that failed, and one the run was ended before it recorded, by a
// report line it could not write.
std::string WrittenJournal(std::vector<std::string>* log) {
  // The stream and the writer live only as long as this call; the caller keeps the returned text
  // and, through log, the separate writes.
  RecordingStream file("journal", log);
  JournalWriter writer(file);
  EXPECT_TRUE(
      writer.Begin({"m/", "m", "./m"}, {"/home/a b", "en_US.UTF-8"}).ok());
  walk::PlannedRename first;
  first.old_name = "e.tmp";
  first.new_name = "0.tmp";
  first.identity = platform::FileIdentity{7, 42, 0};
  // Seconds, then nanoseconds. The journal pads the second part to nine digits, so this becomes
  // 1700000000.000000005; without the padding, 5 would read as half a second.
  first.born = platform::FileTime{1700000000, 5};
  EXPECT_TRUE(writer.Planned(first).ok());
  // The rename by a new link that a file system numbering inodes by path
  // makes gave the file a new identity.
  const platform::EntryStamp renamed{
      {7, 43, 0}, std::nullopt, platform::FileChange{1024, {1700000001, 9}}};
  // The stamp is written after the number as identity, size and change time: 7:43:0 1024
  // 1700000001.000000009.
  EXPECT_TRUE(writer.Finished(platform::Status(), renamed).ok());
  walk::PlannedRename second;
  // Folders are encoded one by one and joined by slashes from the root, giving /d%20e/x; the first
  // rename has none and gets a bare slash. Identity and birth time are left unset here, so each is
  // written as a dash.
  second.folders = {"d e", "x"};
  second.old_name = "a e.tmp";
  second.new_name = "a 1.tmp";
  EXPECT_TRUE(writer.Planned(second).ok());
  // Only the message reaches the record, "failed 2 File%20exists"; the kind and the number 17 are
  // not written.
  EXPECT_TRUE(writer
                  .Finished(platform::SystemError{platform::ErrorKind::kExists,
                                                  17, "File exists"},
                            std::nullopt)
                  .ok());
  walk::PlannedRename third;
  // The folder field becomes a dot instead of a path starting with a slash. The names then carry
  // the path themselves, with its slash escaped: r%2Fe.tmp.
  third.in_working_directory = true;
  third.old_name = "r/e.tmp";
  third.new_name = "r/2.tmp";
  third.identity = platform::FileIdentity{1, 2, 3};
  // Born before 1970.
  third.born = platform::FileTime{-1, 999999999};
  // No Finished follows, so the journal goes from this record to the end record, and the reader
  // must report the outcome as unknown.
  EXPECT_TRUE(writer.Planned(third).ok());
  RunEnd end;
  end.how = RunEnd::How::kFailure;
  end.kind = "EInOutError";
  end.message = "Broken pipe";
  end.status = 1;
  // The counts follow the status in this order, so the record reads "1 2 5 1 1".
  end.counts = {2, 5, 1, 1};
  // Written in seconds with three decimals: 12034 milliseconds become 12.034.
  end.duration = std::chrono::milliseconds(12034);
  EXPECT_TRUE(writer.End(end).ok());
  return file.flushed();
}

// Each record goes out before the step after it; the outcome of a rename
// done waits for the record after it and goes out in the same write.
TEST(JournalFileTest, WritesEachRecordOutBeforeTheNextStep) {
  std::vector<std::string> log;
  const std::string journal = WrittenJournal(&log);
  // The seven lines from the version to the collation form the header. The path given, the one
  // printed and the one opened are kept apart, as "m/", "m" and "./m" differ in this run.
  EXPECT_EQ(journal,
            "brackenwold journal 2\n"
            "program " BRACKENWOLD_PROJECT_VERSION
            "\n"
            "root m%2F\n"
            "printed m\n"
            "opened .%2Fm\n"
            "cwd %2Fhome%2Fa%20b\n"
            "collation en_US.UTF-8\n"
            "rename 1 / e.tmp 0.tmp 7:42:0 1700000000.000000005\n"
            "done 1 7:43:0 1024 1700000001.000000009\n"
            "rename 2 /d%20e/x a%20e.tmp a%201.tmp - -\n"
            "failed 2 File%20exists\n"
            "rename 3 . r%2Fe.tmp r%2F2.tmp 1:2:3 -1.999999999\n"
            "end failure EInOutError Broken%20pipe 1 2 5 1 1 12.034\n");
  // Begin, three Planned calls, one failed Finished and End make six writes. The successful
  // Finished makes none of its own, since its record travels with rename 2.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_THAT(log[0], testing::StartsWith("journal brackenwold journal 2\n"));
  EXPECT_EQ(log[1],
            "journal rename 1 / e.tmp 0.tmp 7:42:0 1700000000.000000005\n");
  EXPECT_EQ(log[2],
            "journal done 1 7:43:0 1024 1700000001.000000009\n"
            "rename 2 /d%20e/x a%20e.tmp a%201.tmp - -\n");
  // A failed outcome is not held back like a done one: it is out before rename 3 is planned.
  EXPECT_EQ(log[3], "journal failed 2 File%20exists\n");
  EXPECT_EQ(log[4],
            "journal rename 3 . r%2Fe.tmp r%2F2.tmp 1:2:3 -1.999999999\n");
  EXPECT_THAT(log[5], testing::StartsWith("journal end failure "));
}

// One way for a run to end after a single successful rename. The header and the rename record are
// the same two writes in each case, so the expected writes start with the third.
struct HeldOutcomeCase {
  const char* name;
  // Whether the writer is told to write the outcome out before the end.
  bool write_held;
  // The writes after the rename's own record.
  std::vector<std::string> writes;
};

// GoogleTest finds this overload by the argument's type and prints the case's name; without it, a
// failure would show the struct as raw bytes.
void PrintTo(const HeldOutcomeCase& c, std::ostream* out) { *out << c.name; }

class HeldOutcomeTest : public testing::TestWithParam<HeldOutcomeCase> {};

// The outcome of the last rename done goes out once, with the end record or
// on its own where the run asks for it first.
TEST_P(HeldOutcomeTest, GoesOutOnceBeforeTheEnd) {
  std::vector<std::string> log;
  RecordingStream file("journal", &log);
  JournalWriter writer(file);
  ASSERT_TRUE(writer.Begin({"m", "m", "m"}, {std::nullopt, "C"}).ok());
  walk::PlannedRename rename;
  rename.old_name = "e.tmp";
  rename.new_name = "0.tmp";
  ASSERT_TRUE(writer.Planned(rename).ok());
  ASSERT_TRUE(writer
                  .Finished(platform::Status(),
                            platform::EntryStamp{
                                {7, 42, 0}, std::nullopt, std::nullopt})
                  .ok());
  if (GetParam().write_held) {
    // The first call writes the done record out, and the second must succeed without adding a
    // write, which the count of log entries below confirms.
    ASSERT_TRUE(writer.WriteHeld().ok());
    // Nothing is held any more.
    ASSERT_TRUE(writer.WriteHeld().ok());
  }
  // The fields left alone stand for a completed run with status 0 and no duration, hence "end
  // completed 0 1 1 1 0 0.000".
  RunEnd end;
  end.counts = {1, 1, 1, 0};
  ASSERT_TRUE(writer.End(end).ok());
  // This must stop the test on a wrong count, since begin() + 2 below would be out of range for a
  // log with fewer than two entries.
  ASSERT_EQ(log.size(), 2 + GetParam().writes.size());
  EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()),
            GetParam().writes);
}

// Not asking first leaves the done record to share a write with the end record; asking first
// splits them into two. The last argument turns each case's name into the test's suffix, so names
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Ends, HeldOutcomeTest,
    testing::Values(HeldOutcomeCase{"WithTheEnd",
                                    false,
                                    {"journal done 1 7:42:0 - -\n"
                                     "end completed 0 1 1 1 0 0.000\n"}},
                    HeldOutcomeCase{
                        "AskedFirst",
                        true,
                        {"journal done 1 7:42:0 - -\n",
                         "journal end completed 0 1 1 1 0 0.000\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JournalFileTest, ReadsBackWhatWasWritten) {
  std::vector<std::string> log;
  const JournalFileReading reading = ReadJournalFile(WrittenJournal(&log));
  EXPECT_EQ(reading.refusal, "");
  // This flag is set for a last line without its line end; here the end record is complete.
  EXPECT_FALSE(reading.cut_off);
  EXPECT_EQ(reading.root.given, "m/");
  EXPECT_EQ(reading.root.printed, "m");
  EXPECT_EQ(reading.root.opened, "./m");
  EXPECT_EQ(reading.setting.working_folder, "/home/a b");
  EXPECT_EQ(reading.setting.collation, "en_US.UTF-8");
  // An ASSERT rather than an EXPECT, because the lines below dereference the optional.
  ASSERT_TRUE(reading.end);
  EXPECT_EQ(reading.end->how, RunEnd::How::kFailure);
  EXPECT_EQ(reading.end->kind, "EInOutError");
  EXPECT_EQ(reading.end->message, "Broken pipe");
  EXPECT_EQ(reading.end->status, 1u);
  EXPECT_EQ(reading.end->counts, (walk::WalkCounts{2, 5, 1, 1}));
  EXPECT_EQ(reading.end->duration, std::chrono::milliseconds(12034));
  ASSERT_EQ(reading.renames.size(), 3u);
  const RecordedRename& first = reading.renames[0];
  EXPECT_FALSE(first.in_working_directory);
  EXPECT_THAT(first.folders, IsEmpty());
  EXPECT_EQ(first.old_name, "e.tmp");
  EXPECT_EQ(first.new_name, "0.tmp");
  EXPECT_EQ(first.identity, (platform::FileIdentity{7, 42, 0}));
  EXPECT_EQ(first.born, (platform::FileTime{1700000000, 5}));
  EXPECT_EQ(first.outcome, RecordedRename::Outcome::kDone);
  ASSERT_TRUE(first.renamed);
  EXPECT_EQ(first.renamed->identity, (platform::FileIdentity{7, 43, 0}));
  // A done record has fields for identity, size and change time but none for a birth time.
  EXPECT_EQ(first.renamed->born, std::nullopt);
  EXPECT_EQ(first.renamed->change,
            (platform::FileChange{1024, {1700000001, 9}}));
  const RecordedRename& second = reading.renames[1];
  EXPECT_THAT(second.folders, ElementsAre("d e", "x"));
  EXPECT_EQ(second.old_name, "a e.tmp");
  EXPECT_EQ(second.identity, std::nullopt);
  EXPECT_EQ(second.born, std::nullopt);
  EXPECT_EQ(second.outcome, RecordedRename::Outcome::kFailed);
  EXPECT_EQ(second.failure, "File exists");
  const RecordedRename& third = reading.renames[2];
  EXPECT_TRUE(third.in_working_directory);
  EXPECT_EQ(third.new_name, "r/2.tmp");
  EXPECT_EQ(third.identity, (platform::FileIdentity{1, 2, 3}));
  EXPECT_EQ(third.born, (platform::FileTime{-1, 999999999}));
  EXPECT_EQ(third.outcome, RecordedRename::Outcome::kUnknown);
}

// Earlier runs wrote neither birth times nor what the file was just after
// its rename; their journals are still read, by the identity alone.
TEST(JournalFileTest, ReadsTheFirstForm) {
  // This form has no cwd or collation line in its header. A rename record stops after the
  // identity, a done record after the number, and a dash still marks a missing identity.
  const JournalFileReading reading = ReadJournalFile(
      "brackenwold journal 1\nprogram 1\nroot m\nprinted m\nopened m\n"
      "rename 1 / e.tmp 0.tmp 7:42:0\ndone 1\n"
      "rename 2 / ae.tmp a1.tmp -\nfailed 2 File%20exists\n");
  EXPECT_EQ(reading.refusal, "");
  ASSERT_EQ(reading.renames.size(), 2u);
  EXPECT_EQ(reading.renames[0].identity, (platform::FileIdentity{7, 42, 0}));
  EXPECT_EQ(reading.renames[0].born, std::nullopt);
  EXPECT_EQ(reading.renames[0].outcome, RecordedRename::Outcome::kDone);
  // Empty rather than a stamp with empty parts, because "done 1" says nothing about the file.
  EXPECT_EQ(reading.renames[0].renamed, std::nullopt);
  EXPECT_EQ(reading.renames[1].outcome, RecordedRename::Outcome::kFailed);
  EXPECT_EQ(reading.setting.working_folder, std::nullopt);
  EXPECT_EQ(reading.end, std::nullopt);
}

// Each way a run ends, and a working folder that could not be read.
TEST(JournalFileTest, ReadsEveryEndBack) {
  // The kind and message stay empty, since a completed end record has no fields for them.
  RunEnd completed;
  completed.status = 2;
  completed.counts = {1, 2, 3, 4};
  RunEnd interrupted;
  interrupted.how = RunEnd::How::kInterrupted;
  interrupted.kind = "SIGINT";
  interrupted.status = 130;
  interrupted.duration = std::chrono::milliseconds(999);
  RunEnd failure;
  failure.how = RunEnd::How::kFailure;
  // A lone dash marks a missing value in other fields, so a kind that is itself a dash, next to an
  // empty message, checks that both texts come back exactly and do not shift the fields after
  // them.
  failure.kind = "-";
  failure.message = "";
  // Larger than 2147483647, so a signed 32-bit status could not hold it.
  failure.status = 3221225786u;
  for (const RunEnd& end : {completed, interrupted, failure}) {
    std::vector<std::string> log;
    RecordingStream file("journal", &log);
    // A fresh writer and stream for each end, as nothing may follow an end record in a journal.
    JournalWriter writer(file);
    ASSERT_TRUE(writer.Begin({"m", "m", "m"}, {std::nullopt, "C"}).ok());
    ASSERT_TRUE(writer.End(end).ok());
    const JournalFileReading reading = ReadJournalFile(file.flushed());
    EXPECT_EQ(reading.refusal, "") << file.flushed();
    EXPECT_EQ(reading.setting.working_folder, std::nullopt);
    EXPECT_EQ(reading.end, end) << file.flushed();
  }
}

// A run killed outright wrote no end record, in the middle of a rename.
TEST(JournalFileTest, ReadsAJournalWithoutItsEnd) {
  std::vector<std::string> log;
  std::string journal = WrittenJournal(&log);
  // Encoded text holds no raw spaces, so the last "end " is the start of the end record. Erasing
  // from there leaves a journal that stops cleanly after the line of rename 3.
  journal.erase(journal.rfind("end "));
  const JournalFileReading reading = ReadJournalFile(journal);
  EXPECT_EQ(reading.refusal, "");
  EXPECT_EQ(reading.end, std::nullopt);
  ASSERT_EQ(reading.renames.size(), 3u);
  EXPECT_EQ(reading.renames[2].outcome, RecordedRename::Outcome::kUnknown);
}

TEST(JournalFileTest, ALastRecordWithoutItsLineEndIsLeftOut) {
  std::vector<std::string> log;
  std::string journal = WrittenJournal(&log);
  journal.erase(journal.rfind("end "));
  // Even with its line end, a bare "done 3" would be refused in version 2, which wants three more
  // fields. The empty refusal therefore shows that the unfinished line is dropped before it is
  // judged.
  const JournalFileReading reading = ReadJournalFile(journal + "done 3");
  EXPECT_EQ(reading.refusal, "");
  EXPECT_TRUE(reading.cut_off);
  ASSERT_EQ(reading.renames.size(), 3u);
  EXPECT_EQ(reading.renames[2].outcome, RecordedRename::Outcome::kUnknown);
}

TEST(JournalNameInFolderTest, IsDatedInUtcAndNumberedFromTheSecond) {
  // 2024-02-29 23:59:07 UTC.
  const std::chrono::system_clock::time_point at(
      std::chrono::seconds(1709251147));
  EXPECT_EQ(DatedJournalName(at, 1), "brackenwold-20240229-235907.journal");
  EXPECT_EQ(DatedJournalName(at, 2), "brackenwold-20240229-235907-2.journal");
  // Parts of a second are cut off, not rounded: 07.999 stays at 07. The number 1 adds no suffix,
  // while others are appended as they are.
  EXPECT_EQ(DatedJournalName(at + std::chrono::milliseconds(999), 13),
            "brackenwold-20240229-235907-13.journal");
}

constexpr char kFirstFormStart[] =
    "brackenwold journal 1\nprogram 1\nroot m\nprinted m\nopened m\n"
    "rename 1 / e.tmp 0.tmp 1:2:0\n";

// A sound start, the records appended to it, and the exact refusal they must cause. The start
// comes last, so that cases in the first form can leave it out.
struct RefusalCase {
  const char* name;
  // What follows `start`.
  std::string records;
  const char* refusal;
  // A sound header and a first rename.
  const char* start = kFirstFormStart;
};

constexpr char kStart[] =
    "brackenwold journal 2\nprogram 1\nroot m\nprinted m\nopened m\n"
    "cwd %2Fw\ncollation C\n"
    "rename 1 / e.tmp 0.tmp 1:2:0 5.000000000\n";

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class JournalFileRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(JournalFileRefusalTest, RefusesTheWholeJournal) {
  const JournalFileReading reading =
      ReadJournalFile(GetParam().start + GetParam().records);
  EXPECT_EQ(reading.refusal, GetParam().refusal);
  // One bad line discards everything, including the sound rename 1 that each start contains.
  EXPECT_THAT(reading.renames, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Records, JournalFileRefusalTest,
    testing::Values(
        RefusalCase{"OutcomeMissingMidway", "rename 2 / ae.tmp a1.tmp 1:3:0\n",
                    "line 7: the rename before it has no outcome, yet the "
                    "run went on"},
        RefusalCase{"NumberSkipped", "done 1\nrename 3 / ae.tmp a1.tmp -\n",
                    "line 8: its number does not follow the one before"},
        RefusalCase{"OutcomeOfAnother", "done 2\n",
                    "line 7: it is the outcome of no rename recorded right "
                    "before it"},
        RefusalCase{"OutcomeTwice", "done 1\nfailed 1 x\n",
                    "line 8: it is the outcome of no rename recorded right "
                    "before it"},
        RefusalCase{"NulInAName", "done 1\nrename 2 / a%00e.tmp a0.tmp -\n",
                    "line 8: a folder, a name or the identity in it is not "
                    "written as the program writes them"},
        RefusalCase{"FolderNotFromTheRoot",
                    "done 1\nrename 2 d ae.tmp a1.tmp -\n",
                    "line 8: a folder, a name or the identity in it is not "
                    "written as the program writes them"},
        RefusalCase{"EmptyFolderName",
                    "done 1\nrename 2 /d//x ae.tmp a1.tmp -\n",
                    "line 8: a folder, a name or the identity in it is not "
                    "written as the program writes them"},
        RefusalCase{"IdentityOfTwoParts",
                    "done 1\nrename 2 / ae.tmp a1.tmp 1:2\n",
                    "line 8: a folder, a name or the identity in it is not "
                    "written as the program writes them"},
        RefusalCase{"UnknownRecord", "done 1\nmove 2\n",
                    "line 8: it is no record the program writes"},
        RefusalCase{"EmptyLine", "done 1\n\n",
                    "line 8: it is no record the program writes"},
        // Each form is read by its own fields alone.
        RefusalCase{"LaterRecordInTheFirstForm", "done 1 1:2:0 3 5.000000000\n",
                    "line 7: it is no record the program writes"},
        RefusalCase{"FirstFormRecordInALaterJournal",
                    "done 1 - - -\nrename 2 / ae.tmp a1.tmp -\n",
                    "line 10: it is no record the program writes", kStart},
        RefusalCase{"FirstFormOutcomeInALaterJournal", "done 1\n",
                    "line 9: it is no record the program writes", kStart},
        RefusalCase{"BirthTimeWithoutItsNanoseconds",
                    "done 1 - - -\nrename 2 / ae.tmp a1.tmp - 5.5\n",
                    "line 10: a folder, a name or the identity in it is not "
                    "written as the program writes them",
                    kStart},
        RefusalCase{"NanosecondsPastASecond", "done 1 1:2:0 3 5.1000000000\n",
                    "line 9: the identity, the size or the change time in it "
                    "is not written as the program writes them",
                    kStart},
        RefusalCase{"SizeWithoutItsChangeTime", "done 1 1:2:0 3 -\n",
                    "line 9: the identity, the size or the change time in it "
                    "is not written as the program writes them",
                    kStart},
        RefusalCase{"AsideNameInTheFirstForm", "aside 1 .h\ndone 1\n",
                    "line 7: it is no record the program writes"},
        RefusalCase{"AsideNameOfAnotherRename", "aside 2 .h\n",
                    "line 9: it names no rename recorded before it and still "
                    "under way",
                    kStart},
        RefusalCase{"AsideNameAfterTheOutcome", "done 1 - - -\naside 1 .h\n",
                    "line 10: it names no rename recorded before it and still "
                    "under way",
                    kStart},
        RefusalCase{"AsideNameInAnotherFolder", "aside 1 ..%2F.h\n",
                    "line 9: its name is not one of a folder's entries",
                    kStart},
        RefusalCase{"ChangeTimeWithoutTheIdentity", "done 1 - 3 5.000000000\n",
                    "line 9: the identity, the size or the change time in it "
                    "is not written as the program writes them",
                    kStart},
        RefusalCase{"RecordAfterTheEnd",
                    "done 1 - - -\nend completed 0 1 1 1 0 0.010\n"
                    "rename 2 / ae.tmp a1.tmp - -\n",
                    "line 11: it follows the record of the run's end", kStart},
        RefusalCase{"EndOfNoKnownKind",
                    "done 1 - - -\nend killed 0 1 1 1 0 0.010\n",
                    "line 10: it is no end of a run as the program records "
                    "one",
                    kStart},
        RefusalCase{"FailureWithoutItsMessage",
                    "done 1 - - -\nend failure EInOutError 1 1 1 1 0 0.010\n",
                    "line 10: it is no end of a run as the program records "
                    "one",
                    kStart},
        RefusalCase{"InterruptedWithoutItsSignal",
                    "done 1 - - -\nend interrupted 130 1 1 1 0 0.010\n",
                    "line 10: it is no end of a run as the program records "
                    "one",
                    kStart},
        RefusalCase{"DurationInWholeSeconds",
                    "done 1 - - -\nend completed 0 1 1 1 0 1\n",
                    "line 10: it is no end of a run as the program records "
                    "one",
                    kStart},
        RefusalCase{"EndInTheFirstForm",
                    "done 1\nend completed 0 1 1 1 0 0.010\n",
                    "line 8: it is no record the program writes"}),
    [](const auto& info) { return std::string(info.param.name); });

// A user may nest his folders as deep as the walk goes, with names of
// bytes the journal writes in three characters each: the record of a rename
// there runs to megabytes, and is still one record like any other.
TEST(JournalFileTest, ReadsTheRecordOfARenameAnyDepthDown) {
  std::string folders;
  // Each level adds a slash and 255 escapes of three characters, 766 in all, and 5600 levels make
  // 4289600, just over the 4194304 checked below. A reader with a limit of 4 MiB on a line would
  // fail here.
  for (int level = 0; level < 5600; ++level) {
    folders += "/";
    for (int byte = 0; byte < 255; ++byte) folders += "%FF";
  }
  ASSERT_GT(folders.size(), std::size_t{4} << 20);
  const JournalFileReading reading =
      ReadJournalFile(std::string(kFirstFormStart) + "done 1\nrename 2 " +
                      folders + " ae.tmp a1.tmp -\ndone 2\n");
  EXPECT_EQ(reading.refusal, "");
  ASSERT_EQ(reading.renames.size(), 2u);
  EXPECT_EQ(reading.renames[1].folders.size(), 5600u);
  EXPECT_EQ(reading.renames[1].outcome, RecordedRename::Outcome::kDone);
}

// A rename by way of hidden names records each before it is taken.
TEST(JournalFileTest, ReadsBackTheNamesARenameTookForAWhile) {
  std::vector<std::string> log;
  RecordingStream file("journal", &log);
  JournalWriter writer(file);
  ASSERT_TRUE(writer.Begin({"m", "m", "m"}, {std::nullopt, "C"}).ok());
  walk::PlannedRename rename;
  rename.old_name = "e.tmp";
  rename.new_name = "0.tmp";
  ASSERT_TRUE(writer.Planned(rename).ok());
  // Allowed only between Planned and Finished. The record takes the number of the rename under
  // way, which is why both names are written with 1.
  ASSERT_TRUE(writer.Aside(".hidden 1").ok());
  ASSERT_TRUE(writer.Aside(".hidden-link").ok());
  // Checked before any further call, so neither name was held back the way a done outcome is.
  EXPECT_THAT(file.flushed(),
              testing::EndsWith("aside 1 .hidden%201\naside 1 .hidden-link\n"));

  const JournalFileReading reading = ReadJournalFile(file.flushed());
  EXPECT_EQ(reading.refusal, "");
  ASSERT_EQ(reading.renames.size(), 1u);
  EXPECT_THAT(reading.renames[0].aside_names,
              ElementsAre(".hidden 1", ".hidden-link"));
  // Neither Finished nor End was called, as in a run stopped midway: the hidden names are known,
  // the outcome is not.
  EXPECT_EQ(reading.renames[0].outcome, RecordedRename::Outcome::kUnknown);
}

TEST(JournalFileTest, RefusesAForeignHeader) {
  // This header breaks off after the root, without its printed and opened lines. A header is
  // refused as a whole, so the message gives no line number.
  EXPECT_EQ(
      ReadJournalFile("brackenwold journal 1\nprogram 1\nroot m\n").refusal,
      "its header is not the one the program writes");
  // Version 2 names the working folder and the collation.
  EXPECT_EQ(ReadJournalFile("brackenwold journal 2\nprogram 1\nroot m\n"
                            "printed m\nopened m\nrename 1 / e.tmp 0.tmp - -\n")
                .refusal,
            "its header is not the one the program writes");
}

}  // namespace
}  // namespace brackenwold::app
