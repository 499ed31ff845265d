#ifndef BRACKENWOLD_PLATFORM_SYSTEM_ERROR_H_
#define BRACKENWOLD_PLATFORM_SYSTEM_ERROR_H_

// SystemError now belongs to the platform's result vocabulary; this name is
// kept for the file system until it moves over to that vocabulary too.
#include "platform/status.h"

#endif  // BRACKENWOLD_PLATFORM_SYSTEM_ERROR_H_
