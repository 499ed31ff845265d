#ifndef BRACKENWOLD_PLATFORM_LINUX_MOUNT_OWNERS_H_
#define BRACKENWOLD_PLATFORM_LINUX_MOUNT_OWNERS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <unordered_map>

namespace brackenwold::platform {

// Who owns an entry, as far as a run with root's privileges may believe the
// file system that reports it. The kernel's own file systems keep owners
// that only root can change. A file system in user space mounted by a user
// reports whatever owners his daemon likes, and everything on it is within
// his reach alone: there, every entry is taken as that user's. One root
// mounted reports owners root chose to believe.
class MountOwners {
 public:
  // The owner to judge the entry whose status is `status` by; nothing where
  // it cannot be told, which no user matches. `held` is open on an entry of
  // the same file system: the entry itself, or the folder that holds it.
  std::optional<uid_t> OwnerOf(int held, const struct stat& status);

 private:
  // What a file system's owners are worth.
  struct Reporter {
    // Its owners are taken as it reports them.
    bool believed;
    // Otherwise, the user every entry is taken as his, where known.
    std::optional<uid_t> taken_as;
  };

  // Tells what the file system numbered `device`, of the entry held open
  // as `held`, reports from its type and, for one in user space, from the
  // mount table.
  static Reporter ReporterOf(int held, dev_t device);

  // Each file system met so far, by its device: its type and the mount
  // table are read once per device, not once per entry. A device number
  // names one file system while it is mounted, and only root can unmount
  // one that is not in user space.
  std::unordered_map<dev_t, Reporter> reporters_;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_MOUNT_OWNERS_H_
