#ifndef BRACKENWOLD_PLATFORM_LINUX_SERVER_OBJECT_H_
#define BRACKENWOLD_PLATFORM_LINUX_SERVER_OBJECT_H_

#include <memory>

#include "platform/automation.h"
#include "platform/linux/server_library.h"

namespace brackenwold::platform {

// Wraps an object that `library` created behind the platform's automation
// interface. The object is released, and the library may unload, when the
// wrapper goes.
std::unique_ptr<AutomationObject> MakeServerObject(
    std::shared_ptr<ServerLibrary> library, brackenwold_object* object);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_SERVER_OBJECT_H_
