#ifndef BRACKENWOLD_PLATFORM_WIN32_SYSTEM_MESSAGE_H_
#define BRACKENWOLD_PLATFORM_WIN32_SYSTEM_MESSAGE_H_

#include <string>

#include "platform/status.h"

namespace brackenwold::platform {

// The system's own text for an error or result code, in the ANSI code page,
// without the line end Windows puts after it; empty when it has none.
std::string SystemMessageText(unsigned long code);

// The one place where Windows error codes become the platform's error
// vocabulary: the kind the program tells apart where the code means
// exactly that kind (ErrorKind::kOther otherwise), the raw code, and the
// system's text for it.
SystemError SystemErrorFrom(unsigned long code);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_SYSTEM_MESSAGE_H_
