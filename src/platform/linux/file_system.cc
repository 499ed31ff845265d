#include "platform/linux/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/descriptor_budget.h"
#include "platform/linux/directory_listing.h"
#include "platform/linux/no_replace_rename.h"
#include "platform/linux/system_error.h"

namespace brackenwold::platform {
namespace {

DirectoryIdentity IdentityOf(const struct stat& status) {
  return DirectoryIdentity{static_cast<std::uint64_t>(status.st_dev),
                           static_cast<std::uint64_t>(status.st_ino)};
}

// What every directory of one file system shares: the descriptor budget,
// the listing reader and NUL-terminated copies of entry names, whose storage
// is reused from call to call.
struct SharedState {
  explicit SharedState(std::size_t descriptor_budget)
      : budget(descriptor_budget), privileged(::geteuid() == 0) {}

  const char* CString(std::string_view name) {
    name_buffer.assign(name);
    return name_buffer.c_str();
  }

  DescriptorBudget budget;
  // Set for a run with root's privileges, which follows only the links
  // that a trusted user made (see IsTrustedLink).
  const bool privileged;
  ListingReader reader;
  std::string name_buffer;
  std::string new_name_buffer;
};

class OpenedDirectory;

// A directory reached through a descriptor. Every operation names its entry
// relative to that descriptor, so that no path is resolved twice and no
// path length limits the walk.
class DescriptorDirectory : public Directory {
 public:
  explicit DescriptorDirectory(SharedState& shared) : shared_(shared) {}

  Result<std::unique_ptr<Directory>> OpenDirectory(
      std::string_view name) override;
  bool IsDirectory(std::string_view name) override;
  bool EntryExists(std::string_view name) override;
  Result<std::unique_ptr<Listing>> List() override;
  std::unique_ptr<DirectoryAhead> ReadAhead() override;
  std::unique_ptr<Directory> Adopt(std::string_view name,
                                   DirectoryAhead& ahead) override;
  Status Rename(std::string_view old_name, std::string_view new_name) override;

 protected:
  // The descriptor entries are named relative to.
  virtual Result<int> Descriptor() = 0;
  // The directory that directories opened in this one reopen relative to;
  // null for the working directory.
  virtual OpenedDirectory* AsParent() = 0;

  SharedState& shared_;
};

// The working directory, in which the root of a walk is named by its path.
class WorkingDirectory final : public DescriptorDirectory {
 public:
  using DescriptorDirectory::DescriptorDirectory;

  std::optional<DirectoryIdentity> identity() const override {
    return std::nullopt;
  }
  bool reached_through_link() const override { return false; }

 protected:
  Result<int> Descriptor() override { return AT_FDCWD; }
  OpenedDirectory* AsParent() override { return nullptr; }
};

// A directory opened during the walk. Its descriptor counts against the
// budget and may be closed to make room; it is reopened by name relative to
// its parent, and only if it is still the same directory.
class OpenedDirectory final : public DescriptorDirectory {
 public:
  OpenedDirectory(SharedState& shared, OpenedDirectory* parent,
                  std::string name, int descriptor, DirectoryIdentity identity,
                  bool reached_through_link)
      : DescriptorDirectory(shared),
        parent_(parent),
        name_(std::move(name)),
        identity_(identity),
        reached_through_link_(reached_through_link),
        descriptor_(shared.budget) {
    descriptor_.Hold(descriptor);
  }

  std::optional<DirectoryIdentity> identity() const override {
    return identity_;
  }
  bool reached_through_link() const override { return reached_through_link_; }

  // Keeps the listing taken when the directory was opened ahead, for the
  // first List() to answer with.
  void KeepListing(std::unique_ptr<Listing> listing) {
    listed_ahead_ = std::move(listing);
  }

  Result<std::unique_ptr<Listing>> List() override {
    if (listed_ahead_ != nullptr) return std::move(listed_ahead_);
    return DescriptorDirectory::List();
  }

 protected:
  Result<int> Descriptor() override;
  OpenedDirectory* AsParent() override { return this; }

 private:
  // Reopens this directory relative to the open descriptor `at`.
  Result<int> Reopen(int at);

  OpenedDirectory* parent_;
  std::string name_;
  DirectoryIdentity identity_;
  bool reached_through_link_;
  BudgetedDescriptor descriptor_;
  std::unique_ptr<Listing> listed_ahead_;
};

// Each thread that opens directories ahead lists them with a reader of its
// own, since a reader's working space serves one listing at a time.
ListingReader& ThisThreadsReader() {
  thread_local ListingReader reader;
  return reader;
}

// A directory opened ahead of the walk. It holds a descriptor of its own,
// outside the budget (which belongs to the walk's thread); the file system
// set room aside for these when the read-ahead began.
class LinuxDirectoryAhead final : public DirectoryAhead {
 public:
  LinuxDirectoryAhead(int descriptor, DirectoryIdentity identity,
                      std::unique_ptr<Listing> listing)
      : descriptor_(descriptor),
        identity_(identity),
        listing_(std::move(listing)) {}
  ~LinuxDirectoryAhead() override { ::close(descriptor_); }
  LinuxDirectoryAhead(const LinuxDirectoryAhead&) = delete;
  LinuxDirectoryAhead& operator=(const LinuxDirectoryAhead&) = delete;

  std::unique_ptr<DirectoryAhead> OpenAhead(std::string_view name) override;
  const Listing* listing() const override { return listing_.get(); }
  std::optional<DirectoryIdentity> identity() const override {
    return identity_;
  }

  int descriptor() const { return descriptor_; }
  std::unique_ptr<Listing> TakeListing() { return std::move(listing_); }

 private:
  const int descriptor_;
  const DirectoryIdentity identity_;
  std::unique_ptr<Listing> listing_;
};

std::unique_ptr<DirectoryAhead> LinuxDirectoryAhead::OpenAhead(
    std::string_view name) {
  const std::string name_string(name);
  // Links are left to the walk, which decides whether to follow them.
  const int descriptor = OpenDirectoryAt(descriptor_, name_string.c_str(),
                                         DescriptorBudget::Links::kRefuse);
  if (descriptor < 0) return nullptr;
  struct stat status;
  if (::fstat(descriptor, &status) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  Result<std::unique_ptr<Listing>> listing =
      ThisThreadsReader().Read(descriptor);
  if (!listing.ok()) {
    ::close(descriptor);
    return nullptr;
  }
  return std::make_unique<LinuxDirectoryAhead>(descriptor, IdentityOf(status),
                                               std::move(listing.value()));
}

Result<int> OpenedDirectory::Descriptor() {
  const int open = descriptor_.Use();
  if (open >= 0) return open;
  // The closed directories from this one up to the nearest open ancestor
  // are reopened from the top down, without recursion, since a deep walk
  // may have closed thousands of them.
  std::vector<OpenedDirectory*> closed{this};
  int at = AT_FDCWD;
  for (OpenedDirectory* ancestor = parent_; ancestor != nullptr;
       ancestor = ancestor->parent_) {
    at = ancestor->descriptor_.Use();
    if (at >= 0) break;
    closed.push_back(ancestor);
    at = AT_FDCWD;
  }
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
    Result<int> reopened = (*it)->Reopen(at);
    if (!reopened.ok()) return reopened;
    at = reopened.value();
  }
  return at;
}

Result<int> OpenedDirectory::Reopen(int at) {
  const int descriptor = shared_.budget.OpenDirectory(at, name_.c_str());
  if (descriptor < 0) return ErrorFromErrno(errno);
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || IdentityOf(status) != identity_) {
    ::close(descriptor);
    return SystemError{ErrorKind::kOther, ESTALE,
                       "the directory was replaced during the walk"};
  }
  descriptor_.Hold(descriptor);
  return descriptor;
}

// The status of `name` in `at` itself, when it is a symbolic link.
std::optional<struct stat> LinkStatus(int at, const char* name) {
  struct stat status;
  if (::fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(status.st_mode)) {
    return std::nullopt;
  }
  return status;
}

// Whether a run with root's privileges may follow the link `name` in `at`,
// whose own status is `link`: only when root or the user running the
// program owns the link, or when whoever owns it also owns what it leads
// to. Any other user could otherwise point a link into a folder that only
// root may read and have the run rename files there.
bool IsTrustedLink(int at, const char* name, const struct stat& link) {
  if (link.st_uid == 0 || link.st_uid == ::getuid()) return true;
  struct stat target;
  return ::fstatat(at, name, &target, 0) == 0 && target.st_uid == link.st_uid;
}

Result<std::unique_ptr<Directory>> DescriptorDirectory::OpenDirectory(
    std::string_view name) {
  Result<int> at = Descriptor();
  if (!at.ok()) return at.error();
  std::string name_string(name);
  // A plain directory opens at the first try, so that only links cost the
  // calls that tell them apart.
  int descriptor = shared_.budget.OpenDirectory(
      at.value(), name_string.c_str(), DescriptorBudget::Links::kRefuse);
  const std::optional<struct stat> link =
      descriptor < 0 ? LinkStatus(at.value(), name_string.c_str())
                     : std::nullopt;
  const bool through_link = link.has_value();
  if (through_link) {
    if (shared_.privileged &&
        !IsTrustedLink(at.value(), name_string.c_str(), *link)) {
      return SystemError{ErrorKind::kUntrustedLink, EPERM,
                         "the link belongs to another user than root, this "
                         "run's user and the owner of what it leads to"};
    }
    descriptor = shared_.budget.OpenDirectory(at.value(), name_string.c_str());
  }
  if (descriptor < 0) {
    const int code = errno;
    // Whatever the directory test would not call a directory is a file to
    // the walk; a real directory that cannot be opened is a failure.
    struct stat status;
    if (::fstatat(at.value(), name_string.c_str(), &status, 0) != 0) {
      // Nothing by that name, or a part of the path is a file: the walk
      // tells a missing root from a file by it.
      const int examined = errno;
      if (examined == ENOENT || examined == ENOTDIR) {
        SystemError missing = ErrorFromErrno(examined);
        missing.kind = examined == ENOENT ? ErrorKind::kNotFound
                                          : ErrorKind::kPathNotFound;
        return missing;
      }
      return SystemError{ErrorKind::kNotDirectory, code, "not a directory"};
    }
    if (!S_ISDIR(status.st_mode)) {
      return SystemError{ErrorKind::kNotDirectory, code, "not a directory"};
    }
    return ErrorFromErrno(code);
  }
  struct stat status;
  if (::fstat(descriptor, &status) != 0) {
    const SystemError error = ErrorFromErrno(errno);
    ::close(descriptor);
    return error;
  }
  return std::unique_ptr<Directory>(std::make_unique<OpenedDirectory>(
      shared_, AsParent(), std::move(name_string), descriptor,
      IdentityOf(status), through_link));
}

bool DescriptorDirectory::IsDirectory(std::string_view name) {
  Result<int> at = Descriptor();
  if (!at.ok()) return false;
  struct stat status;
  return ::fstatat(at.value(), shared_.CString(name), &status, 0) == 0 &&
         S_ISDIR(status.st_mode);
}

bool DescriptorDirectory::EntryExists(std::string_view name) {
  Result<int> at = Descriptor();
  if (!at.ok()) return false;
  struct stat status;
  return ::fstatat(at.value(), shared_.CString(name), &status,
                   AT_SYMLINK_NOFOLLOW) == 0;
}

Result<std::unique_ptr<Listing>> DescriptorDirectory::List() {
  Result<int> descriptor = Descriptor();
  if (!descriptor.ok()) return descriptor.error();
  return shared_.reader.Read(descriptor.value());
}

std::unique_ptr<DirectoryAhead> DescriptorDirectory::ReadAhead() {
  Result<int> at = Descriptor();
  if (!at.ok() || at.value() == AT_FDCWD) return nullptr;
  const int descriptor = ::fcntl(at.value(), F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return nullptr;
  return std::make_unique<LinuxDirectoryAhead>(
      descriptor, identity().value_or(DirectoryIdentity()), nullptr);
}

std::unique_ptr<Directory> DescriptorDirectory::Adopt(std::string_view name,
                                                      DirectoryAhead& ahead) {
  auto& opened = static_cast<LinuxDirectoryAhead&>(ahead);
  // The directories below it may still be opening through the descriptor
  // it was opened with, so the walk takes a descriptor of its own.
  const int descriptor = shared_.budget.Duplicate(opened.descriptor());
  if (descriptor < 0) return nullptr;
  auto directory = std::make_unique<OpenedDirectory>(
      shared_, AsParent(), std::string(name), descriptor, *opened.identity(),
      /*reached_through_link=*/false);
  directory->KeepListing(opened.TakeListing());
  return directory;
}

Status DescriptorDirectory::Rename(std::string_view old_name,
                                   std::string_view new_name) {
  Result<int> at = Descriptor();
  if (!at.ok()) return at.error();
  shared_.new_name_buffer.assign(new_name);
  return RenameWithoutReplacing(at.value(), shared_.CString(old_name),
                                shared_.new_name_buffer.c_str());
}

class LinuxFileSystem final : public FileSystem {
 public:
  explicit LinuxFileSystem(std::size_t descriptor_budget)
      : shared_(descriptor_budget), working_directory_(shared_) {}

  char separator() const override { return '/'; }

  Directory& WorkingDirectory() override { return working_directory_; }

  Result<std::string> ReadFile(std::string_view path) override;

  int CompareNames(std::string_view a, std::string_view b) override {
    return shared_.reader.CompareNames(a, b);
  }

  std::size_t ReserveForReadingAhead(std::size_t window) override {
    // Each directory in the window holds a descriptor, and so may each
    // directory of the walk that directories in the window open from.
    const std::size_t granted = std::min(window, shared_.budget.limit() / 4);
    shared_.budget.Reserve(2 * granted);
    return granted;
  }

  SystemError RenameError(ErrorKind kind) const override {
    return ErrorFromErrno(kind == ErrorKind::kExists ? EEXIST : ENOENT);
  }

  std::string RootLocation(std::string_view written_root,
                           std::string_view trimmed_root) const override {
    // "/" loses its only character to trimming, as a drive root does on
    // Windows, yet still names the root of the file system.
    if (written_root == "/") return "/";
    return std::string(trimmed_root);
  }

 private:
  SharedState shared_;
  class WorkingDirectory working_directory_;
};

Result<std::string> LinuxFileSystem::ReadFile(std::string_view path) {
  const int file =
      ::open(shared_.CString(path), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (file < 0) return ErrorFromErrno(errno);
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(file, buffer, sizeof(buffer));
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      const SystemError error = ErrorFromErrno(errno);
      ::close(file);
      return error;
    }
    content.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(file);
  return content;
}

}  // namespace

std::unique_ptr<FileSystem> MakeLinuxFileSystem(std::size_t descriptor_budget) {
  return std::make_unique<LinuxFileSystem>(descriptor_budget);
}

std::unique_ptr<FileSystem> MakeFileSystem() {
  return MakeLinuxFileSystem(DescriptorBudgetFromLimit());
}

}  // namespace brackenwold::platform
