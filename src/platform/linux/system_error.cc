#include "platform/linux/system_error.h"

#include <cerrno>
#include <cstring>

namespace brackenwold::platform {
namespace {

ErrorKind KindOf(int code) {
  switch (code) {
    case ENOENT:
      return ErrorKind::kNotFound;
    case ENOTDIR:
      return ErrorKind::kNotDirectory;
    case EEXIST:
      return ErrorKind::kExists;
    case ENOSPC:
    case EDQUOT:
      return ErrorKind::kDiskFull;
    default:
      return ErrorKind::kOther;
  }
}

}  // namespace

SystemError ErrorFromErrno(int code) {
  return SystemError{KindOf(code), code, std::strerror(code)};
}

}  // namespace brackenwold::platform
