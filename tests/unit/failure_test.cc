/*
 * Pins down the exact texts that users see when the program fails. One table covers the report
 * built from a failure, a module name and an address, another covers the message chosen for a
 * system error, and a last test catches what Raise throws. The texts are compared whole, so any
 * change in punctuation, padding or line ends shows here.
 */
#include "app/failure.h"

#include <gtest/gtest.h>

#include <ostream>

namespace brackenwold::app {
namespace {

// Only the message and the address vary; the kind and the module name are fixed in the test body.
struct ReportCase {
  const char* message;
  std::uint32_t address;
  const char* expected;
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.message; }

class FailureReportTest : public testing::TestWithParam<ReportCase> {};

TEST_P(FailureReportTest, FormatsKindModuleAddressAndMessage) {
  // The failure's own address is null here, since the report prints the address passed as a
  // separate argument.
  const Failure failure{"EOleSysError", GetParam().message, nullptr};
  EXPECT_EQ(FormatFailureReport(failure, "brackenwold.exe", GetParam().address),
            GetParam().expected);
}

// The address is padded to eight upper-case hexadecimal digits, so 0x1F prints as 0000001F. The
// report ends in CR LF even when the message is empty, which leaves a blank line.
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
  const char* name;
  platform::SystemError error;
  const char* expected;
};

void PrintTo(const InOutCase& c, std::ostream* out) { *out << c.name; }

class InOutErrorMessageTest : public testing::TestWithParam<InOutCase> {};

TEST_P(InOutErrorMessageTest, UsesFixedTextsWhereTheyApply) {
  EXPECT_EQ(InOutErrorMessage(GetParam().error), GetParam().expected);
}

using platform::ErrorKind;

// The kind selects the text, not the code: 5 gives "File access denied" as kAccessDenied but "I/O
// error 5" as kOther. The system's own message is not used even where there is one, and kExists
// has a kind of its own but no fixed text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, InOutErrorMessageTest,
    testing::Values(
        InOutCase{"NotFound", {ErrorKind::kNotFound, 2, ""}, "File not found"},
        InOutCase{"PathNotFound",
                  {ErrorKind::kPathNotFound, 3, ""},
                  "Invalid filename"},
        InOutCase{"TooManyOpenFiles",
                  {ErrorKind::kTooManyOpenFiles, 4, ""},
                  "Too many open files"},
        InOutCase{"AccessDenied",
                  {ErrorKind::kAccessDenied, 5, ""},
                  "File access denied"},
        // A full disk is one condition whatever the system calls it.
        InOutCase{"DiskFull", {ErrorKind::kDiskFull, 28, ""}, "Disk full"},
        // Every other error shows its raw code, even one that happens to
        // have the number of a condition.
        InOutCase{"OtherWithAConditionsNumber",
                  {ErrorKind::kOther, 5, "Input/output error"},
                  "I/O error 5"},
        InOutCase{"Other", {ErrorKind::kOther, 112, ""}, "I/O error 112"},
        InOutCase{"Exists", {ErrorKind::kExists, 80, ""}, "I/O error 80"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a Failure is caught, so an exception of another type escapes and GoogleTest reports it as a
// failure of the test.
TEST(RaiseTest, ThrowsTheKindAndMessageWithTheCallersAddress) {
  try {
    Raise("EOleError", "Method 'GetProperty' not supported");
    FAIL() << "Raise returned";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind, "EOleError");
    EXPECT_EQ(failure.message, "Method 'GetProperty' not supported");
    // The address depends on where the code was loaded, so the test can only require that there is
    // one.
    EXPECT_NE(failure.address, nullptr);
  }
}

}  // namespace
}  // namespace brackenwold::app
