#ifndef BRACKENWOLD_PLATFORM_WIN32_DIRECTORY_LISTING_H_
#define BRACKENWOLD_PLATFORM_WIN32_DIRECTORY_LISTING_H_

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/win32/name_order.h"

namespace brackenwold::platform {

// The listing of the directory at the system path `path` (see
// directory_lookup.h). Hidden entries and volume labels are left out. The
// directory group comes first, then the file group, each sorted by `order`; a
// directory is listed as reachable, and a file as unsettled (the walk gives it
// the directory test when it gets there, since the search's attributes may be
// stale by then), unless its name cannot be spelled exactly in the ANSI code
// page, in which the walk names it. A directory that is gone lists as empty.
// The system's critical-error dialogs are held back while it searches. May run
// on several threads at once.
Result<std::unique_ptr<Listing>> ListPath(const UserLocaleNameOrder& order,
                                          const std::wstring& path);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_DIRECTORY_LISTING_H_
