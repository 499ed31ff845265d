/*
 * Turns result codes of the object services into SystemError values. The one-argument
 * AutomationError looks its code up through KnownResultText and hands the text to the two-argument
 * form, which builds the error; a caller with a more specific explanation uses that form directly.
 * No state is kept between calls.
 */
#include "platform/linux/automation_result.h"

#include <utility>

namespace brackenwold::platform {

std::string KnownResultText(ResultCode code) {
  // The codes an automation server or this layer are likely to answer with.
  static constexpr std::pair<ResultCode, const char*> kTexts[] = {
      {kResultNotImplemented, "Not implemented"},
      {static_cast<ResultCode>(0x80004002), "No such interface supported"},
      {kResultInvalidPointer, "Invalid pointer"},
      {kResultUnspecified, "Unspecified error"},
      {kResultAccessDenied, "Access is denied"},
      {static_cast<ResultCode>(0x8007000E), "Not enough memory"},
      {static_cast<ResultCode>(0x80070057), "The parameter is incorrect"},
      {kResultModuleNotFound, "The specified module could not be found"},
      {static_cast<ResultCode>(0x80020003), "Member not found"},
      {static_cast<ResultCode>(0x80020005), "Type mismatch"},
      {kResultUnknownName, "Unknown name"},
      {kResultBadVariableType, "Bad variable type"},
      {kResultException, "Exception occurred"},
      {static_cast<ResultCode>(0x8002000E), "Invalid number of parameters"},
      {kResultRegistryUnreadable, "Could not read key from registry"},
      {kResultRegistryInvalidValue, "Invalid value for registry"},
      {kResultClassNotRegistered, "Class not registered"},
      {kResultInvalidClassString, "Invalid class string"},
      {kResultErrorInLibrary, "Error in the automation server library"},
  };
  for (const auto& [known, text] : kTexts) {
    if (known == code) return text;
  }
  // A code outside the table gives an empty string, so AutomationError(code) still returns an
  // error that carries the number, but with an empty reason.
  return "";
}

SystemError AutomationError(ResultCode code) {
  return AutomationError(code, KnownResultText(code));
}

SystemError AutomationError(ResultCode code, std::string reason) {
  // The kind is the same whatever the code, so callers must look at the code to tell failures
  // apart.
  return SystemError{ErrorKind::kOther, code, std::move(reason)};
}

}  // namespace brackenwold::platform
