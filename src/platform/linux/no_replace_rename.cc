#include "platform/linux/no_replace_rename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/system_error.h"

namespace brackenwold::platform {

Status RenameWithoutReplacing(int at, const char* from, const char* to) {
  struct stat status;
  if (std::strcmp(from, to) == 0) {
    if (::fstatat(at, from, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      return Status();
    }
    return ErrorFromErrno(errno);
  }
  if (::renameat2(at, from, at, to, RENAME_NOREPLACE) == 0) return Status();
  if (errno != EINVAL && errno != ENOSYS) return ErrorFromErrno(errno);
  // The file system cannot refuse to replace during a rename. A hard link
  // fails on an existing name just as well; the old name goes once the new
  // one holds the file.
  if (::linkat(at, from, at, to, 0) == 0) {
    if (::unlinkat(at, from, 0) == 0) return Status();
    return ErrorFromErrno(errno);
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
    return ErrorFromErrno(errno);
  }
  // Without hard links either, the closest safe form is to make sure the new
  // name is free right before an ordinary rename. Another process could
  // still take the name in between; no better is possible on such a file
  // system.
  if (::fstatat(at, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    return ErrorFromErrno(EEXIST);
  }
  if (::renameat(at, from, at, to) == 0) return Status();
  return ErrorFromErrno(errno);
}

}  // namespace brackenwold::platform
