#ifndef BRACKENWOLD_PLATFORM_LINUX_SYSTEM_ERROR_H_
#define BRACKENWOLD_PLATFORM_LINUX_SYSTEM_ERROR_H_

#include "platform/status.h"

namespace brackenwold::platform {

// The one place where errno values become the platform's error vocabulary:
// the kind the program tells apart, the raw code and the system's text.
SystemError ErrorFromErrno(int code);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_SYSTEM_ERROR_H_
