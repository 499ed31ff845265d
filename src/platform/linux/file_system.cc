#include "platform/linux/file_system.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/journal_reading.h"
#include "platform/linux/descriptor_budget.h"
#include "platform/linux/directory_listing.h"
#include "platform/linux/file_stream.h"
#include "platform/linux/mount_owners.h"
#include "platform/linux/no_replace_rename.h"
#include "platform/linux/path_resolution.h"
#include "platform/linux/system_error.h"
#include "platform/linux/trusted_path.h"
#include "platform/preview_support.h"

namespace brackenwold::platform {
namespace {

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

// The magic number of the file system the descriptor is on, as statfs
// gives it; zero, which names none, where it cannot be read.
using FileSystemType = decltype(statfs::f_type);

FileSystemType FileSystemTypeOf(int descriptor) {
  struct statfs system;
  return ::fstatfs(descriptor, &system) == 0 ? system.f_type : 0;
}

// Whether a file system gives the largest position of a directory only past
// its last record, and reads nothing from there, so that a listing whose
// batch leads there need not read once more to find nothing (see
// ListingReader::Read). ext4 marks the end of a directory's hash order by
// that position, and gives no name's hash that place in the order; its
// linear directories, and ext2 and ext3 (which share its magic number),
// number positions by bytes, which never come near it, and read nothing past
// their size. Any other file system may hand out any position, one in user
// space whatever its daemon says.
bool ReadsNothingPastLastPosition(FileSystemType type) {
  return type == EXT4_SUPER_MAGIC;
}

// What every directory of one file system shares: the descriptor budget,
// the reader that orders names for listings and a dry run's CompareNames, and
// NUL-terminated copies of entry names, whose storage is reused from call to
// call (on the walk's thread only).
struct SharedState {
  explicit SharedState(std::size_t descriptor_budget)
      : budget(descriptor_budget), privileged(::geteuid() == 0) {}

  const char* CString(std::string_view name) {
    name_buffer.assign(name);
    return name_buffer.c_str();
  }

  bool RefusesNoReplace(std::uint64_t device) const {
    return std::find(devices_refusing_no_replace.begin(),
                     devices_refusing_no_replace.end(),
                     device) != devices_refusing_no_replace.end();
  }

  void RememberRefusal(std::uint64_t device) {
    if (!RefusesNoReplace(device)) {
      devices_refusing_no_replace.push_back(device);
    }
  }

  DescriptorBudget budget;
  // Set for a run with root's privileges, which follows only the links
  // that a trusted user made (see UntrustedChain), judging their owners
  // by `owners`.
  const bool privileged;
  MountOwners owners;
  ListingReader reader;
  // The entries a dry run predicted renamed away, which links do not pass.
  PreviewSupport::GoneEntry gone;
  std::string name_buffer;
  std::string new_name_buffer;
  // The devices whose file system refused to rename without replacing; a
  // refusal holds for every folder of one, since the kernel, or the one
  // program behind a FUSE mount, answers it for all of them, and where it
  // did not, a folder of it only takes the steps around the refusal, which
  // never replace either. Few, and touched by the walk's thread alone.
  std::vector<std::uint64_t> devices_refusing_no_replace;
};

class OpenedDirectory;

// A directory reached through a descriptor. Every operation names its entry
// relative to that descriptor, so that no path is resolved twice and no
// path length limits the walk.
class DescriptorDirectory : public Directory {
 public:
  explicit DescriptorDirectory(SharedState& shared) : shared_(shared) {}

  Result<std::unique_ptr<Directory>> OpenDirectory(std::string_view name,
                                                   Opening opening) override;
  bool IsDirectory(std::string_view name) override;
  bool EntryExists(std::string_view name) override;
  EntryRemovers WhoMayRemoveEntries() override;
  Result<FileIdentity> EntryIdentity(std::string_view name) override;
  Result<EntryStamp> StampOf(std::string_view name) override;
  EntryExamination Examine(std::string_view name) override;
  Result<std::unique_ptr<Listing>> List(const PassOverFile& pass_over) override;
  Status Rename(std::string_view old_name, std::string_view new_name) override;
  Status RenameTellingAside(std::string_view old_name,
                            std::string_view new_name,
                            AsideNames& aside) override;
  Status RemoveLink(std::string_view name) override;

  // True when the entry `name` is itself a symbolic link, which this file
  // system resolves by hand.
  bool IsLink(std::string_view name);
  // What EntryExists, IsDirectory and IsLink would say of `name`, from one
  // status call where it is no link.
  PreviewSupport::EntryFacts FactsOf(std::string_view name);
  // Whether this folder finds its entries by their names' bytes alone (see
  // PreviewSupport::ListsEveryNameAsFound).
  bool FindsNamesByBytes();

 protected:
  // The descriptor entries are named relative to.
  virtual Result<int> Descriptor() = 0;
  // Whether the descriptor is known to be of a file system that reads
  // nothing past the last position (see ReadsNothingPastLastPosition).
  virtual bool EndsAtLastPosition() const = 0;
  // The directory that directories opened in this one reopen relative to;
  // null for the working directory.
  virtual OpenedDirectory* AsParent() = 0;
  // What earlier renames learned of where the next is made, and keeping
  // what it learned in turn.
  virtual RenamePlace KnownPlace() const = 0;
  virtual void Remember(const RenamePlace& place) = 0;

  SharedState& shared_;

 private:
  Status RenameIn(std::string_view old_name, std::string_view new_name,
                  AsideNames* aside);
  // Opens `name` for the walk, judging a link it meets.
  Result<std::unique_ptr<Directory>> OpenJudgingLinks(int at, std::string name);
  // Opens `name` as a plain directory, pinned, on a worker thread.
  Result<std::unique_ptr<Directory>> OpenAhead(int at, std::string name);

  // Whether a listing has read the directory's descriptor, which a fresh
  // one is read from its start without rewinding it. A descriptor the
  // budget closed and reopened since is rewound all the same, at no harm.
  bool listed_ = false;
};

// The working directory, in which the root of a walk is named by its path.
class WorkingDirectory final : public DescriptorDirectory {
 public:
  using DescriptorDirectory::DescriptorDirectory;

  std::optional<FileIdentity> identity() const override { return std::nullopt; }
  bool reached_through_link() const override { return false; }
  // Only folders of the walk are read ahead from, never the working
  // directory the root is named in.
  bool Pin() override { return false; }
  void Unpin() override {}

 protected:
  Result<int> Descriptor() override { return AT_FDCWD; }
  bool EndsAtLastPosition() const override { return false; }
  OpenedDirectory* AsParent() override { return nullptr; }
  // A root renamed here is named by its path, which may lead into any
  // folder on any file system: nothing one rename learned holds for the
  // next.
  RenamePlace KnownPlace() const override { return RenamePlace(); }
  void Remember(const RenamePlace&) override {}
};

// A directory opened during the walk or ahead of it. Its descriptor counts
// against the budget and, unless pinned, may be closed to make room; it is
// reopened by name relative to its parent, and only if it is still the same
// directory.
class OpenedDirectory final : public DescriptorDirectory {
 public:
  OpenedDirectory(SharedState& shared, OpenedDirectory* parent,
                  std::string name, bool reached_through_link)
      : DescriptorDirectory(shared),
        parent_(parent),
        name_(std::move(name)),
        reached_through_link_(reached_through_link),
        descriptor_(shared.budget) {}

  std::optional<FileIdentity> identity() const override { return identity_; }
  bool reached_through_link() const override { return reached_through_link_; }

  bool Pin() override {
    // A closed descriptor is reopened first, here on the walk's thread.
    return Descriptor().ok() && descriptor_.Pin();
  }
  void Unpin() override { descriptor_.Unpin(); }

  // Takes the freshly opened `descriptor` of this directory, or opens it
  // pinned relative to `at`, and reads the identity it is recognised by
  // from then on. `through_parent` says that the descriptor was opened
  // right through its parent's, which is still open.
  Status Hold(int descriptor, bool through_parent);
  Status OpenPinned(int at);

 protected:
  Result<int> Descriptor() override;
  bool EndsAtLastPosition() const override {
    return ReadsNothingPastLastPosition(file_system_type_);
  }
  OpenedDirectory* AsParent() override { return this; }
  RenamePlace KnownPlace() const override {
    return RenamePlace{shared_.RefusesNoReplace(identity_.device),
                       makes_links_};
  }
  void Remember(const RenamePlace& place) override {
    if (place.refuses_no_replace) shared_.RememberRefusal(identity_.device);
    makes_links_ = place.makes_links;
  }

 private:
  Status ReadIdentity(int descriptor, bool through_parent);
  // The type of the file system the directory, open at `descriptor` on the
  // device `device`, is on; see Hold for `through_parent`.
  FileSystemType FileSystemOf(int descriptor, std::uint64_t device,
                              bool through_parent) const;
  // Reopens this directory relative to the open descriptor `at`.
  Result<int> Reopen(int at);

  OpenedDirectory* parent_;
  std::string name_;
  FileIdentity identity_;
  bool reached_through_link_;
  BudgetedDescriptor descriptor_;
  // Set from the descriptor's file system each time it is opened.
  FileSystemType file_system_type_ = 0;
  // Set while hard links are known to work here (see RenamePlace): this
  // very directory, reopened only as long as its identity holds, made one
  // during the run.
  bool makes_links_ = false;
};

// Each thread lists with a reader of its own, since a reader's working space
// serves one listing at a time and directories are listed ahead of the walk
// on worker threads.
ListingReader& ThisThreadsReader() {
  thread_local ListingReader reader;
  return reader;
}

Status OpenedDirectory::Hold(int descriptor, bool through_parent) {
  descriptor_.Hold(descriptor);
  return ReadIdentity(descriptor, through_parent);
}

Status OpenedDirectory::OpenPinned(int at) {
  if (!shared_.budget.OpenPinned(at, name_.c_str(), descriptor_)) {
    return ErrorFromErrno(errno);
  }
  // Opened through the pinned parent.
  return ReadIdentity(descriptor_.Use(), /*through_parent=*/true);
}

Status OpenedDirectory::ReadIdentity(int descriptor, bool through_parent) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return ErrorFromErrno(errno);
  identity_ = IdentityOf(status);
  file_system_type_ =
      FileSystemOf(descriptor, identity_.device, through_parent);
  return Status();
}

FileSystemType OpenedDirectory::FileSystemOf(int descriptor,
                                             std::uint64_t device,
                                             bool through_parent) const {
  // A folder on its open parent's device is on the parent's file system:
  // no two file systems mounted at once share a device. Only a folder
  // reached another way, or on another device (a mount point, a btrfs
  // subvolume), costs a look at its file system.
  if (through_parent && parent_ != nullptr &&
      parent_->identity_.device == device) {
    return parent_->file_system_type_;
  }
  return FileSystemTypeOf(descriptor);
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
  // The file system it was first opened on may be gone since, and another
  // mounted on its device: only what the descriptor is on now counts.
  file_system_type_ = FileSystemOf(descriptor, identity_.device,
                                   /*through_parent=*/at != AT_FDCWD);
  descriptor_.Hold(descriptor);
  return descriptor;
}

// Why a run with root's privileges may not follow the chain of links
// `resolution` met, or nothing where it may: each link must have been made
// by root, by the user running the program, or by whoever owns the
// directory the chain leads to, and lie where its maker put it. Any other
// user could otherwise point a link into a folder that only root may read,
// or place there a link of root's that does, and have the run rename files
// there. Owners are judged as `owners` tells them.
std::optional<std::string> UntrustedChain(const Resolution& resolution,
                                          MountOwners& owners) {
  const uid_t user = ::getuid();
  const std::optional<uid_t> target =
      owners.OwnerOf(resolution.entry.get(), resolution.status);
  for (const LinkMet& link : resolution.links) {
    if (!link.owner ||
        (*link.owner != 0 && *link.owner != user && link.owner != target)) {
      return "the link belongs to another user than root, this run's user "
             "and the owner of what it leads to";
    }
    if (!PlacedByItsOwner(link)) {
      return "the link lies in a folder that others than root and the link's "
             "owner may write to";
    }
  }
  return std::nullopt;
}

// What the walk makes of a name that did not lead to a directory.
SystemError NotADirectory(int code) {
  if (code == ENOENT || code == ENOTDIR) {
    // Nothing by that name, or a part of the path is a file: the walk
    // tells a missing root from a file by it.
    SystemError missing = ErrorFromErrno(code);
    missing.kind =
        code == ENOENT ? ErrorKind::kNotFound : ErrorKind::kPathNotFound;
    return missing;
  }
  return SystemError{ErrorKind::kNotDirectory, code, "not a directory"};
}

Result<std::unique_ptr<Directory>> DescriptorDirectory::OpenDirectory(
    std::string_view name, Opening opening) {
  Result<int> at = Descriptor();
  if (!at.ok()) return at.error();
  if (opening == Opening::kAhead)
    return OpenAhead(at.value(), std::string(name));
  return OpenJudgingLinks(at.value(), std::string(name));
}

Result<std::unique_ptr<Directory>> DescriptorDirectory::OpenJudgingLinks(
    int at, std::string name) {
  // A plain directory opens at the first try, so that only links and what
  // cannot be opened cost the calls that tell them apart. A whole path (the
  // root) is always resolved by hand: the kernel would follow links on the
  // way, and the last one too where trailing slashes follow it.
  const bool whole_path = name.find('/') != std::string::npos;
  int descriptor =
      whole_path ? -1
                 : shared_.budget.OpenDirectory(
                       at, name.c_str(), DescriptorBudget::Links::kRefuse);
  bool through_link = false;
  // Only a descriptor opened at the first try was opened right through the
  // parent's, which the budget then kept open.
  const bool through_parent = descriptor >= 0;
  if (descriptor < 0) {
    // Each link on the way is opened and read itself, and the directory is
    // opened from the very entry the links led to, so that the links judged
    // are the links followed.
    const Resolution resolution = ResolveHeld(
        at, name, &shared_.budget, /*follow_last=*/true, shared_.gone,
        /*trail=*/nullptr, shared_.privileged ? &shared_.owners : nullptr);
    if (resolution.error_number != 0) {
      return NotADirectory(resolution.error_number);
    }
    if (!S_ISDIR(resolution.status.st_mode)) {
      // Said as the system says it, for a root renamed in a folder that
      // turned out to be a file.
      SystemError file = ErrorFromErrno(ENOTDIR);
      file.kind = ErrorKind::kNotDirectory;
      return file;
    }
    through_link = !resolution.links.empty();
    if (through_link && shared_.privileged) {
      if (std::optional<std::string> untrusted =
              UntrustedChain(resolution, shared_.owners)) {
        return SystemError{ErrorKind::kUntrustedLink, EPERM,
                           std::move(*untrusted)};
      }
    }
    descriptor = shared_.budget.OpenDirectory(resolution.entry.get(), ".");
    if (descriptor < 0) return ErrorFromErrno(errno);
  }
  auto directory = std::make_unique<OpenedDirectory>(
      shared_, AsParent(), std::move(name), through_link);
  if (Status held = directory->Hold(descriptor, through_parent); !held.ok()) {
    return held.error();
  }
  return std::unique_ptr<Directory>(std::move(directory));
}

Result<std::unique_ptr<Directory>> DescriptorDirectory::OpenAhead(
    int at, std::string name) {
  auto directory = std::make_unique<OpenedDirectory>(
      shared_, AsParent(), std::move(name), /*reached_through_link=*/false);
  if (Status opened = directory->OpenPinned(at); !opened.ok()) {
    return opened.error();
  }
  return std::unique_ptr<Directory>(std::move(directory));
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

EntryRemovers DescriptorDirectory::WhoMayRemoveEntries() {
  Result<int> at = Descriptor();
  struct stat status;
  if (!at.ok() || ::fstatat(at.value(), ".", &status, 0) != 0) {
    return EntryRemovers::kOthersToo;
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return EntryRemovers::kOthersToo;
  }
  // On a user's own FUSE mount the owner and the mode are whatever his
  // daemon reports: the folder is his to empty, whoever it claims owns it.
  const std::optional<uid_t> owner = shared_.owners.OwnerOf(at.value(), status);
  if (!owner) return EntryRemovers::kOthersToo;
  return *owner == 0 || *owner == ::geteuid() ? EntryRemovers::kOnlyWe
                                              : EntryRemovers::kItsOwner;
}

bool DescriptorDirectory::IsLink(std::string_view name) {
  Result<int> at = Descriptor();
  if (!at.ok()) return false;
  struct stat status;
  return ::fstatat(at.value(), shared_.CString(name), &status,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(status.st_mode);
}

bool DescriptorDirectory::FindsNamesByBytes() {
  Result<int> at = Descriptor();
  if (!at.ok()) return false;
  // Only local file systems known to compare names byte for byte, unless a
  // folder is casefolded; an encrypted folder may be listed under names
  // other than those its entries are found by. Anything else, a network or
  // FUSE mount among them, may find a name the listing spelled otherwise.
  struct statfs system;
  if (::fstatfs(at.value(), &system) != 0) return false;
  switch (system.f_type) {
    case EXT4_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      break;
    default:
      return false;
  }
  int flags = 0;
  if (::ioctl(at.value(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & (FS_CASEFOLD_FL | FS_ENCRYPT_FL)) == 0;
}

PreviewSupport::EntryFacts DescriptorDirectory::FactsOf(std::string_view name) {
  PreviewSupport::EntryFacts facts;
  Result<int> at = Descriptor();
  if (!at.ok()) return facts;
  struct stat status;
  if (::fstatat(at.value(), shared_.CString(name), &status,
                AT_SYMLINK_NOFOLLOW) != 0) {
    return facts;
  }
  facts.exists = true;
  facts.resolved_link = S_ISLNK(status.st_mode);
  // Only a link needs a second look, the directory test, to say what it
  // leads to, as in Examine.
  facts.directory =
      facts.resolved_link ? IsDirectory(name) : S_ISDIR(status.st_mode);
  return facts;
}

Result<FileIdentity> DescriptorDirectory::EntryIdentity(std::string_view name) {
  Result<int> at = Descriptor();
  if (!at.ok()) return at.error();
  struct stat status;
  if (::fstatat(at.value(), shared_.CString(name), &status,
                AT_SYMLINK_NOFOLLOW) != 0) {
    return ErrorFromErrno(errno);
  }
  return IdentityOf(status);
}

FileTime TimeOf(const struct statx_timestamp& time) {
  return FileTime{time.tv_sec, time.tv_nsec};
}

// What StampOf reads of an entry, as the kernel gave it.
constexpr unsigned kStampFields =
    STATX_INO | STATX_SIZE | STATX_CTIME | STATX_BTIME;

EntryStamp StampFrom(const struct statx& status) {
  // The device as stat numbers it, so that the identity is EntryIdentity's.
  EntryStamp stamp{
      FileIdentity{::makedev(status.stx_dev_major, status.stx_dev_minor),
                   status.stx_ino},
      std::nullopt, std::nullopt};
  // A file system that keeps no birth time, or no exact size or change
  // time, leaves its bit out of the mask.
  if (status.stx_mask & STATX_BTIME) stamp.born = TimeOf(status.stx_btime);
  if ((status.stx_mask & (STATX_SIZE | STATX_CTIME)) ==
      (STATX_SIZE | STATX_CTIME)) {
    stamp.change = FileChange{status.stx_size, TimeOf(status.stx_ctime)};
  }
  return stamp;
}

Result<EntryStamp> DescriptorDirectory::StampOf(std::string_view name) {
  Result<int> at = Descriptor();
  if (!at.ok()) return at.error();
  struct statx status;
  if (::statx(at.value(), shared_.CString(name), AT_SYMLINK_NOFOLLOW,
              kStampFields, &status) != 0) {
    return ErrorFromErrno(errno);
  }
  return StampFrom(status);
}

EntryExamination DescriptorDirectory::Examine(std::string_view name) {
  Result<int> at = Descriptor();
  if (!at.ok()) return {false, std::nullopt};
  struct statx status;
  // The entry itself, as StampOf reads it: the one the rename moves.
  if (::statx(at.value(), shared_.CString(name), AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | kStampFields, &status) != 0 ||
      (status.stx_mask & STATX_TYPE) == 0) {
    // Whatever the look could not tell, the directory test still settles.
    return {IsDirectory(name), std::nullopt};
  }
  // Anything but a link is what it leads to; a link is a directory where
  // it leads to one, which only the test that follows it tells.
  const bool is_directory =
      S_ISLNK(status.stx_mode) ? IsDirectory(name) : S_ISDIR(status.stx_mode);
  if (is_directory) return {true, std::nullopt};
  return {false, StampFrom(status)};
}

Result<std::unique_ptr<Listing>> DescriptorDirectory::List(
    const PassOverFile& pass_over) {
  Result<int> descriptor = Descriptor();
  if (!descriptor.ok()) return descriptor.error();
  return ThisThreadsReader().Read(descriptor.value(),
                                  std::exchange(listed_, true), pass_over,
                                  EndsAtLastPosition());
}

Status DescriptorDirectory::Rename(std::string_view old_name,
                                   std::string_view new_name) {
  return RenameIn(old_name, new_name, nullptr);
}

Status DescriptorDirectory::RenameTellingAside(std::string_view old_name,
                                               std::string_view new_name,
                                               AsideNames& aside) {
  return RenameIn(old_name, new_name, &aside);
}

Status DescriptorDirectory::RenameIn(std::string_view old_name,
                                     std::string_view new_name,
                                     AsideNames* aside) {
  Result<int> at = Descriptor();
  if (!at.ok()) return at.error();
  shared_.new_name_buffer.assign(new_name);
  RenamePlace place = KnownPlace();
  const Status renamed = RenameWithoutReplacing(
      at.value(), shared_.CString(old_name), shared_.new_name_buffer.c_str(),
      shared_.budget, place, aside);
  Remember(place);
  return renamed;
}

Status DescriptorDirectory::RemoveLink(std::string_view name) {
  Result<int> at = Descriptor();
  if (!at.ok()) return at.error();
  if (::unlinkat(at.value(), shared_.CString(name), 0) != 0) {
    return ErrorFromErrno(errno);
  }
  return Status();
}

// What a dry run over a LinuxFileSystem needs of it, sharing the state of
// its directories.
class LinuxPreviewSupport final : public PreviewSupport {
 public:
  explicit LinuxPreviewSupport(SharedState& shared) : shared_(shared) {}

  std::string NameKey(std::string_view name) const override {
    return std::string(name);
  }

  int CompareNames(std::string_view a, std::string_view b) override {
    return shared_.reader.CompareNames(a, b);
  }

  SystemError RenameError(ErrorKind kind) const override {
    return ErrorFromErrno(kind == ErrorKind::kExists ? EEXIST : ENOENT);
  }

  bool KeysAreNames() const override { return true; }

  bool IsResolvedLink(Directory& folder, std::string_view name) override {
    // Only this file system's directories resolve links by hand.
    auto* const held = dynamic_cast<DescriptorDirectory*>(&folder);
    return held != nullptr && held->IsLink(name);
  }

  EntryFacts Examine(Directory& folder, std::string_view name) override {
    auto* const held = dynamic_cast<DescriptorDirectory*>(&folder);
    if (held == nullptr) return PreviewSupport::Examine(folder, name);
    return held->FactsOf(name);
  }

  bool ListsEveryNameAsFound(Directory& folder) override {
    auto* const held = dynamic_cast<DescriptorDirectory*>(&folder);
    return held != nullptr && held->FindsNamesByBytes();
  }

  void TreatAsGone(GoneEntry gone) override { shared_.gone = std::move(gone); }

 private:
  SharedState& shared_;
};

class LinuxFileSystem final : public FileSystem {
 public:
  explicit LinuxFileSystem(std::size_t descriptor_budget)
      : shared_(descriptor_budget), working_directory_(shared_) {}

  char separator() const override { return '/'; }

  Directory& WorkingDirectory() override { return working_directory_; }

  Result<std::string> ReadFile(std::string_view path) override;

  Result<CreatedJournal> CreateJournal(std::string_view path,
                                       const JournalNames& names) override;

  std::size_t RoomForOpeningsAhead() override {
    // The budget was set from the process's limit; what the process has
    // opened besides its own descriptors (standard streams, a terminal, a
    // journal) is not there to be had. Each directory held ahead pins its
    // descriptor, and may pin the directory it was opened through; the
    // walk keeps two of its own.
    const std::size_t available =
        DescriptorsAvailable() + shared_.budget.open();
    const std::size_t limit = std::min(shared_.budget.limit(), available);
    if (limit < 4) return 0;
    // Pinned descriptors are never closed to make room, so the budget must
    // not promise more than the process can open. Without room to read
    // ahead, the walk keeps its budget exactly as it was.
    shared_.budget.FitWithin(available);
    return (limit - 2) / 2;
  }

  std::string RootLocation(std::string_view written_root,
                           std::string_view trimmed_root) const override {
    // "/" loses its only character to trimming, as a drive root does on
    // Windows, yet still names the root of the file system.
    if (written_root == "/") return "/";
    return std::string(trimmed_root);
  }

  std::size_t RootNameStart(std::string_view location) const override {
    // A root that ends in a slash has no name to rename, and never
    // qualifies; "/" is the folder of a root right below it.
    const std::size_t slash = location.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
  }

  std::unique_ptr<PreviewSupport> MakePreviewSupport() {
    return std::make_unique<LinuxPreviewSupport>(shared_);
  }

 private:
  SharedState shared_;
  class WorkingDirectory working_directory_;
};

// `path` as the trust check takes it: absolute, "." being the working
// directory itself.
Result<std::string> AbsolutePath(const std::string& path) {
  if (path.starts_with('/')) return path;
  char* working = ::getcwd(nullptr, 0);
  if (working == nullptr) return ErrorFromErrno(errno);
  std::string absolute(working);
  std::free(working);
  if (path != ".") absolute += "/" + path;
  return absolute;
}

// The entry at `path`, opened through the trust check, which judges the very
// entry it opens, and its owners as `owners` tells them; `role` names it in
// the refusal.
Result<FileHandle> OpenTrusted(const std::string& path, EntryKind kind,
                               std::string_view role, MountOwners& owners) {
  Result<std::string> absolute = AbsolutePath(path);
  if (!absolute.ok()) return absolute.error();
  TrustCheck check = CheckTrustedPath(absolute.value(), kind, role, owners);
  switch (check.outcome) {
    case TrustCheck::Outcome::kTrusted:
      return std::move(check.file);
    case TrustCheck::Outcome::kUnreachable:
      return ErrorFromErrno(check.error_number);
    case TrustCheck::Outcome::kRefused:
      break;
  }
  return SystemError{ErrorKind::kAccessDenied, EPERM, check.message};
}

// The journal at `path`, opened for reading; by a privileged run only
// through the trust check, which asks `shared` about owners.
Result<FileHandle> OpenJournal(const std::string& path, SharedState& shared) {
  if (shared.privileged) {
    return OpenTrusted(path, EntryKind::kFile, "Journal", shared.owners);
  }
  const int file =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file < 0) return ErrorFromErrno(errno);
  return FileHandle(file);
}

// Where a new journal goes: the folder its path names, and its name there.
struct JournalPlace {
  std::string folder;
  std::string name;
};

JournalPlace PlaceOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  return {std::string(path.substr(0, slash == 0 ? 1 : slash)),
          std::string(path.substr(slash + 1))};
}

// The new journal `name` in the folder `folder` (AT_FDCWD: the working
// directory), which only its owner may read or write.
Result<CreatedJournal> CreateJournalAt(int folder, const char* name) {
  // O_EXCL with O_CREAT fails on any entry by the name, a dangling link
  // included, so the journal never lands where a link points.
  const int file =
      ::openat(folder, name,
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
               S_IRUSR | S_IWUSR);
  if (file < 0) return ErrorFromErrno(errno);
  CreatedJournal created{MakeFileStream(file), "", "", std::nullopt};
  struct stat status;
  if (::fstat(file, &status) != 0) return ErrorFromErrno(errno);
  created.identity = IdentityOf(status);
  return created;
}

// The folder `path` names, opened, or nothing where it names no folder: a
// journal's own path, then. A privileged run holds the folder the trust
// check opened, asking `shared` about owners.
Result<std::optional<FileHandle>> OpenJournalFolder(const std::string& path,
                                                    SharedState& shared) {
  const int folder =
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (folder < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileHandle>();
    return ErrorFromErrno(errno);
  }
  FileHandle opened(folder);
  if (!shared.privileged) return std::optional<FileHandle>(std::move(opened));
  Result<FileHandle> trusted =
      OpenTrusted(path, EntryKind::kFolder, "Journal folder", shared.owners);
  if (!trusted.ok()) return trusted.error();
  return std::optional<FileHandle>(std::move(trusted.value()));
}

// How many taken names a journal created in a folder passes over before it
// gives up: more runs than that in one second are no schedule.
constexpr unsigned kJournalNameAttempts = 1000;

// The new journal in `folder` under the first of `names` no entry has.
Result<CreatedJournal> CreateJournalIn(const FileHandle& folder,
                                       std::string_view path,
                                       const JournalNames& names) {
  for (unsigned attempt = 1;; ++attempt) {
    const std::string name = names(attempt);
    Result<CreatedJournal> created =
        CreateJournalAt(folder.get(), name.c_str());
    if (!created.ok() && created.error().kind == ErrorKind::kExists &&
        attempt < kJournalNameAttempts) {
      continue;
    }
    if (!created.ok()) return created;
    created.value().name = name;
    created.value().path = std::string(path);
    if (!path.ends_with('/')) created.value().path += '/';
    created.value().path += name;
    return created;
  }
}

Result<CreatedJournal> LinuxFileSystem::CreateJournal(
    std::string_view path, const JournalNames& names) {
  Result<std::optional<FileHandle>> in_folder =
      OpenJournalFolder(std::string(path), shared_);
  if (!in_folder.ok()) return in_folder.error();
  if (in_folder.value()) {
    return CreateJournalIn(*in_folder.value(), path, names);
  }
  const JournalPlace place = PlaceOf(path);
  // A privileged run creates the file in the folder the trust check opened,
  // so that no link another user put on the way since can move it.
  FileHandle folder;
  if (shared_.privileged) {
    Result<FileHandle> trusted = OpenTrusted(place.folder, EntryKind::kFolder,
                                             "Journal folder", shared_.owners);
    if (!trusted.ok()) return trusted.error();
    folder = std::move(trusted.value());
  }
  Result<CreatedJournal> created = CreateJournalAt(
      shared_.privileged ? folder.get() : AT_FDCWD,
      shared_.privileged ? place.name.c_str() : shared_.CString(path));
  if (!created.ok()) return created;
  created.value().name = place.name;
  created.value().path = std::string(path);
  return created;
}

// The memory and swap space the machine has, in bytes.
std::uint64_t MemoryOfTheMachine() {
  struct sysinfo information;
  if (::sysinfo(&information) != 0) return UINT64_MAX;
  return (std::uint64_t{information.totalram} + information.totalswap) *
         information.mem_unit;
}

// A journal opened by its descriptor, read by offset: the search for a hole
// moves the file's position.
class DescriptorJournalFile final : public files::OpenJournalFile {
 public:
  explicit DescriptorJournalFile(int descriptor) : descriptor_(descriptor) {}

  Result<Facts> Examine() override {
    struct stat status;
    if (::fstat(descriptor_, &status) != 0) return ErrorFromErrno(errno);
    Facts facts;
    facts.regular = S_ISREG(status.st_mode);
    facts.size = static_cast<std::uint64_t>(status.st_size);
    if (facts.regular) {
      const off_t hole = ::lseek(descriptor_, 0, SEEK_HOLE);
      facts.has_holes =
          hole >= 0 && static_cast<std::uint64_t>(hole) < facts.size;
    }
    return facts;
  }

  Result<std::size_t> ReadNext(char* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t read = ::pread(descriptor_, buffer, count, offset_);
      if (read >= 0) {
        offset_ += read;
        return static_cast<std::size_t>(read);
      }
      if (errno != EINTR) return ErrorFromErrno(errno);
    }
  }

 private:
  int descriptor_;
  off_t offset_ = 0;
};

Result<std::string> LinuxFileSystem::ReadFile(std::string_view path) {
  Result<FileHandle> file = OpenJournal(std::string(path), shared_);
  if (!file.ok()) return file.error();
  DescriptorJournalFile journal(file.value().get());
  return files::ReadJournal(journal, MemoryOfTheMachine(),
                            files::JournalRefusalCodes{EINVAL, ENOMEM, EINVAL});
}

}  // namespace

std::unique_ptr<FileSystem> MakeLinuxFileSystem(std::size_t descriptor_budget) {
  return std::make_unique<LinuxFileSystem>(descriptor_budget);
}

std::unique_ptr<FileSystem> MakeFileSystem() {
  return MakeLinuxFileSystem(DescriptorBudgetFromLimit());
}

PlatformFiles MakePlatformFiles() {
  auto file_system =
      std::make_unique<LinuxFileSystem>(DescriptorBudgetFromLimit());
  std::unique_ptr<PreviewSupport> preview_support =
      file_system->MakePreviewSupport();
  return {std::move(file_system), std::move(preview_support)};
}

bool IsNetworkStore(std::string_view path) {
  // The kernel's magic numbers of the file systems that reach a store over
  // a network: NFS, SMB (old and new), CIFS, Ceph, AFS, 9P, and FUSE, which
  // is how sshfs and most network mounts of users are made.
  constexpr unsigned long kNetworkFileSystems[] = {
      0x6969,     0x517B,     0xFE534D42, 0xFF534D42,
      0x00C36400, 0x5346414F, 0x01021997, 0x65735546};
  struct statfs status;
  const std::string location = path.empty() ? "." : std::string(path);
  if (::statfs(location.c_str(), &status) != 0) return false;
  const auto type = static_cast<unsigned long>(status.f_type);
  return std::find(std::begin(kNetworkFileSystems),
                   std::end(kNetworkFileSystems),
                   type) != std::end(kNetworkFileSystems);
}

}  // namespace brackenwold::platform
