#ifndef BRACKENWOLD_PLATFORM_LINUX_NO_REPLACE_RENAME_H_
#define BRACKENWOLD_PLATFORM_LINUX_NO_REPLACE_RENAME_H_

#include "platform/file_system.h"
#include "platform/linux/descriptor_budget.h"
#include "platform/status.h"

namespace brackenwold::platform {

// Renames `from` to `to`, both inside the directory open at `at`, without
// ever replacing an existing entry: a taken name fails with
// ErrorKind::kExists. Renaming an entry to its own name succeeds without
// changing anything as long as the entry exists. Where the file system
// cannot rename without replacing, the rename takes several steps; should
// one fail after the first, the error's reason says under which names the
// entry is left, where a hidden name in the same folder is among them. The
// one descriptor those steps open beside `at` comes out of `budget`, as
// the second of the walk's own two. Where `aside` is given, it hears each
// hidden name before the steps take it, and a failure it gives ends the
// rename there.
Status RenameWithoutReplacing(int at, const char* from, const char* to,
                              DescriptorBudget& budget,
                              AsideNames* aside = nullptr);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_NO_REPLACE_RENAME_H_
