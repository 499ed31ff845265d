#include "app/failure.h"

#include <gtest/gtest.h>

namespace brackenwold::app {
namespace {

struct ReportCase {
  const char* message;
  std::uint32_t address;
  const char* expected;
};

class FailureReportTest : public testing::TestWithParam<ReportCase> {};

TEST_P(FailureReportTest, FormatsKindModuleAddressAndMessage) {
  const Failure failure{"EOleSysError", GetParam().message, nullptr};
  EXPECT_EQ(FormatFailureReport(failure, "brackenwold.exe", GetParam().address),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FailureReportTest,
    testing::Values(
        ReportCase{"Invalid class string", 0x0040ABCD,
                   "Exception EOleSysError in module brackenwold.exe at "
                   "0040ABCD.\r\nInvalid class string.\r\n"},
        // A message that already ends in a period gets no second one.
        ReportCase{"Disk full.", 0x1F,
                   "Exception EOleSysError in module brackenwold.exe at "
                   "0000001F.\r\nDisk full.\r\n"},
        // An empty message stays empty.
        ReportCase{"", 0xFFFFFFFF,
                   "Exception EOleSysError in module brackenwold.exe at "
                   "FFFFFFFF.\r\n\r\n"}));

struct InOutCase {
  platform::WriteFailure failure;
  const char* expected;
};

class InOutErrorMessageTest : public testing::TestWithParam<InOutCase> {};

TEST_P(InOutErrorMessageTest, UsesFixedTextsWhereTheyApply) {
  EXPECT_EQ(InOutErrorMessage(GetParam().failure), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, InOutErrorMessageTest,
    testing::Values(InOutCase{{2, true}, "File not found"},
                    InOutCase{{3, true}, "Invalid filename"},
                    InOutCase{{4, true}, "Too many open files"},
                    InOutCase{{5, true}, "File access denied"},
                    InOutCase{{100, true}, "Read beyond end of file"},
                    InOutCase{{101, true}, "Disk full"},
                    InOutCase{{106, true}, "Invalid numeric input"},
                    InOutCase{{112, true}, "I/O error 112"},
                    // A raw system number never borrows a fixed text.
                    InOutCase{{5, false}, "I/O error 5"},
                    InOutCase{{32, false}, "I/O error 32"}));

TEST(RaiseTest, ThrowsTheKindAndMessageWithTheCallersAddress) {
  try {
    Raise("EOleError", "Method 'GetProperty' not supported");
    FAIL() << "Raise returned";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind, "EOleError");
    EXPECT_EQ(failure.message, "Method 'GetProperty' not supported");
    EXPECT_NE(failure.address, nullptr);
  }
}

}  // namespace
}  // namespace brackenwold::app
