/*
 * Checks how the mail directory is obtained through an automation object and how automation values
 * become text. A lookup test prepares an AutomationScript, hands it to a FakeAutomation and runs
 * LookupMailDir; the fake notes its calls in that same script, so the test reads the script again
 * afterwards. The failure cases replace one outcome of a script that otherwise succeeds, then
 * compare the kind and message of the Failure thrown. The conversion tests need no fake: they pass
 * an AutomationValue straight to AutomationValueToString.
 */
#include "app/mail_dir_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "app/failure.h"
#include "support/fake_automation.h"

namespace brackenwold::app {
namespace {

using platform::AutomationValue;
using platform::ErrorKind;
using platform::SystemError;
using testing::ElementsAre;
using testing_support::AutomationScript;
using testing_support::FakeAutomation;

constexpr platform::ResultCode kClassNotRegistered =
    platform::kResultClassNotRegistered;
constexpr platform::ResultCode kAccessDenied =
    static_cast<platform::ResultCode>(0x80070005);
// A code the system has no text for.
constexpr platform::ResultCode kNoText =
    static_cast<platform::ResultCode>(0x80041234);

TEST(LookupMailDirTest, AsksTheMailServerForItsMailPath) {
  AutomationScript script;
  script.value.type = AutomationValue::Type::kString;
  script.value.text = "/srv/mail/";
  FakeAutomation automation(script);
  std::unique_ptr<platform::AutomationObject> MailApi;

  EXPECT_EQ(LookupMailDir(automation, &MailApi), "/srv/mail/");
  // The whole call log is compared, so a repeated, extra or reordered automation call fails the
  // test too.
  EXPECT_THAT(script.calls,
              ElementsAre("class OnvarCOM.ApiObject", "create {class}",
                          "name GetProperty",
                          "invoke 7 C_System_Storage_Dir_MailPath"));
  // The object is kept for the caller.
  EXPECT_TRUE(script.object_alive);
  // Dropping the caller's pointer ends the object, so LookupMailDir hands over sole ownership. The
  // script must outlive the object, since the flag is read after it is gone.
  MailApi.reset();
  EXPECT_FALSE(script.object_alive);
}

struct FailureCase {
  const char* name;
  AutomationScript script;
  const char* kind;
  const char* message;
};

// Found by GoogleTest through argument-dependent lookup. The suite below has no name generator, so
// its tests are numbered and this name is what identifies a case in the output.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// The system has texts for the codes the cases use, so that a case shows
// whether the lookup reports a failure by its reason or by the code's text.
AutomationScript Script(void (*edit)(AutomationScript&)) {
  AutomationScript script;
  // kNoText is left out of this map, so the cases that use it reach the "OLE error" form with the
  // code in hex.
  script.messages = {
      {platform::kResultInvalidClassString, "Invalid class string"},
      {kClassNotRegistered, "Class not registered"},
      {kAccessDenied, "Access is denied"}};
  edit(script);
  return script;
}

SystemError Error(platform::ResultCode code, std::string reason) {
  return SystemError{ErrorKind::kOther, code, std::move(reason)};
}

// Differs from Error only in its kind, and that decides the outcome: with the same code, an invoke
// failure made here is expected as EOleException and one made by Error as EOleSysError.
SystemError Exception(platform::ResultCode code, std::string description) {
  return SystemError{ErrorKind::kAutomationException, code,
                     std::move(description)};
}

class LookupMailDirFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(LookupMailDirFailureTest, RaisesTheFailureOfTheStepThatFailed) {
  // A copy, because GetParam returns a const reference and the fake writes to the script it is
  // given.
  AutomationScript script = GetParam().script;
  FakeAutomation automation(script);
  std::unique_ptr<platform::AutomationObject> MailApi;
  try {
    LookupMailDir(automation, &MailApi);
    FAIL() << "no failure raised";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind, GetParam().kind);
    EXPECT_EQ(failure.message, GetParam().message);
  }
}

// The cases follow the lookup's own order: class, creation, method name, call, conversion of the
// value. For an exception raised inside the object, the message is its trimmed description,
// failing that the system's text for the code, and failing that the code in hex.
INSTANTIATE_TEST_SUITE_P(
    Steps, LookupMailDirFailureTest,
    testing::Values(
        FailureCase{"NotRegistered", Script([](AutomationScript& s) {
                      s.class_id_result =
                          Error(platform::kResultInvalidClassString,
                                "Invalid class string");
                    }),
                    "EOleSysError", "Invalid class string"},
        FailureCase{"NotCreated", Script([](AutomationScript& s) {
                      s.create_result =
                          Error(kClassNotRegistered, "Class not registered");
                    }),
                    "EOleSysError", "Class not registered"},
        // A reason that names the file at fault wins over the code's text.
        FailureCase{"ReasonNamingTheFile", Script([](AutomationScript& s) {
                      s.create_result = Error(
                          kAccessDenied,
                          "Automation registration /r/x.conf is writable by "
                          "others; refusing to use it");
                    }),
                    "EOleSysError",
                    "Automation registration /r/x.conf is writable by "
                    "others; refusing to use it"},
        // Without a reason the code stands, even where SystemMessage has a
        // text for it: the reason is the system's text.
        FailureCase{"CodeWithoutReason", Script([](AutomationScript& s) {
                      s.create_result = Error(kAccessDenied, "");
                    }),
                    "EOleSysError", "OLE error 80070005"},
        FailureCase{"UnknownMethod", Script([](AutomationScript& s) {
                      // This kind has a failure of its own, EOleError, whose message names the
                      // method and drops the scripted reason.
                      s.name_result = SystemError{ErrorKind::kUnknownName,
                                                  platform::kResultUnknownName,
                                                  "Unknown name"};
                    }),
                    "EOleError",
                    "Method 'GetProperty' not supported by automation object"},
        FailureCase{"NameLookupFails", Script([](AutomationScript& s) {
                      s.name_result =
                          Error(kClassNotRegistered, "Class not registered");
                    }),
                    "EOleSysError", "Class not registered"},
        FailureCase{"ExceptionInObject", Script([](AutomationScript& s) {
                      // Full stops, blanks and line ends are stripped from the end in whatever
                      // mixture they come, leaving "Storage is offline".
                      s.invoke_result = Exception(
                          kAccessDenied, "Storage is offline.. \r\n\t");
                    }),
                    "EOleException", "Storage is offline"},
        FailureCase{"ExceptionEndingInDelete", Script([](AutomationScript& s) {
                      s.invoke_result =
                          Exception(kAccessDenied, "Storage is locked.\x7f");
                    }),
                    "EOleException", "Storage is locked"},
        FailureCase{"ExceptionWithoutDescription",
                    Script([](AutomationScript& s) {
                      // Trimming leaves nothing of " . ", so it counts as no description and the
                      // code's text from the script is used.
                      s.invoke_result = Exception(kClassNotRegistered, " . ");
                    }),
                    "EOleException", "Class not registered"},
        FailureCase{"ExceptionWithoutAnyText", Script([](AutomationScript& s) {
                      s.invoke_result = Exception(kNoText, "");
                    }),
                    "EOleException", "OLE error 80041234"},
        FailureCase{"InvokeFails", Script([](AutomationScript& s) {
                      s.invoke_result = Error(kNoText, "");
                    }),
                    "EOleSysError", "OLE error 80041234"},
        // Only an exception's description is trimmed.
        FailureCase{"InvokeFailsWithReason", Script([](AutomationScript& s) {
                      // The full stop tells the two sources apart: the script's text for this code
                      // is "Access is denied" without one, so the expected message can only be the
                      // reason.
                      s.invoke_result =
                          Error(kAccessDenied, "Access is denied.");
                    }),
                    "EOleSysError", "Access is denied."},
        FailureCase{"NullValue", Script([](AutomationScript& s) {
                      s.value.type = AutomationValue::Type::kNull;
                    }),
                    "EVariantTypeCastError",
                    "Could not convert variant of type (Null) into type "
                    "(String)"}));

TEST(LookupMailDirTest, StopsAtTheFirstFailingStep) {
  AutomationScript script;
  script.class_id_result =
      Error(platform::kResultInvalidClassString, "Invalid class string");
  FakeAutomation automation(script);
  std::unique_ptr<platform::AutomationObject> MailApi;
  EXPECT_THROW(LookupMailDir(automation, &MailApi), Failure);
  // A successful lookup logs four calls. The single entry here shows that creation and the calls
  // after it were not tried.
  EXPECT_THAT(script.calls, ElementsAre("class OnvarCOM.ApiObject"));
}

struct ValueCase {
  AutomationValue value;
  const char* expected;
};

void PrintTo(const ValueCase& c, std::ostream* out) {
  *out << "\"" << c.expected << "\"";
}

class AutomationValueToStringTest : public testing::TestWithParam<ValueCase> {};

TEST_P(AutomationValueToStringTest, GivesTheTextForm) {
  EXPECT_EQ(AutomationValueToString(GetParam().value), GetParam().expected);
}

AutomationValue Value(AutomationValue::Type type, std::string text = "",
                      std::int64_t integer = 0, double real = 0,
                      bool boolean = false) {
  return AutomationValue{type, std::move(text), integer, real, boolean};
}

using Type = AutomationValue::Type;

// A date is a number of days from 1899-12-30 with the time of day in its fraction, and midnight is
// shown without a time. The fraction counts forward even for negative values: -1.25 is day -1,
// 1899-12-29, plus a quarter of a day, 06:00:00. In 1.999999999 the time is 86399.9999 seconds,
// which rounds to a full 86400, so day 1 becomes day 2, 1900-01-01.
INSTANTIATE_TEST_SUITE_P(
    Types, AutomationValueToStringTest,
    testing::Values(
        ValueCase{Value(Type::kEmpty), ""},
        ValueCase{Value(Type::kString, "D:\\mail\\"), "D:\\mail\\"},
        ValueCase{Value(Type::kInteger, "", -42), "-42"},
        ValueCase{Value(Type::kReal, "", 0, 1.5), "1.5"},
        ValueCase{Value(Type::kReal, "", 0, 0.1), "0.1"},
        ValueCase{Value(Type::kReal, "", 0, 1e20), "1E+20"},
        ValueCase{Value(Type::kBoolean, "", 0, 0, true), "True"},
        ValueCase{Value(Type::kBoolean, "", 0, 0, false), "False"},
        ValueCase{Value(Type::kDate, "", 0, 0), "1899-12-30"},
        ValueCase{Value(Type::kDate, "", 0, 45292.75), "2024-01-01 18:00:00"},
        ValueCase{Value(Type::kDate, "", 0, -1.25), "1899-12-29 06:00:00"},
        ValueCase{Value(Type::kDate, "", 0, -0.5), "1899-12-30 12:00:00"},
        // A time that rounds to midnight belongs to the next day.
        ValueCase{Value(Type::kDate, "", 0, 1.999999999), "1900-01-01"},
        ValueCase{Value(Type::kDate, "", 0, -1.999999999), "1899-12-30"},
        ValueCase{Value(Type::kDate, "", 0, -657434), "0100-01-01"},
        ValueCase{Value(Type::kDate, "", 0, 2958465.5),
                  "9999-12-31 12:00:00"}));

// The finite bounds lie close beside accepted values: -657434 is 0100-01-01, so -657435 is one day
// too early, and 2958465.5 is noon on 9999-12-31, so 2958466 is the midnight after it.
class DateOutOfRangeTest : public testing::TestWithParam<double> {};

TEST_P(DateOutOfRangeTest, CannotBeConverted) {
  try {
    AutomationValueToString(Value(Type::kDate, "", 0, GetParam()));
    FAIL() << "no failure raised";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind, "EVariantTypeCastError");
    EXPECT_EQ(failure.message,
              "Could not convert variant of type (Date) into type (String)");
  }
}

// Only the years 100 to 9999 are dates; a time that rounds up past the last
// day leaves them too.
INSTANTIATE_TEST_SUITE_P(
    Dates, DateOutOfRangeTest,
    testing::Values(-657435.0, 2958466.0, 2958465.999999999, 1e300,
                    std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::quiet_NaN()));

}  // namespace
}  // namespace brackenwold::app
