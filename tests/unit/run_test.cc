#include "app/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/usage.h"
#include "support/fake_automation.h"
#include "support/fake_file_system.h"

namespace brackenwold::app {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing_support::AutomationScript;
using testing_support::FakeAutomation;
using testing_support::FakeFileSystem;
using testing_support::RecordingStream;

class RunTest : public testing::Test {
 protected:
  RunTest() {
    file_system_.AddDirectory("m");
    file_system_.AddFile("m/e.tmp");
  }

  int RunWith(std::vector<std::string> arguments) {
    RunServices services{file_system_, output_, errors_,
                         [this] {
                           ++automations_made_;
                           return std::make_unique<FakeAutomation>(script_);
                         },
                         "brackenwold"};
    return app::Run(arguments, services);
  }

  std::vector<std::string> log_;
  FakeFileSystem file_system_{&log_};
  RecordingStream output_{"out", &log_};
  RecordingStream errors_{"err", &log_};
  AutomationScript script_;
  int automations_made_ = 0;
};

TEST_F(RunTest, OneArgumentIsTheRoot) {
  EXPECT_EQ(RunWith({"m"}), kExitSuccess);
  EXPECT_EQ(output_.flushed(), "m/e.tmp => m/0.tmp\r\n");
  EXPECT_EQ(automations_made_, 0);
}

TEST_F(RunTest, OneTrailingSeparatorIsTrimmed) {
  EXPECT_EQ(RunWith({"m/"}), kExitSuccess);
  EXPECT_EQ(output_.flushed(), "m/e.tmp => m/0.tmp\r\n");
}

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

class RunUsageTest
    : public RunTest,
      public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(RunUsageTest, PrintsTheUsageAndTouchesNothing) {
  EXPECT_EQ(RunWith(GetParam()), kExitSuccess);
  EXPECT_EQ(output_.flushed(), kUsageText);
  EXPECT_THAT(errors_.flushed(), IsEmpty());
  EXPECT_EQ(automations_made_, 0);
  EXPECT_FALSE(file_system_.Exists("m/0.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Arguments, RunUsageTest,
                         testing::Values(std::vector<std::string>{"m", "m"},
                                         std::vector<std::string>{"a", "b",
                                                                  "c"},
                                         std::vector<std::string>{"--help"},
                                         std::vector<std::string>{"-h"},
                                         std::vector<std::string>{"/?"}));

TEST(UsageTextTest, HasElevenLinesEndingTheExamplePathInABackslash) {
  const std::string_view text = kUsageText;
  int lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 11);
  EXPECT_TRUE(
      text.starts_with("Usage: Brackenwold {<root_directory>}\r\n\r\n"
                       "Parameters:\r\n"));
  EXPECT_TRUE(
      text.ends_with("Example:\r\n\r\nbrackenwold \"c:\\program "
                     "files\\webmail\\users\\\"\r\n"));
}

TEST_F(RunTest, NoArgumentAsksTheMailServer) {
  script_.value.type = platform::AutomationValue::Type::kString;
  script_.value.text = "m/";
  EXPECT_EQ(RunWith({}), kExitSuccess);
  EXPECT_EQ(automations_made_, 1);
  EXPECT_EQ(output_.flushed(), "m/e.tmp => m/0.tmp\r\n");
}

TEST_F(RunTest, EmptyMailPathWalksNothing) {
  script_.value.type = platform::AutomationValue::Type::kEmpty;
  EXPECT_EQ(RunWith({}), kExitSuccess);
  EXPECT_THAT(output_.flushed(), IsEmpty());
  EXPECT_THAT(errors_.flushed(), IsEmpty());
}

TEST_F(RunTest, FailedLookupEndsInTheReport) {
  script_.class_id_result = platform::SystemError{
      platform::ErrorKind::kOther, platform::kResultInvalidClassString,
      "Invalid class string"};
  EXPECT_EQ(RunWith({}), kExitFailure);
  EXPECT_THAT(output_.flushed(), IsEmpty());
  EXPECT_THAT(
      errors_.flushed(),
      MatchesRegex("Exception EOleSysError in module brackenwold at "
                   "[0-9A-F]{8}\\.\r\nInvalid class string\\.\r\n\r\n"));
}

TEST_F(RunTest, FailedRenamesGiveTheProblemStatus) {
  file_system_.AddFile("m/0.tmp");
  EXPECT_EQ(RunWith({"m"}), kExitProblems);
  EXPECT_THAT(errors_.flushed(), HasSubstr("cannot rename m/e.tmp to m/0.tmp"));
}

TEST_F(RunTest, FailedReportLineEndsInTheReport) {
  output_.FailAfterFlushes(0, platform::WriteFailure{101, true});
  EXPECT_EQ(RunWith({"m"}), kExitFailure);
  EXPECT_THAT(errors_.flushed(),
              MatchesRegex("Exception EInOutError in module brackenwold at "
                           "[0-9A-F]{8}\\.\r\nDisk full\\.\r\n\r\n"));
  EXPECT_FALSE(file_system_.Exists("m/0.tmp"));
}

TEST_F(RunTest, FailedUsageWriteEndsInTheReport) {
  output_.FailAfterFlushes(0, platform::WriteFailure{32, false});
  EXPECT_EQ(RunWith({"a", "b"}), kExitFailure);
  EXPECT_THAT(errors_.flushed(), HasSubstr("\r\nI/O error 32.\r\n"));
}

}  // namespace
}  // namespace brackenwold::app
