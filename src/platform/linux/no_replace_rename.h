#ifndef BRACKENWOLD_PLATFORM_LINUX_NO_REPLACE_RENAME_H_
#define BRACKENWOLD_PLATFORM_LINUX_NO_REPLACE_RENAME_H_

#include "platform/file_system.h"
#include "platform/linux/descriptor_budget.h"
#include "platform/status.h"

namespace brackenwold::platform {

// What earlier renames found out about the folder of the next one and its
// file system, handed from rename to rename so that none asks again what
// cannot have changed meanwhile; each rename updates it.
struct RenamePlace {
  // Set once the file system refused to rename without replacing as such
  // (never on a refusal of one rename, such as a taken name); the renames
  // there then take the steps around it without asking.
  bool refuses_no_replace = false;
  // Set once a hard link was made in the folder, which the steps around a
  // missing no-replace rename depend on; cleared again where a link there
  // fails as on a file system without them.
  bool makes_links = false;
};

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
                              DescriptorBudget& budget, RenamePlace& place,
                              AsideNames* aside = nullptr);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_NO_REPLACE_RENAME_H_
