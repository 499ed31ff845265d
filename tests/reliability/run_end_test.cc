// The journal as the whole record of a run: it ends with how the run ended,
// whether it completed, failed, or was asked to stop by a signal in the
// middle of its walk, and every such journal undoes the run completely, from
// any folder; a run killed outright leaves a journal that still undoes it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"

namespace brackenwold {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;
using testing_support::BrackenwoldPath;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;

constexpr char kStrace[] = "/usr/bin/strace";

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The fields of a journal's last record.
std::vector<std::string> LastRecordFields(const std::string& journal) {
  const std::vector<std::string> lines = Lines(journal);
  std::vector<std::string> fields;
  if (lines.empty()) return fields;
  std::istringstream record(lines.back());
  for (std::string field; record >> field;) fields.push_back(field);
  return fields;
}

ProgramOptions InFolder(const std::string& folder) {
  ProgramOptions options;
  options.working_directory = folder;
  options.environment.push_back("LC_ALL=C");
  return options;
}

// The program started through strace, which sends `signal` to it as its
// `when`th call of `call` leaves the system, where `error` is empty, or,
// with `error`, instead of that call, which is then never made.
// `options` for a run under strace.
ProgramOptions Traced(ProgramOptions options) {
  // The leak checker of a sanitizer build cannot run in a traced process.
  options.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  return options;
}

ProgramRun RunSignalledAt(const ProgramOptions& options,
                          const std::string& call, const std::string& signal,
                          int when, const std::vector<std::string>& arguments,
                          const std::string& error = "") {
  std::vector<std::string> command = {
      "-f",
      "-qq",
      "-o",
      "/dev/null",
      "-e",
      "trace=" + call,
      "-e",
      "inject=" + call + ":" + (error.empty() ? "" : "error=" + error + ":") +
          "signal=" + signal + ":when=" + std::to_string(when)};
  command.push_back(BrackenwoldPath());
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(kStrace, command, Traced(options));
}

ProgramRun RunSignalledAtRename(const ProgramOptions& options,
                                const std::string& signal, int rename,
                                const std::vector<std::string>& arguments,
                                const std::string& error = "") {
  return RunSignalledAt(options, "renameat2", signal, rename, arguments, error);
}

class RunEndTest : public testing::Test {
 protected:
  // m holds ten files to rename, four of them in m/d.
  void SetUp() override {
    for (const char* file : {"m/a1.e.tmp", "m/a2.e.tmp", "m/a3.e.tmp",
                             "m/e1.tmp", "m/e2.tmp", "m/e3.tmp", "m/d/b1.e.tmp",
                             "m/d/b2.e.tmp", "m/d/e1.tmp", "m/d/e2.tmp"}) {
      tree_.AddFile(file, file);
    }
    before_ = tree_.Snapshot("m");
  }

  std::string Journal() const { return tree_.Path("j"); }

  // Undoes the journal from `folder`, expecting every file back.
  ProgramRun ExpectUndoneFrom(const std::string& folder) {
    const ProgramRun undo =
        RunProgram(BrackenwoldPath(), {"--undo", Journal()}, InFolder(folder));
    EXPECT_EQ(undo.status, 0) << undo.errors;
    EXPECT_EQ(tree_.Snapshot("m"), before_);
    return undo;
  }

  TempTree tree_;
  std::map<std::string, std::string> before_;
};

struct EndCase {
  const char* name;
  // The signal strace sends at the third rename; none for a run that ends
  // by itself.
  const char* signal;
  ProgramOptions options;
  int status;
  // The end record's fields up to the counts.
  std::vector<std::string> end;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

ProgramOptions ToDevFull() {
  ProgramOptions options;
  options.output_file = "/dev/full";
  return options;
}

ProgramOptions ToClosedPipe() {
  ProgramOptions options;
  options.output_to_closed_pipe = true;
  return options;
}

class RunEndRecordTest : public RunEndTest,
                         public testing::WithParamInterface<EndCase> {};

TEST_P(RunEndRecordTest, TellsHowTheRunEndedAndUndoesIt) {
  ProgramOptions options = GetParam().options;
  options.working_directory = tree_.root();
  options.environment.push_back("LC_ALL=C");
  const std::vector<std::string> arguments = {"--journal", "j", "m"};
  const ProgramRun run =
      GetParam().signal == nullptr
          ? RunProgram(BrackenwoldPath(), arguments, options)
          : RunSignalledAtRename(options, GetParam().signal, 3, arguments);
  EXPECT_EQ(run.status, GetParam().status) << run.errors;

  const std::string journal = ReadText(Journal());
  std::vector<std::string> fields = LastRecordFields(journal);
  ASSERT_EQ(fields.size(), GetParam().end.size() + 5) << journal;
  const std::vector<std::string> counts(fields.end() - 5, fields.end());
  fields.resize(GetParam().end.size());
  EXPECT_EQ(fields, GetParam().end) << journal;
  // RENAMED counts the renames the journal records as done.
  std::size_t done = 0;
  for (const std::string& line : Lines(journal))
    done += line.starts_with("done ");
  EXPECT_EQ(counts[2], std::to_string(done)) << journal;
  EXPECT_THAT(counts[4], MatchesRegex("[0-9]+\\.[0-9][0-9][0-9]"));
  if (GetParam().signal != nullptr) {
    // Stopped between two renames: the one under way has its outcome.
    EXPECT_EQ(done, 3u) << journal;
  }

  const ProgramRun undo = ExpectUndoneFrom(tree_.root());
  EXPECT_EQ(undo.errors, "");
  EXPECT_EQ(Lines(undo.output).size(), done);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunEndRecordTest,
    testing::Values(
        EndCase{"Completed", nullptr, {}, 0, {"end", "completed", "0"}},
        EndCase{"StandardOutputFull",
                nullptr,
                ToDevFull(),
                1,
                {"end", "failure", "EInOutError", "Disk%20full", "1"}},
        // The first report line fails, after its rename was recorded: the
        // rename was never made.
        EndCase{"StandardOutputClosed",
                nullptr,
                ToClosedPipe(),
                1,
                {"end", "failure", "EInOutError", "I%2FO%20error%2032", "1"}},
        EndCase{"Interrupted",
                "SIGINT",
                {},
                130,
                {"end", "interrupted", "SIGINT", "130"}},
        EndCase{"Terminated",
                "SIGTERM",
                {},
                143,
                {"end", "interrupted", "SIGTERM", "143"}},
        EndCase{"HungUp",
                "SIGHUP",
                {},
                129,
                {"end", "interrupted", "SIGHUP", "129"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a journal a signal still ends the run between two renames, with
// its summary on the terminal, and by the signal itself.
TEST_F(RunEndTest, AnInterruptedRunWithoutAJournalEndsTheSameWay) {
  ProgramOptions options = InFolder(tree_.root());
  options.errors_to_terminal = true;
  const ProgramRun run = RunSignalledAtRename(options, "SIGINT", 2, {"m"});
  EXPECT_EQ(run.status, 130);
  EXPECT_THAT(run.errors,
              MatchesRegex("brackenwold: .*, 2 renamed, 0 problems, .*"));
  EXPECT_EQ(Lines(run.output).size(), 2u);
}

TEST_F(RunEndTest, ARelativeRootIsUndoneFromAnotherFolder) {
  tree_.AddDirectory("elsewhere");
  const ProgramRun run = RunProgram(BrackenwoldPath(), {"--journal", "j", "m"},
                                    InFolder(tree_.root()));
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::string root = std::filesystem::canonical(tree_.root()).string();
  EXPECT_THAT(ReadText(Journal()), HasSubstr("\ncollation C\n"));

  const ProgramRun undo = ExpectUndoneFrom(tree_.Path("elsewhere"));
  EXPECT_EQ(undo.errors, "");
  const std::vector<std::string> lines = Lines(undo.output);
  ASSERT_EQ(lines.size(), 10u);
  // Each path names the run's own folder.
  for (const std::string& line : lines) {
    EXPECT_THAT(line, StartsWith(root + "/m/")) << line;
  }
}

TEST_F(RunEndTest, ASecondUndoSaysOnceThatAllIsReversed) {
  ASSERT_EQ(RunProgram(BrackenwoldPath(), {"--journal", "j", "m"},
                       InFolder(tree_.root()))
                .status,
            0);
  ExpectUndoneFrom(tree_.root());
  const ProgramRun again = ExpectUndoneFrom(tree_.root());
  EXPECT_EQ(again.output, "");
  EXPECT_EQ(again.errors, "brackenwold: " + Journal() +
                              ": every rename it records is reversed "
                              "already\r\n");
}

// A run killed at its third rename, before the system made it: the undo
// reverses the two made, finds the third file still under its old name, and
// says once that the run left no end record.
TEST_F(RunEndTest, ARunKilledBeforeItsRenameIsUndoneWithoutAProblem) {
  const ProgramRun run = RunSignalledAtRename(
      InFolder(tree_.root()), "SIGKILL", 3, {"--journal", "j", "m"}, "EIO");
  ASSERT_EQ(run.status, 137);
  const std::vector<std::string> fields = LastRecordFields(ReadText(Journal()));
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(fields[0], "rename");

  const ProgramRun undo = ExpectUndoneFrom(tree_.root());
  EXPECT_EQ(undo.errors, "brackenwold: " + Journal() +
                             ": it has no record of how the run ended: the "
                             "run was killed, or the system stopped, before "
                             "it could write one\r\n");
  EXPECT_EQ(Lines(undo.output).size(), 2u);
}

// Where a run is killed: at the `when`th call `call`, instead of making it.
// A look at a file ("statx") is counted by the rename it belongs to, since
// the looks a rename takes depend on the file system (see LooksPerRename).
struct KillCase {
  const char* name;
  const char* call;
  int when;
  // How many records follow the header, and renames were made.
  std::size_t records;
  std::size_t renamed;
  // For "statx", the look after the rename numbered `when` rather than
  // the one before it.
  bool look_after = false;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class KilledRunTest : public RunEndTest,
                      public testing::WithParamInterface<KillCase> {
 protected:
  // The looks at a file each rename of the tree takes, counted in a run
  // that is then undone: the one before it, and where the file system does
  // not tell what the file is after a rename, one after.
  int LooksPerRename() {
    const std::string calls = tree_.Path("calls");
    const ProgramRun traced =
        RunProgram(kStrace,
                   {"-f", "-qq", "-o", calls, "-e", "trace=statx",
                    BrackenwoldPath(), "--journal", "j", "m"},
                   Traced(InFolder(tree_.root())));
    EXPECT_EQ(traced.status, 0) << traced.errors;
    const std::string text = ReadText(calls);
    int looks = 0;
    for (std::size_t at = text.find("statx("); at != std::string::npos;
         at = text.find("statx(", at + 1)) {
      ++looks;
    }
    ExpectUndoneFrom(tree_.root());
    std::filesystem::remove(Journal());
    std::filesystem::remove(calls);
    return looks / 10;
  }
};

// Killed at any step, the journal holds the records of the steps before it,
// in their order, as far as they went out: the outcome of a rename done
// goes out with the record of the next rename, or, after the last, before
// the end record. The undo reverses every rename made.
TEST_P(KilledRunTest, LeavesTheRecordsOfTheStepsBeforeAndIsUndone) {
  const KillCase& kill = GetParam();
  int when = kill.when;
  if (std::string(kill.call) == "statx") {
    const int looks = LooksPerRename();
    ASSERT_TRUE(looks == 1 || looks == 2) << looks;
    if (kill.look_after && looks == 1) {
      GTEST_SKIP() << "the file system keeps the file through a rename: no "
                      "look after it";
    }
    when = (kill.when - 1) * looks + 1 + (kill.look_after ? 1 : 0);
  }
  const ProgramRun run =
      RunSignalledAt(InFolder(tree_.root()), kill.call, "SIGKILL", when,
                     {"--journal", "j", "m"}, "EIO");
  ASSERT_EQ(run.status, 137) << run.errors;
  // A completed run's records by their first two fields, before its end.
  std::vector<std::string> expected;
  for (int rename = 1; rename <= 10; ++rename) {
    expected.push_back("rename " + std::to_string(rename));
    expected.push_back("done " + std::to_string(rename));
  }
  expected.resize(kill.records);
  std::vector<std::string> records;
  const std::vector<std::string> lines = Lines(ReadText(Journal()));
  ASSERT_GE(lines.size(), 7u);
  for (std::size_t line = 7; line < lines.size(); ++line) {
    const std::string& record = lines[line];
    records.push_back(record.substr(0, record.find(' ', record.find(' ') + 1)));
  }
  EXPECT_EQ(records, expected);

  const ProgramRun undo = ExpectUndoneFrom(tree_.root());
  EXPECT_EQ(Lines(undo.output).size(), kill.renamed) << undo.output;
}

// The calls of a rename: the look at the file, the write of its record
// (with the outcome of the one before), its report line, the rename, and,
// where the file system does not keep the file through it, the look at the
// file under its new name. After the last rename, its outcome and the end
// record are written: ten renames and the header make 21 writes before
// those.
INSTANTIATE_TEST_SUITE_P(
    Steps, KilledRunTest,
    testing::Values(KillCase{"BeforeTheFirstRecord", "write", 2, 0, 0},
                    KillCase{"BeforeTheFirstRename", "renameat2", 1, 1, 0},
                    KillCase{"BeforeTheFirstOutcomeIsRead", "statx", 1, 1, 1,
                             true},
                    KillCase{"WithTheFirstOutcomeHeld", "statx", 2, 1, 1},
                    KillCase{"BeforeTheSecondRecord", "write", 4, 1, 1},
                    KillCase{"BeforeTheSecondReportLine", "write", 5, 3, 1},
                    KillCase{"WithTheSecondOutcomeHeld", "statx", 3, 3, 2},
                    KillCase{"BeforeTheLastOutcome", "write", 22, 19, 10},
                    KillCase{"BeforeTheEnd", "write", 23, 20, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder as the journal: each run creates its own dated journal there,
// however many share a second, and never over a file already there.
TEST_F(RunEndTest, AJournalFolderTakesANewJournalForEachRun) {
  tree_.AddDirectory("journals");
  const std::string folder = tree_.Path("journals");
  // Whatever second the runs start in, its first name is taken.
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> taken;
  for (int second = 0; second < 3; ++second) {
    const std::time_t at = std::chrono::system_clock::to_time_t(
        now + std::chrono::seconds(second));
    char name[64];
    std::strftime(name, sizeof(name), "brackenwold-%Y%m%d-%H%M%S.journal",
                  std::gmtime(&at));
    taken.push_back(name);
    tree_.AddFile("journals/" + taken.back(), "someone else's");
  }
  for (int run = 0; run < 2; ++run) {
    const ProgramRun walked = RunProgram(
        BrackenwoldPath(), {"--journal", folder, "m"}, InFolder(tree_.root()));
    ASSERT_EQ(walked.status, 0) << walked.errors;
  }
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (ReadText(entry.path().string()) == "someone else's") continue;
    EXPECT_THAT(name,
                MatchesRegex("brackenwold-[0-9]{8}-[0-9]{6}-[23]\\.journal"));
    struct stat status;
    ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    made.push_back(entry.path().string());
  }
  ASSERT_EQ(made.size(), 2u);
  for (const std::string& name : taken) {
    EXPECT_EQ(ReadText(folder + "/" + name), "someone else's");
  }
  // The first run renamed the store; its journal undoes that.
  const std::string first =
      ReadText(made[0]).find("\ndone ") != std::string::npos ? made[0]
                                                             : made[1];
  const ProgramRun undo =
      RunProgram(BrackenwoldPath(), {"--undo", first}, InFolder(tree_.root()));
  EXPECT_EQ(undo.status, 0) << undo.errors;
  EXPECT_EQ(tree_.Snapshot("m"), before_);
}

}  // namespace
}  // namespace brackenwold
