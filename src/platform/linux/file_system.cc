#include "platform/linux/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>

#include "platform/linux/sort_keys.h"

namespace brackenwold::platform {

const char kPathSeparator = '/';

std::string RootLocation(std::string_view written_root,
                         std::string_view trimmed_root) {
  // "/" loses its only character to trimming, as a drive root does on
  // Windows, yet still names the root of the file system.
  if (written_root == "/") return "/";
  return std::string(trimmed_root);
}

namespace {

SystemError ErrorFromErrno(int code) {
  return SystemError{.code = code, .reason = std::strerror(code)};
}

DirectoryIdentity IdentityOf(const struct stat& status) {
  return DirectoryIdentity{static_cast<std::uint64_t>(status.st_dev),
                           static_cast<std::uint64_t>(status.st_ino)};
}

class PosixFileSystem;

class PosixDirectory final : public Directory {
 public:
  PosixDirectory(PosixFileSystem& file_system, const PosixDirectory* parent,
                 std::string name, int descriptor, DirectoryIdentity identity);
  ~PosixDirectory() override;

  DirectoryIdentity identity() const override { return identity_; }

  // An open descriptor for this directory, reopened relative to its parent
  // when it was closed to stay within the descriptor budget. Returns -1 and
  // fills `error` when it cannot be reopened or is no longer the same
  // directory.
  int Descriptor(SystemError* error) const;

  // Closes the descriptor to make room for another; it is reopened on use.
  void Close() const;

 private:
  PosixFileSystem& file_system_;
  const PosixDirectory* parent_;
  std::string name_;
  DirectoryIdentity identity_;
  mutable int descriptor_;
  mutable std::list<const PosixDirectory*>::iterator recent_;
};

class PosixListing final : public Listing {
 public:
  const std::vector<ListedEntry>& entries() const override { return entries_; }

  // The names of all entries, each followed by a NUL byte.
  std::string names;
  std::vector<ListedEntry> entries_;
};

// One entry while a listing is built: offsets into the listing's names and
// the sort keys, so that both may grow without invalidating anything.
struct PendingEntry {
  std::uint64_t key_prefix;
  std::uint32_t name_offset;
  std::uint32_t name_length;
  std::uint32_t key_offset;
  bool in_directory_group;
  ListedType type;
};

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(std::size_t descriptor_budget)
      // Two at least: the directory being opened is relative to another
      // that must stay open meanwhile.
      : descriptor_budget_(std::max<std::size_t>(descriptor_budget, 2)) {}

  OpenOutcome OpenDirectory(const Directory* parent, std::string_view name,
                            std::unique_ptr<Directory>* directory,
                            SystemError* error) override;
  bool IsDirectory(const Directory* parent, std::string_view name) override;
  std::unique_ptr<Listing> List(Directory& directory,
                                SystemError* error) override;
  RenameOutcome Rename(const Directory* parent, std::string_view old_name,
                       std::string_view new_name, SystemError* error) override;

  // Opens `name` below `at` as a directory, closing the least recently used
  // directory descriptors when the budget or the process limit is reached.
  int OpenDescriptor(int at, const std::string& name);

  // The list of open directories, most recently used first. A directory is
  // in it exactly while its descriptor is open.
  using RecentList = std::list<const PosixDirectory*>;
  RecentList::iterator Remember(const PosixDirectory& directory);
  void MarkUsed(RecentList::iterator position);
  void Forget(RecentList::iterator position);

 private:
  bool CloseLeastRecentlyUsed();
  int ParentDescriptor(const Directory* parent, SystemError* error) const;
  bool AddEntry(int descriptor, const char* name, unsigned char type,
                PosixListing& listing);
  void Order(PosixListing& listing);

  std::size_t descriptor_budget_;
  RecentList recent_;
  NameOrder name_order_;
  // Working space reused by every listing and call, so that the walk does
  // not allocate per directory or per file once these have grown to the
  // largest directory: the kernel's records, the sort keys and entries of
  // the listing being taken, and NUL-terminated copies of entry names.
  std::vector<char> dirent_buffer_ = std::vector<char>(64 * 1024);
  std::string keys_;
  std::vector<PendingEntry> pending_;
  std::string name_buffer_;
  std::string new_name_buffer_;
};

// `name` as a NUL-terminated string for a system call, copied into
// `buffer`, whose storage is reused from call to call.
const char* CString(std::string_view name, std::string* buffer) {
  buffer->assign(name);
  return buffer->c_str();
}

PosixDirectory::PosixDirectory(PosixFileSystem& file_system,
                               const PosixDirectory* parent, std::string name,
                               int descriptor, DirectoryIdentity identity)
    : file_system_(file_system),
      parent_(parent),
      name_(std::move(name)),
      identity_(identity),
      descriptor_(descriptor),
      recent_(file_system_.Remember(*this)) {}

PosixDirectory::~PosixDirectory() { Close(); }

void PosixDirectory::Close() const {
  if (descriptor_ < 0) return;
  file_system_.Forget(recent_);
  ::close(descriptor_);
  descriptor_ = -1;
}

int PosixDirectory::Descriptor(SystemError* error) const {
  if (descriptor_ >= 0) {
    file_system_.MarkUsed(recent_);
    return descriptor_;
  }
  int at = AT_FDCWD;
  if (parent_ != nullptr) {
    at = parent_->Descriptor(error);
    if (at < 0) return -1;
  }
  const int descriptor = file_system_.OpenDescriptor(at, name_);
  if (descriptor < 0) {
    *error = ErrorFromErrno(errno);
    return -1;
  }
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || IdentityOf(status) != identity_) {
    ::close(descriptor);
    *error = SystemError{
        .code = ESTALE, .reason = "the directory was replaced during the walk"};
    return -1;
  }
  descriptor_ = descriptor;
  recent_ = file_system_.Remember(*this);
  return descriptor_;
}

PosixFileSystem::RecentList::iterator PosixFileSystem::Remember(
    const PosixDirectory& directory) {
  return recent_.insert(recent_.begin(), &directory);
}

void PosixFileSystem::MarkUsed(RecentList::iterator position) {
  recent_.splice(recent_.begin(), recent_, position);
}

void PosixFileSystem::Forget(RecentList::iterator position) {
  recent_.erase(position);
}

bool PosixFileSystem::CloseLeastRecentlyUsed() {
  if (recent_.empty()) return false;
  recent_.back()->Close();
  return true;
}

int PosixFileSystem::OpenDescriptor(int at, const std::string& name) {
  while (recent_.size() >= descriptor_budget_) {
    if (!CloseLeastRecentlyUsed()) break;
  }
  for (;;) {
    const int descriptor =
        ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) return descriptor;
    if ((errno != EMFILE && errno != ENFILE) || recent_.size() <= 1) {
      return -1;
    }
    // Keep the most recently used directory, which is usually `at`.
    CloseLeastRecentlyUsed();
  }
}

int PosixFileSystem::ParentDescriptor(const Directory* parent,
                                      SystemError* error) const {
  if (parent == nullptr) return AT_FDCWD;
  return static_cast<const PosixDirectory*>(parent)->Descriptor(error);
}

OpenOutcome PosixFileSystem::OpenDirectory(
    const Directory* parent, std::string_view name,
    std::unique_ptr<Directory>* directory, SystemError* error) {
  const int at = ParentDescriptor(parent, error);
  if (at == -1) return OpenOutcome::kFailed;
  std::string name_string(name);
  const int descriptor = OpenDescriptor(at, name_string);
  if (descriptor < 0) {
    const int code = errno;
    // Whatever the directory test would not call a directory is a file to
    // the walk; a real directory that cannot be opened is a failure.
    struct stat status;
    if (::fstatat(at, name_string.c_str(), &status, 0) != 0 ||
        !S_ISDIR(status.st_mode)) {
      return OpenOutcome::kNotDirectory;
    }
    *error = ErrorFromErrno(code);
    return OpenOutcome::kFailed;
  }
  struct stat status;
  if (::fstat(descriptor, &status) != 0) {
    *error = ErrorFromErrno(errno);
    ::close(descriptor);
    return OpenOutcome::kFailed;
  }
  *directory = std::make_unique<PosixDirectory>(
      *this, static_cast<const PosixDirectory*>(parent), std::move(name_string),
      descriptor, IdentityOf(status));
  return OpenOutcome::kOpened;
}

bool PosixFileSystem::IsDirectory(const Directory* parent,
                                  std::string_view name) {
  SystemError error;
  const int at = ParentDescriptor(parent, &error);
  if (at == -1) return false;
  struct stat status;
  return ::fstatat(at, CString(name, &name_buffer_), &status, 0) == 0 &&
         S_ISDIR(status.st_mode);
}

bool PosixFileSystem::AddEntry(int descriptor, const char* name,
                               unsigned char type, PosixListing& listing) {
  // Names that begin with a dot are hidden; this also drops "." and "..".
  if (name[0] == '.') return true;
  bool is_directory = type == DT_DIR;
  ListedType listed = is_directory ? ListedType::kDirectory : ListedType::kFile;
  if (type == DT_LNK || type == DT_UNKNOWN) {
    struct stat status;
    if (type == DT_UNKNOWN &&
        ::fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(status.st_mode)) {
      is_directory = S_ISDIR(status.st_mode);
      listed = is_directory ? ListedType::kDirectory : ListedType::kFile;
    } else {
      is_directory = ::fstatat(descriptor, name, &status, 0) == 0 &&
                     S_ISDIR(status.st_mode);
      listed = is_directory ? ListedType::kDirectory : ListedType::kUnsettled;
    }
  }
  const std::size_t length = std::strlen(name);
  // Offsets into the names and keys are kept in 32 bits.
  if (listing.names.size() + length + 1 > UINT32_MAX ||
      keys_.size() > UINT32_MAX) {
    return false;
  }
  const std::size_t key_offset = keys_.size();
  name_order_.AppendKey(std::string_view(name, length), &keys_);
  pending_.push_back({NameOrder::Prefix(keys_.data() + key_offset),
                      static_cast<std::uint32_t>(listing.names.size()),
                      static_cast<std::uint32_t>(length),
                      static_cast<std::uint32_t>(key_offset), is_directory,
                      listed});
  listing.names.append(name, length + 1);
  return true;
}

void PosixFileSystem::Order(PosixListing& listing) {
  const char* names = listing.names.data();
  const char* keys = keys_.data();
  std::sort(pending_.begin(), pending_.end(),
            [&](const PendingEntry& a, const PendingEntry& b) {
              if (a.in_directory_group != b.in_directory_group) {
                return a.in_directory_group;
              }
              if (a.key_prefix != b.key_prefix) {
                return a.key_prefix < b.key_prefix;
              }
              return name_order_.Compare(
                         keys + a.key_offset,
                         {names + a.name_offset, a.name_length},
                         keys + b.key_offset,
                         {names + b.name_offset, b.name_length}) < 0;
            });
  listing.entries_.reserve(pending_.size());
  for (const PendingEntry& entry : pending_) {
    listing.entries_.push_back(
        {{names + entry.name_offset, entry.name_length}, entry.type});
  }
}

// The size the file system reports for a directory is, on the common ones,
// about the bytes its entries take, names included. Reserving that much for
// the names and keys spares the copying that growing them entry by entry
// costs on large directories; space reserved but never written does not
// become resident. The cap keeps a directory that was once huge (they do not
// shrink on every file system) from reserving without bound.
std::size_t ListingSizeHint(int descriptor) {
  constexpr std::size_t kMaxHint = 64 << 20;
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || status.st_size <= 0) return 0;
  return std::min(static_cast<std::size_t>(status.st_size), kMaxHint);
}

// The layout the kernel uses for the records getdents64 returns.
struct KernelDirent64 {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short record_length;
  unsigned char type;
  char name[1];
};

std::unique_ptr<Listing> PosixFileSystem::List(Directory& directory,
                                               SystemError* error) {
  const int descriptor =
      static_cast<PosixDirectory&>(directory).Descriptor(error);
  if (descriptor < 0) return nullptr;
  auto listing = std::make_unique<PosixListing>();
  keys_.clear();
  pending_.clear();
  const std::size_t size_hint = ListingSizeHint(descriptor);
  listing->names.reserve(size_hint);
  keys_.reserve(size_hint);
  // A guess at the number of entries: a name of average length takes about
  // that much directory space. A guess too low only lets the vector grow.
  pending_.reserve(size_hint / 32);
  for (;;) {
    const long bytes = ::syscall(SYS_getdents64, descriptor,
                                 dirent_buffer_.data(), dirent_buffer_.size());
    if (bytes == 0) break;
    if (bytes < 0) {
      // A directory removed while it is walked reads as empty: it is gone,
      // not unreadable.
      if (errno == ENOENT) break;
      *error = ErrorFromErrno(errno);
      return nullptr;
    }
    for (long offset = 0; offset < bytes;) {
      const auto* record = reinterpret_cast<const KernelDirent64*>(
          dirent_buffer_.data() + offset);
      if (!AddEntry(descriptor, record->name, record->type, *listing)) {
        *error = SystemError{.code = EOVERFLOW,
                             .reason = "too many names in one directory"};
        return nullptr;
      }
      offset += record->record_length;
    }
  }
  Order(*listing);
  return listing;
}

RenameOutcome PosixFileSystem::Rename(const Directory* parent,
                                      std::string_view old_name,
                                      std::string_view new_name,
                                      SystemError* error) {
  const int at = ParentDescriptor(parent, error);
  if (at == -1) return RenameOutcome::kFailed;
  const char* from = CString(old_name, &name_buffer_);
  const char* to = CString(new_name, &new_name_buffer_);
  struct stat status;
  if (old_name == new_name) {
    if (::fstatat(at, from, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      return RenameOutcome::kRenamed;
    }
    *error = ErrorFromErrno(errno);
    return RenameOutcome::kFailed;
  }
  if (::renameat2(at, from, at, to, RENAME_NOREPLACE) == 0) {
    return RenameOutcome::kRenamed;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    *error = ErrorFromErrno(errno);
    return RenameOutcome::kFailed;
  }
  // The file system cannot refuse to replace during a rename. A hard link
  // fails on an existing name just as well; the old name goes once the new
  // one holds the file.
  if (::linkat(at, from, at, to, 0) == 0) {
    if (::unlinkat(at, from, 0) == 0) return RenameOutcome::kRenamed;
    *error = ErrorFromErrno(errno);
    return RenameOutcome::kFailed;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
    *error = ErrorFromErrno(errno);
    return RenameOutcome::kFailed;
  }
  // Without hard links either, the closest safe form is to make sure the new
  // name is free right before an ordinary rename. Another process could
  // still take the name in between; no better is possible on such a file
  // system.
  if (::fstatat(at, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    *error = ErrorFromErrno(EEXIST);
    return RenameOutcome::kFailed;
  }
  if (::renameat(at, from, at, to) == 0) {
    return RenameOutcome::kRenamed;
  }
  *error = ErrorFromErrno(errno);
  return RenameOutcome::kFailed;
}

std::size_t DescriptorBudgetFromLimit() {
  // Keep half the process's descriptors for everything else.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return 512;
  }
  return std::clamp<std::size_t>(limit.rlim_cur / 2, 8, 4096);
}

}  // namespace

std::unique_ptr<FileSystem> MakePosixFileSystem(std::size_t descriptor_budget) {
  return std::make_unique<PosixFileSystem>(descriptor_budget);
}

std::unique_ptr<FileSystem> MakeFileSystem() {
  return MakePosixFileSystem(DescriptorBudgetFromLimit());
}

}  // namespace brackenwold::platform
