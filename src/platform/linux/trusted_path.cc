#include "platform/linux/trusted_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/linux/path_resolution.h"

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

// The kernel's limit on the links followed in resolving one path.
constexpr int kMaxLinks = 40;

// An entry met while resolving a path: a folder a name was looked up in, or
// a link that was followed. `status` describes the entry itself.
struct PathStep {
  std::string path;
  struct stat status;
};

// Where a path leads, and what was met on the way there, in order; or the
// error that ended the resolution.
struct PathResolution {
  std::string real_path;
  std::vector<PathStep> steps;
  int error_number = 0;
};

PathResolution ResolutionError(int error_number) {
  PathResolution resolution;
  resolution.error_number = error_number;
  return resolution;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Records the folder a name is about to be looked up in, once.
int RecordFolder(const std::string& folder, std::vector<PathStep>* steps) {
  for (const PathStep& step : *steps) {
    if (step.path == folder) return 0;
  }
  PathStep step{folder, {}};
  if (::lstat(folder.c_str(), &step.status) != 0) return errno;
  steps->push_back(std::move(step));
  return 0;
}

// Reads where a link leads. An empty target leads nowhere.
int ReadLink(const std::string& link, std::string* target) {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length < 0) return errno;
  if (static_cast<std::size_t>(length) == buffer.size()) return ENAMETOOLONG;
  if (length == 0) return ENOENT;
  buffer.resize(static_cast<std::size_t>(length));
  *target = std::move(buffer);
  return 0;
}

// Resolves an absolute path one name at a time, as the kernel does, so
// that every folder a name is looked up in and every link followed can be
// checked, not only the folders of the path it ends at. The folders on the
// way are already resolved, so ".." simply leads to the parent.
PathResolution Resolve(const std::string& path) {
  assert(path.starts_with('/'));
  PathResolution resolution;
  std::vector<std::string> pending;
  PushNames(path, &pending);
  std::string current = "/";
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      current = Parent(current);
      continue;
    }
    if (const int error = RecordFolder(current, &resolution.steps);
        error != 0) {
      return ResolutionError(error);
    }
    const std::string entry = Join(current, name);
    PathStep step{entry, {}};
    if (::lstat(entry.c_str(), &step.status) != 0) {
      return ResolutionError(errno);
    }
    if (S_ISLNK(step.status.st_mode)) {
      if (++links > kMaxLinks) return ResolutionError(ELOOP);
      std::string target;
      if (const int error = ReadLink(entry, &target); error != 0) {
        return ResolutionError(error);
      }
      resolution.steps.push_back(std::move(step));
      PushNames(target, &pending);
      if (target.starts_with('/')) current = "/";
      continue;
    }
    if (!pending.empty() && !S_ISDIR(step.status.st_mode)) {
      return ResolutionError(ENOTDIR);
    }
    current = entry;
  }
  resolution.real_path = std::move(current);
  return resolution;
}

bool LiesBelow(const std::string& path, const std::string& folder) {
  return folder == "/" || path.starts_with(folder + "/");
}

// Checks what was met on the way to the entry, in the order it was met, so
// that the first problem reported is the first one the resolution passed.
TrustCheck CheckSteps(const PathResolution& resolution,
                      const std::string& subject, uid_t user) {
  for (const PathStep& step : resolution.steps) {
    // A folder met on the way can turn out to be the entry itself
    // ("/a/b/.."); it is checked as the entry.
    if (step.path == resolution.real_path) continue;
    const bool link = S_ISLNK(step.status.st_mode);
    const std::string problem = TrustProblem(
        step.status, link ? EntryKind::kLink : EntryKind::kFolder, user);
    if (problem.empty()) continue;
    if (link) {
      return Refused(subject + " is reached through the link " + step.path +
                     ", which " + problem);
    }
    const char* relation = LiesBelow(resolution.real_path, step.path)
                               ? " lies below "
                               : " is reached through ";
    return Refused(subject + relation + step.path + ", which " + problem);
  }
  return TrustCheck{};
}

// Opens the entry itself; the checks then describe the very file or folder
// that was opened, whatever happens to its name afterwards.
TrustCheck OpenTrustedEntry(TrustCheck check, EntryKind kind,
                            const std::string& subject, uid_t user) {
  // A folder is opened whatever it turned out to be, so that the check
  // says what it is instead.
  const int flags =
      kind == EntryKind::kFolder ? O_PATH : O_RDONLY | O_NOCTTY | O_NONBLOCK;
  const int descriptor =
      ::open(check.real_path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return Unreachable(errno);
  check.file = FileHandle(descriptor);
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return Unreachable(errno);
  const std::string problem = TrustProblem(status, kind, user);
  if (!problem.empty()) return Refused(subject + " " + problem);
  return check;
}

}  // namespace

TrustCheck CheckTrustedPath(const std::string& path, EntryKind kind,
                            std::string_view role) {
  const PathResolution resolution = Resolve(path);
  if (resolution.error_number != 0) return Unreachable(resolution.error_number);
  TrustCheck check;
  check.real_path = resolution.real_path;

  const uid_t user = ::geteuid();
  const std::string subject = Subject(role, path, check.real_path);
  TrustCheck steps = CheckSteps(resolution, subject, user);
  if (steps.outcome != TrustCheck::Outcome::kTrusted) return steps;
  return OpenTrustedEntry(std::move(check), kind, subject, user);
}

}  // namespace brackenwold::platform
