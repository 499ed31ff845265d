#include "platform/linux/system_error.h"

#include <cerrno>
#include <cstring>

namespace brackenwold::platform {
namespace {

// Every errno value the program tells apart; any other is kOther, and its
// raw code and text still go into the message.
struct ErrnoKind {
  int code;
  ErrorKind kind;
};

constexpr ErrnoKind kErrnoKinds[] = {
    {ENOENT, ErrorKind::kNotFound},
    {ENOTDIR, ErrorKind::kNotDirectory},
    {EEXIST, ErrorKind::kExists},
    // A rename over a non-empty directory: the new name is taken.
    {ENOTEMPTY, ErrorKind::kExists},
    {EACCES, ErrorKind::kAccessDenied},
    {EPERM, ErrorKind::kAccessDenied},
    {EROFS, ErrorKind::kAccessDenied},
    {EMFILE, ErrorKind::kTooManyOpenFiles},
    {ENFILE, ErrorKind::kTooManyOpenFiles},
    {ENOSPC, ErrorKind::kDiskFull},
    {EDQUOT, ErrorKind::kDiskFull},
};

ErrorKind KindOf(int code) {
  for (const ErrnoKind& entry : kErrnoKinds) {
    if (entry.code == code) return entry.kind;
  }
  return ErrorKind::kOther;
}

}  // namespace

SystemError ErrorFromErrno(int code) {
  return SystemError{KindOf(code), code, std::strerror(code)};
}

}  // namespace brackenwold::platform
