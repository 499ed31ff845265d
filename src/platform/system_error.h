#ifndef BRACKENWOLD_PLATFORM_SYSTEM_ERROR_H_
#define BRACKENWOLD_PLATFORM_SYSTEM_ERROR_H_

#include <string>

namespace brackenwold::platform {

// An operating-system error as the platform reported it. `code` is the raw
// code (errno on POSIX, GetLastError on Windows) and `reason` the system's
// own text for it, so that messages can quote both.
struct SystemError {
  int code = 0;
  std::string reason;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_SYSTEM_ERROR_H_
