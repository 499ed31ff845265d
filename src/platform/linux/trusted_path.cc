#include "platform/linux/trusted_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/mount_owners.h"
#include "platform/linux/path_resolution.h"

namespace brackenwold::platform {

std::string TrustProblem(const struct stat& status, std::optional<uid_t> owner,
                         EntryKind kind, uid_t user) {
  if (kind == EntryKind::kFolder && !S_ISDIR(status.st_mode)) {
    return "is not a folder";
  }
  if (kind == EntryKind::kFile && !S_ISREG(status.st_mode)) {
    return "is not a regular file";
  }
  if (!owner) {
    return "lies on a file system in user space whose owners cannot be "
           "believed, mounted by a user who cannot be told";
  }
  if (*owner != 0 && *owner != user) {
    if (*owner != status.st_uid) {
      return "lies on a file system in user space that user " +
             std::to_string(*owner) +
             " mounted and is taken as his, whatever owner it reports: "
             "neither root nor the user running this program";
    }
    return "is owned by user " + std::to_string(*owner) +
           ", neither root nor the user running this program";
  }
  if (kind == EntryKind::kLink) return "";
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

bool LiesBelow(const std::string& path, const std::string& folder) {
  return folder == "/" || path.starts_with(folder + "/");
}

// What is wrong with the link met as `step`, which `links` holds as well,
// or empty when it may be trusted.
std::string LinkProblem(const PathStep& step, const std::vector<LinkMet>& links,
                        uid_t user) {
  std::string problem =
      TrustProblem(step.status, step.owner, EntryKind::kLink, user);
  if (problem.empty() && !PlacedByItsOwner(links[*step.link])) {
    problem =
        "lies in a folder that others than root and the link's owner may "
        "write to";
  }
  return problem;
}

// Checks what was met on the way to the entry, in the order it was met, so
// that the first problem reported is the first one the resolution passed.
// `links` are the links the resolution followed.
TrustCheck CheckSteps(const PathTrail& trail, const std::vector<LinkMet>& links,
                      const std::string& subject, uid_t user) {
  for (const PathStep& step : trail.steps) {
    // A folder met on the way can turn out to be the entry itself
    // ("/a/b/.."); it is checked as the entry.
    if (step.path == trail.real_path) continue;
    const bool link = step.link.has_value();
    const std::string problem =
        link ? LinkProblem(step, links, user)
             : TrustProblem(step.status, step.owner, EntryKind::kFolder, user);
    if (problem.empty()) continue;
    if (link) {
      return Refused(subject + " is reached through the link " + step.path +
                     ", which " + problem);
    }
    const char* relation = LiesBelow(trail.real_path, step.path)
                               ? " lies below "
                               : " is reached through ";
    return Refused(subject + relation + step.path + ", which " + problem);
  }
  return TrustCheck{};
}

// Judges the entry the resolution holds, then gives it to the caller: a
// folder as it is held, only to name its entries relative to; a file
// opened for reading from the very entry judged, through its descriptor,
// never by its path again. Nothing is opened for reading before it is
// judged, a device of another user's say.
TrustCheck TakeTrustedEntry(Resolution resolution, EntryKind kind,
                            const std::string& subject, MountOwners& owners,
                            uid_t user) {
  const std::string problem = TrustProblem(
      resolution.status,
      owners.OwnerOf(resolution.entry.get(), resolution.status), kind, user);
  if (!problem.empty()) return Refused(subject + " " + problem);
  TrustCheck check;
  if (kind == EntryKind::kFolder) {
    check.file = std::move(resolution.entry);
    return check;
  }
  const int descriptor = ::open(DescriptorPath(resolution.entry.get()).c_str(),
                                O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return Unreachable(errno);
  check.file = FileHandle(descriptor);
  return check;
}

}  // namespace

std::string DescriptorPath(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

TrustCheck CheckTrustedPath(const std::string& path, EntryKind kind,
                            std::string_view role, MountOwners& owners) {
  PathTrail trail;
  Resolution resolution =
      ResolveHeld(AT_FDCWD, path, /*budget=*/nullptr,
                  /*follow_last=*/true, nullptr, &trail, &owners);
  if (resolution.error_number != 0) {
    return Unreachable(resolution.error_number);
  }
  const uid_t user = ::geteuid();
  const std::string subject = Subject(role, path, trail.real_path);
  TrustCheck steps = CheckSteps(trail, resolution.links, subject, user);
  if (steps.outcome != TrustCheck::Outcome::kTrusted) return steps;
  return TakeTrustedEntry(std::move(resolution), kind, subject, owners, user);
}

}  // namespace brackenwold::platform
