#include "app/mail_dir_lookup.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "app/failure.h"

namespace brackenwold::app {

using platform::AutomationValue;
using platform::ErrorKind;
using platform::Result;
using platform::ResultCode;
using platform::SystemError;

namespace {

constexpr char kProgId[] = "OnvarCOM.ApiObject";
constexpr char kMethod[] = "GetProperty";
constexpr char kProperty[] = "C_System_Storage_Dir_MailPath";

std::string OleErrorCode(ResultCode code) {
  char text[32];
  std::snprintf(text, sizeof(text), "OLE error %.8x",
                static_cast<unsigned>(code));
  return text;
}

// An object's description of its failure loses trailing blanks, control
// characters and periods; the report adds one period of its own.
// Control characters are the codes below the blank and DEL.
std::string TrimDescription(std::string description) {
  while (!description.empty()) {
    const unsigned char last = static_cast<unsigned char>(description.back());
    if (last > ' ' && last != 0x7F && last != '.') break;
    description.pop_back();
  }
  return description;
}

// The exception's description, or where the object gave none, the system's
// text for the exception's code, or the code itself.
std::string ExceptionText(platform::Automation& automation,
                          const SystemError& error) {
  std::string description = TrimDescription(error.reason);
  if (!description.empty()) return description;
  std::string text = automation.SystemMessage(error.code);
  if (!text.empty()) return text;
  return OleErrorCode(error.code);
}

[[noreturn]] void RaiseCallFailure(platform::Automation& automation,
                                   const SystemError& error) {
  switch (error.kind) {
    case ErrorKind::kUnknownName:
      Raise("EOleError", std::string("Method '") + kMethod +
                             "' not supported by automation object");
    case ErrorKind::kAutomationException:
      Raise("EOleException", ExceptionText(automation, error));
    default:
      Raise("EOleSysError",
            error.reason.empty() ? OleErrorCode(error.code) : error.reason);
  }
}

// The value of a call that succeeded; a failed call ends the lookup.
template <typename T>
T ValueOrRaise(platform::Automation& automation, Result<T> result) {
  if (!result.ok()) RaiseCallFailure(automation, result.error());
  return std::move(result.value());
}

std::string RealToString(double value) {
  char text[40];
  std::snprintf(text, sizeof(text), "%.15G", value);
  return text;
}

[[noreturn]] void RaiseDateNotConvertible() {
  Raise("EVariantTypeCastError",
        "Could not convert variant of type (Date) into type (String)");
}

// Dates count days from 1899-12-30. The whole part is the day (negative
// before that day) and the fraction's magnitude the time of day, so -1.25 is
// 1899-12-29 06:00. They print as "YYYY-MM-DD", followed by " HH:MM:SS" when
// the time is not midnight. Only the years 100 to 9999 are dates; anything
// else (including infinities and NaN) cannot be converted.
std::string DateToString(double date) {
  constexpr long long kFirstDay = -657434;  // 0100-01-01
  constexpr long long kLastDay = 2958465;   // 9999-12-31
  // Far outside the range, and NaN, before anything is converted to an
  // integer.
  if (!(std::fabs(date) < 2.0 * kLastDay)) RaiseDateNotConvertible();
  const double whole_days = std::trunc(date);
  long long days = static_cast<long long>(whole_days);
  long long seconds = std::llround(std::fabs(date - whole_days) * 86400.0);
  if (seconds == 86400) {
    // Rounded up to the next midnight, which is one day later in time
    // whichever side of the epoch the date lies.
    seconds = 0;
    ++days;
  }
  if (days < kFirstDay || days > kLastDay) RaiseDateNotConvertible();
  // Civil date from a day count, anchored at 1970-01-01 (25569 days on).
  const long long z = days - 25569 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long day_of_era = z - era * 146097;
  const long long year_of_era = (day_of_era - day_of_era / 1460 +
                                 day_of_era / 36524 - day_of_era / 146096) /
                                365;
  const long long day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long month_index = (5 * day_of_year + 2) / 153;
  const long long day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const long long month = month_index < 10 ? month_index + 3 : month_index - 9;
  const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[128];
  if (seconds == 0) {
    std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld", year, month, day);
  } else {
    std::snprintf(text, sizeof(text),
                  "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", year, month, day,
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  return text;
}

}  // namespace

std::string AutomationValueToString(const AutomationValue& value) {
  switch (value.type) {
    case AutomationValue::Type::kEmpty:
      return "";
    case AutomationValue::Type::kNull:
      Raise("EVariantTypeCastError",
            "Could not convert variant of type (Null) into type (String)");
    case AutomationValue::Type::kString:
      return value.text;
    case AutomationValue::Type::kInteger:
      return std::to_string(value.integer);
    case AutomationValue::Type::kReal:
      return RealToString(value.real);
    case AutomationValue::Type::kBoolean:
      return value.boolean ? "True" : "False";
    case AutomationValue::Type::kDate:
      return DateToString(value.real);
  }
  return "";
}

std::string LookupMailDir(
    platform::Automation& automation,
    std::unique_ptr<platform::AutomationObject>* MailApi) {
  const std::string class_id =
      ValueOrRaise(automation, automation.ClassIdFromProgId(kProgId));
  *MailApi = ValueOrRaise(automation, automation.CreateInstance(class_id));
  const std::int32_t method_id =
      ValueOrRaise(automation, (*MailApi)->GetIdOfName(kMethod));
  return AutomationValueToString(
      ValueOrRaise(automation, (*MailApi)->InvokeMethod(method_id, kProperty)));
}

}  // namespace brackenwold::app
