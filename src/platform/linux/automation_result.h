#ifndef BRACKENWOLD_PLATFORM_LINUX_AUTOMATION_RESULT_H_
#define BRACKENWOLD_PLATFORM_LINUX_AUTOMATION_RESULT_H_

#include <string>

#include "platform/automation.h"

namespace brackenwold::platform {

// Result codes the POSIX object services answer with, beside the ones the
// platform interface names. They keep the values the Windows object
// services give the same conditions, so a code reads the same everywhere.
constexpr ResultCode kResultNotImplemented =
    static_cast<ResultCode>(0x80004001);
constexpr ResultCode kResultInvalidPointer =
    static_cast<ResultCode>(0x80004003);
constexpr ResultCode kResultUnspecified = static_cast<ResultCode>(0x80004005);
constexpr ResultCode kResultAccessDenied = static_cast<ResultCode>(0x80070005);
constexpr ResultCode kResultModuleNotFound =
    static_cast<ResultCode>(0x8007007E);
constexpr ResultCode kResultBadVariableType =
    static_cast<ResultCode>(0x80020008);
constexpr ResultCode kResultRegistryUnreadable =
    static_cast<ResultCode>(0x80040150);
constexpr ResultCode kResultRegistryInvalidValue =
    static_cast<ResultCode>(0x80040153);
constexpr ResultCode kResultErrorInLibrary =
    static_cast<ResultCode>(0x800401F9);

// The system's text for a result code, or empty when it has none.
std::string KnownResultText(ResultCode code);

// A failure of the object services with `code`, explained by the code's own
// text.
SystemError AutomationError(ResultCode code);

// A failure of the object services with `code`, explained by `reason`: a
// sentence that says what went wrong in terms of the files involved.
SystemError AutomationError(ResultCode code, std::string reason);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_AUTOMATION_RESULT_H_
