#include "app/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expected_texts.h"
#include "support/fake_automation.h"
#include "support/fake_file_system.h"

namespace brackenwold::app {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::AutomationScript;
using testing_support::FakeAutomation;
using testing_support::FakeFileSystem;
using testing_support::kExpectedUsage;
using testing_support::RecordingStream;
using testing_support::WithoutCodeAddress;

// The byte that starts a double-byte character in these tests.
constexpr unsigned char kLeadByte = 0x81;

class RunTest : public testing::Test {
 protected:
  RunTest() {
    file_system_.AddDirectory("m");
    file_system_.AddFile("m/e.tmp");
    script_.messages = {
        {platform::kResultInvalidClassString, "Invalid class string"}};
  }

  int RunWith(std::vector<std::string> arguments) {
    RunServices services{file_system_,
                         output_,
                         errors_,
                         [this] {
                           ++automations_made_;
                           return std::make_unique<FakeAutomation>(script_);
                         },
                         "brackenwold",
                         [](unsigned char byte) { return byte == kLeadByte; }};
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

struct TrimCase {
  const char* written;
  // The root the walk opens.
  const char* opened;
};

class RunTrimTest : public RunTest,
                    public testing::WithParamInterface<TrimCase> {};

TEST_P(RunTrimTest, TrimsOneTrailingSeparatorCharacter) {
  RunWith({GetParam().written});
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.front(), std::string("open ") + GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, RunTrimTest,
    testing::Values(TrimCase{"m", "m"}, TrimCase{"m//", "m/"},
                    TrimCase{"/", ""},
                    // The separator's byte as the second of a pair stays.
                    TrimCase{"m\x81/", "m\x81/"}, TrimCase{"m\x81//", "m\x81/"},
                    // Two lead bytes: the second is the first's partner, so
                    // the separator after them is a character of its own.
                    TrimCase{"m\x81\x81/", "m\x81\x81"},
                    // A lead byte at the very end stands alone.
                    TrimCase{"m/\x81", "m/\x81"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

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

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
};

class RunUsageTest : public RunTest,
                     public testing::WithParamInterface<UsageCase> {};

TEST_P(RunUsageTest, PrintsTheUsageAndTouchesNothing) {
  EXPECT_EQ(RunWith(GetParam().arguments), kExitSuccess);
  EXPECT_EQ(output_.flushed(), kExpectedUsage);
  EXPECT_THAT(errors_.flushed(), IsEmpty());
  EXPECT_EQ(automations_made_, 0);
  EXPECT_FALSE(file_system_.Exists("m/0.tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, RunUsageTest,
    testing::Values(UsageCase{"TwoRoots", {"m", "m"}},
                    UsageCase{"ThreeArguments", {"a", "b", "c"}},
                    UsageCase{"LongHelp", {"--help"}},
                    UsageCase{"ShortHelp", {"-h"}},
                    UsageCase{"WindowsHelp", {"/?"}}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST_F(RunTest, FailedRenamesGiveTheProblemStatus) {
  file_system_.AddFile("m/0.tmp");
  EXPECT_EQ(RunWith({"m"}), kExitProblems);
  EXPECT_THAT(errors_.flushed(), HasSubstr("cannot rename m/e.tmp to m/0.tmp"));
}

struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;
  // Makes the run fail.
  void (*arrange)(AutomationScript& script, RecordingStream& output);
  const char* report;
};

class RunFailureTest : public RunTest,
                       public testing::WithParamInterface<FailureCase> {};

TEST_P(RunFailureTest, EndsInTheReportAndRenamesNothing) {
  GetParam().arrange(script_, output_);
  EXPECT_EQ(RunWith(GetParam().arguments), kExitFailure);
  EXPECT_THAT(output_.flushed(), IsEmpty());
  EXPECT_EQ(WithoutCodeAddress(errors_.flushed()), GetParam().report);
  EXPECT_FALSE(file_system_.Exists("m/0.tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RunFailureTest,
    testing::Values(
        FailureCase{"Lookup",
                    {},
                    [](AutomationScript& script, RecordingStream&) {
                      script.class_id_result =
                          platform::kResultInvalidClassString;
                    },
                    "Exception EOleSysError in module brackenwold at "
                    "########.\r\nInvalid class string.\r\n\r\n"},
        FailureCase{"ReportLine",
                    {"m"},
                    [](AutomationScript&, RecordingStream& output) {
                      output.FailAfterFlushes(
                          0, {platform::ErrorKind::kDiskFull, 28,
                              "No space left on device"});
                    },
                    "Exception EInOutError in module brackenwold at "
                    "########.\r\nDisk full.\r\n\r\n"},
        FailureCase{"UsageWrite",
                    {"a", "b"},
                    [](AutomationScript&, RecordingStream& output) {
                      output.FailAfterFlushes(
                          0, {platform::ErrorKind::kOther, 32, "Broken pipe"});
                    },
                    "Exception EInOutError in module brackenwold at "
                    "########.\r\nI/O error 32.\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackenwold::app
