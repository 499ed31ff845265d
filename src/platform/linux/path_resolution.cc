#include "platform/linux/path_resolution.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/linux/descriptor_budget.h"
#include "platform/linux/mount_owners.h"

namespace brackenwold::platform {
namespace {

// The kernel's limit on the links followed in resolving one path.
constexpr std::size_t kMaxLinks = 40;

// Opens the entry `name` in `at` itself, a link included, without reading
// it: an O_PATH descriptor needs no permission on the entry.
FileHandle OpenEntry(int at, const char* name, DescriptorBudget* budget) {
  constexpr int kFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  return FileHandle(budget != nullptr ? budget->Open(at, name, kFlags)
                                      : ::openat(at, name, kFlags));
}

// Reads the status of the entry held open as `held`; zero or an errno.
int StatusOf(const FileHandle& held, struct stat* status) {
  if (held.get() < 0) return errno;
  return ::fstatat(held.get(), "", status, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Reads where the link held open as `link` leads. An empty target leads
// nowhere.
int ReadHeldLink(const FileHandle& link, std::string* target) {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length =
      ::readlinkat(link.get(), "", buffer.data(), buffer.size());
  if (length < 0) return errno;
  if (static_cast<std::size_t>(length) == buffer.size()) return ENAMETOOLONG;
  if (length == 0) return ENOENT;
  buffer.resize(static_cast<std::size_t>(length));
  *target = std::move(buffer);
  return 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  std::string joined = folder;
  if (folder != "/") joined += '/';
  joined += name;
  return joined;
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The owner of the entry whose status is `status`, on the file system of
// the entry held open as `held`, as `owners` tells it, or as reported where
// there are none to ask.
std::optional<uid_t> OwnerOf(MountOwners* owners, const FileHandle& held,
                             const struct stat& status) {
  if (owners == nullptr) return status.st_uid;
  return owners->OwnerOf(held.get(), status);
}

// Records the folder held open as `held`, whose path is `folder` and status
// `status`, where a name is about to be looked up, unless it was met
// before.
void RecordFolder(const std::string& folder, const FileHandle& held,
                  const struct stat& status, MountOwners* owners,
                  PathTrail* trail) {
  for (const PathStep& step : trail->steps) {
    if (step.path == folder) return;
  }
  trail->steps.push_back(
      PathStep{folder, status, OwnerOf(owners, held, status), std::nullopt});
}

Resolution Failed(Resolution resolution, int error_number) {
  resolution.entry = FileHandle();
  resolution.error_number = error_number;
  return resolution;
}

}  // namespace

bool PlacedByItsOwner(const LinkMet& link) {
  return link.owner && link.folder_owner &&
         (*link.folder_owner == 0 || link.folder_owner == link.owner) &&
         (link.folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void PushNames(std::string_view path, std::vector<std::string>* pending) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  pending->insert(pending->end(), names.rbegin(), names.rend());
}

Resolution ResolveHeld(int at, std::string_view path, DescriptorBudget* budget,
                       bool follow_last, const PreviewSupport::GoneEntry& gone,
                       PathTrail* trail, MountOwners* owners) {
  assert(trail == nullptr || path.starts_with('/'));
  Resolution resolution;
  // The path of `current` below, kept only for a trail. The folders held
  // are real ones, links being resolved name by name, so ".." simply
  // leads to the parent.
  std::string current_path = "/";
  // An empty path names nothing, as the kernel has it.
  if (path.empty()) return Failed(std::move(resolution), ENOENT);
  std::vector<std::string> pending;
  PushNames(path, &pending);
  // The folder the next name is looked up in, or, once every name is
  // resolved, the entry the path leads to; `resolution.status` is always
  // its status.
  FileHandle current = OpenEntry(path.starts_with('/') ? AT_FDCWD : at,
                                 path.starts_with('/') ? "/" : ".", budget);
  if (const int error = StatusOf(current, &resolution.status); error != 0) {
    return Failed(std::move(resolution), error);
  }
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    const bool last = pending.empty();
    // Looking up ".." in a folder depends on nothing its writers can change.
    if (trail != nullptr && name != "..") {
      RecordFolder(current_path, current, resolution.status, owners, trail);
    }
    FileHandle next = OpenEntry(current.get(), name.c_str(), budget);
    struct stat status;
    if (const int error = StatusOf(next, &status); error != 0) {
      return Failed(std::move(resolution), error);
    }
    if (S_ISLNK(status.st_mode) && gone &&
        gone(FileIdentity{static_cast<std::uint64_t>(resolution.status.st_dev),
                          static_cast<std::uint64_t>(resolution.status.st_ino)},
             name)) {
      return Failed(std::move(resolution), ENOENT);
    }
    if (S_ISLNK(status.st_mode) && (follow_last || !last)) {
      if (resolution.links.size() == kMaxLinks) {
        return Failed(std::move(resolution), ELOOP);
      }
      std::string target;
      if (const int error = ReadHeldLink(next, &target); error != 0) {
        return Failed(std::move(resolution), error);
      }
      // The link is asked about through its folder, on the same file
      // system: a file system in user space may answer for a link by
      // following it, back into itself.
      resolution.links.push_back(
          LinkMet{status, resolution.status, OwnerOf(owners, current, status),
                  OwnerOf(owners, current, resolution.status)});
      if (trail != nullptr) {
        trail->steps.push_back(PathStep{Join(current_path, name), status,
                                        resolution.links.back().owner,
                                        resolution.links.size() - 1});
        if (target.starts_with('/')) current_path.assign(1, '/');
      }
      PushNames(target, &pending);
      if (target.starts_with('/')) {
        current = OpenEntry(AT_FDCWD, "/", budget);
        if (const int error = StatusOf(current, &resolution.status);
            error != 0) {
          return Failed(std::move(resolution), error);
        }
      }
      continue;
    }
    if (!pending.empty() && !S_ISDIR(status.st_mode)) {
      return Failed(std::move(resolution), ENOTDIR);
    }
    current = std::move(next);
    resolution.status = status;
    if (trail != nullptr) {
      current_path =
          name == ".." ? Parent(current_path) : Join(current_path, name);
    }
  }
  if (trail != nullptr) trail->real_path = std::move(current_path);
  resolution.entry = std::move(current);
  return resolution;
}

}  // namespace brackenwold::platform
