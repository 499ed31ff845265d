#ifndef BRACKENWOLD_PLATFORM_WIN32_SYSTEM_MESSAGE_H_
#define BRACKENWOLD_PLATFORM_WIN32_SYSTEM_MESSAGE_H_

#include <string>

#include "platform/system_error.h"

namespace brackenwold::platform {

// The system's own text for an error or result code, in the ANSI code page,
// without the line end Windows puts after it; empty when it has none.
std::string SystemMessageText(unsigned long code);

// The calling thread's last error with its text.
SystemError LastSystemError();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_SYSTEM_MESSAGE_H_
