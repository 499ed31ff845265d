// The program started with standard streams closed, as `>&-` in a shell
// leaves them: no file it opens may take their numbers. A journal that did
// would receive the report or problem lines and be refused by the undo; a
// run whose standard output is closed must end with the failure report
// before its first rename, as when any write to standard output fails.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"
#include "support/expected_texts.h"

namespace brackenwold {
namespace {

using testing_support::BrackenwoldPath;
using testing_support::ExpectedFailureReport;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;
using testing_support::WithoutCodeAddress;

// A write to a descriptor that is not open for writing.
constexpr char kBadDescriptorMessage[] = "I/O error 9";

struct ClosedCase {
  const char* name;
  bool input_closed;
  bool output_closed;
  bool errors_closed;
  bool with_journal;
};

void PrintTo(const ClosedCase& closed, std::ostream* out) {
  *out << closed.name;
}

// Two files to rename, one of them onto a name that is taken, so that the
// run has a problem line to write as well as report lines.
class ClosedStreamsTest : public testing::TestWithParam<ClosedCase> {
 protected:
  void SetUp() override {
    tree_.AddFile("m/ae.tmp", "a");
    tree_.AddFile("m/b1.tmp", "taken");
    tree_.AddFile("m/be.tmp", "b");
    before_ = tree_.Snapshot("m");
  }

  // The program run from the tree's root through a shell that closes the
  // case's streams first.
  ProgramRun Run(const std::vector<std::string>& arguments) const {
    const ClosedCase& closed = GetParam();
    std::string shell = "exec \"$@\"";
    if (closed.input_closed) shell += " <&-";
    if (closed.output_closed) shell += " >&-";
    if (closed.errors_closed) shell += " 2>&-";
    std::vector<std::string> command{"-c", shell, "sh", BrackenwoldPath()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProgramOptions options;
    options.working_directory = tree_.root();
    options.environment.push_back("LC_ALL=C");
    return RunProgram("/bin/sh", command, options);
  }

  std::vector<std::string> Arguments() const {
    if (GetParam().with_journal) return {"--journal", "j", "m"};
    return {"m"};
  }

  TempTree tree_;
  std::map<std::string, std::string> before_;
};

TEST_P(ClosedStreamsTest, NoFileTakesTheirPlace) {
  const ClosedCase& closed = GetParam();

  const ProgramRun run = Run(Arguments());

  const std::string problem =
      "brackenwold: cannot rename m/be.tmp to m/b1.tmp: File exists\r\n";
  if (closed.output_closed) {
    // The first report line fails, before its rename.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(WithoutCodeAddress(run.errors),
              closed.errors_closed ? ""
                                   : ExpectedFailureReport(
                                         "EInOutError", kBadDescriptorMessage));
    EXPECT_EQ(tree_.Snapshot("m"), before_);
  } else {
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "m/ae.tmp => m/a0.tmp\r\nm/be.tmp => m/b1.tmp\r\n");
    EXPECT_EQ(run.errors, closed.errors_closed ? "" : problem);
    EXPECT_EQ(tree_.Snapshot("m"),
              (std::map<std::string, std::string>{
                  {"a0.tmp", "a"}, {"b1.tmp", "taken"}, {"be.tmp", "b"}}));
  }
  if (!closed.with_journal) return;

  const std::string journal = tree_.Snapshot().at("j");
  EXPECT_TRUE(journal.starts_with("brackenwold journal 2\n")) << journal;
  EXPECT_EQ(journal.find("=>"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("brackenwold:"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("Exception"), std::string::npos) << journal;
  ProgramOptions options;
  options.working_directory = tree_.root();
  const ProgramRun undo =
      RunProgram(BrackenwoldPath(), {"--undo", "j"}, options);
  // Each line of the journal is read, and only the rename made is
  // reversed: the undo tells why it leaves the other one alone. A rename
  // whose report line failed was never made, which is no problem.
  EXPECT_EQ(undo.status, closed.output_closed ? 0 : 2);
  EXPECT_EQ(tree_.Snapshot("m"), before_);
  if (closed.output_closed) {
    EXPECT_EQ(undo.output, "");
    EXPECT_EQ(undo.errors, "");
  } else {
    EXPECT_EQ(undo.output, "m/a0.tmp => m/ae.tmp\r\n");
    EXPECT_EQ(undo.errors,
              "brackenwold: not renaming m/b1.tmp to m/be.tmp: the run's "
              "rename failed: File exists\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedStreamsTest,
    testing::Values(
        ClosedCase{"Input", true, false, false, false},
        ClosedCase{"Output", false, true, false, false},
        ClosedCase{"Errors", false, false, true, false},
        ClosedCase{"InputWithJournal", true, false, false, true},
        ClosedCase{"OutputWithJournal", false, true, false, true},
        ClosedCase{"ErrorsWithJournal", false, false, true, true},
        // Run as root, the journal's folder is opened first and takes the
        // lowest free number, the journal the next one.
        ClosedCase{"InputAndOutputWithJournal", true, true, false, true},
        ClosedCase{"InputAndErrorsWithJournal", true, false, true, true},
        ClosedCase{"AllWithJournal", true, true, true, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brackenwold
