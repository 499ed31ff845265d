#include "platform/linux/no_replace_rename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/system_error.h"

namespace brackenwold::platform {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name in the directory that only this process uses: hidden, and made
// from the process id and a counter.
std::string AsideName() {
  static std::atomic<unsigned> counter{0};
  return ".brackenwold-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter++);
}

SystemError Problem(int code, std::string reason) {
  return SystemError{ErrorKind::kOther, code, std::move(reason)};
}

// Where the file system cannot refuse to replace during a rename, a hard
// link reserves the new name: it fails on a taken name just as the rename
// would. Removing the old name afterwards must not remove a file that
// another process put there meanwhile, as a mail server re-delivering a
// message does. So the old name is first moved aside under a name of this
// process's own, which nobody else touches; only when that is the very
// file the link was made from is it removed. Anything else goes back to
// the old name, or, when that is taken again, stays under the aside name.
Status RenameByLinking(int at, const char* from, const char* to) {
  struct stat linked;
  if (::linkat(at, from, at, to, 0) != 0 ||
      ::fstatat(at, to, &linked, AT_SYMLINK_NOFOLLOW) != 0) {
    return ErrorFromErrno(errno);
  }
  const std::string aside = AsideName();
  if (::renameat(at, from, at, aside.c_str()) != 0) {
    const int code = errno;
    return Problem(code, std::string(std::strerror(code)) +
                             "; the file now has both names");
  }
  struct stat moved;
  if (::fstatat(at, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(moved, linked)) {
    ::unlinkat(at, aside.c_str(), 0);
    return Status();
  }
  // Another file arrived under the old name after the link was made.
  if (::linkat(at, aside.c_str(), at, from, 0) == 0) {
    ::unlinkat(at, aside.c_str(), 0);
    return Status();
  }
  return Problem(EEXIST,
                 "another file that arrived under the old name "
                 "during the rename was kept as " +
                     aside);
}

bool RefusesHardLinks(int code) {
  return code == EPERM || code == EOPNOTSUPP || code == EMLINK ||
         code == ENOSYS;
}

}  // namespace

Status RenameWithoutReplacing(int at, const char* from, const char* to) {
  if (std::strcmp(from, to) == 0) {
    struct stat status;
    if (::fstatat(at, from, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      return Status();
    }
    return ErrorFromErrno(errno);
  }
  if (::renameat2(at, from, at, to, RENAME_NOREPLACE) == 0) return Status();
  if (errno != EINVAL && errno != ENOSYS) return ErrorFromErrno(errno);
  Status linked = RenameByLinking(at, from, to);
  if (linked.ok() || !RefusesHardLinks(linked.error().code)) return linked;
  // A plain rename would replace whatever took the new name between a
  // check and the rename itself; no file is worth that risk.
  return Problem(linked.error().code,
                 "the file system can neither rename without replacing nor "
                 "make hard links, so a rename could replace another file");
}

}  // namespace brackenwold::platform
