#include "platform/linux/trusted_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace brackenwold::platform {

std::string TrustProblem(const struct stat& status, EntryKind kind,
                         uid_t user) {
  if (kind == EntryKind::kFolder && !S_ISDIR(status.st_mode)) {
    return "is not a folder";
  }
  if (kind == EntryKind::kFile && !S_ISREG(status.st_mode)) {
    return "is not a regular file";
  }
  if (status.st_uid != 0 && status.st_uid != user) {
    return "is owned by user " + std::to_string(status.st_uid) +
           ", neither root nor the user running this program";
  }
  const bool sticky_folder =
      kind == EntryKind::kFolder && (status.st_mode & S_ISVTX) != 0;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky_folder) {
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o",
                  static_cast<unsigned>(status.st_mode & 07777));
    return std::string("is writable by its group or by others (mode ") + mode +
           ")";
  }
  return "";
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

namespace {

TrustCheck Unreachable(int error_number) {
  TrustCheck check;
  check.outcome = TrustCheck::Outcome::kUnreachable;
  check.error_number = error_number;
  return check;
}

TrustCheck Refused(std::string message) {
  TrustCheck check;
  check.outcome = TrustCheck::Outcome::kRefused;
  check.message = std::move(message) + "; refusing to use it";
  return check;
}

// The entry as messages name it: as written, and where it really is when a
// link led elsewhere.
std::string Subject(std::string_view role, const std::string& path,
                    const std::string& real_path) {
  std::string subject = std::string(role) + " " + path;
  if (real_path != path) subject += " (" + real_path + ")";
  return subject;
}

// Checks the folders above `real_path`, from the file system root down, so
// that the first problem reported is the one nearest the root.
TrustCheck CheckFoldersAbove(const std::string& real_path,
                             const std::string& subject, uid_t user) {
  for (std::size_t slash = real_path.find('/');
       slash != std::string::npos && slash + 1 < real_path.size();
       slash = real_path.find('/', slash + 1)) {
    const std::string folder = slash == 0 ? "/" : real_path.substr(0, slash);
    struct stat status;
    if (::lstat(folder.c_str(), &status) != 0) return Unreachable(errno);
    const std::string problem = TrustProblem(status, EntryKind::kFolder, user);
    if (!problem.empty()) {
      return Refused(subject + " lies below " + folder + ", which " + problem);
    }
  }
  return TrustCheck{};
}

// Opens the file itself; the checks then describe the very file that was
// opened, whatever happens to its name afterwards.
TrustCheck OpenTrustedFile(TrustCheck check, const std::string& subject,
                           uid_t user) {
  const int descriptor =
      ::open(check.real_path.c_str(),
             O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) return Unreachable(errno);
  check.file = FileHandle(descriptor);
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return Unreachable(errno);
  const std::string problem = TrustProblem(status, EntryKind::kFile, user);
  if (!problem.empty()) return Refused(subject + " " + problem);
  return check;
}

}  // namespace

TrustCheck CheckTrustedPath(const std::string& path, EntryKind kind,
                            std::string_view role) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Unreachable(errno);
  TrustCheck check;
  check.real_path = resolved;
  std::free(resolved);

  const uid_t user = ::geteuid();
  const std::string subject = Subject(role, path, check.real_path);
  TrustCheck folders = CheckFoldersAbove(check.real_path, subject, user);
  if (folders.outcome != TrustCheck::Outcome::kTrusted) return folders;
  if (kind == EntryKind::kFile) {
    return OpenTrustedFile(std::move(check), subject, user);
  }
  struct stat status;
  if (::lstat(check.real_path.c_str(), &status) != 0) {
    return Unreachable(errno);
  }
  const std::string problem = TrustProblem(status, EntryKind::kFolder, user);
  if (!problem.empty()) return Refused(subject + " " + problem);
  return check;
}

}  // namespace brackenwold::platform
