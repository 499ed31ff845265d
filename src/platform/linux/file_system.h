#ifndef BRACKENWOLD_PLATFORM_LINUX_FILE_SYSTEM_H_
#define BRACKENWOLD_PLATFORM_LINUX_FILE_SYSTEM_H_

#include <cstddef>
#include <memory>

#include "platform/file_system.h"

namespace brackenwold::platform {

// The Linux file system with at most `descriptor_budget` directories open at
// once. Deeper directories close the least recently used descriptors and
// reopen them, relative to their parents, when they are needed again.
std::unique_ptr<FileSystem> MakeLinuxFileSystem(std::size_t descriptor_budget);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_FILE_SYSTEM_H_
