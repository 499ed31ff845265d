#include "platform/linux/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/system_error.h"

namespace brackenwold::platform {

class ListingReader::NameListing final : public Listing {
 public:
  const std::vector<ListedEntry>& entries() const override { return entries_; }

  // The names of all entries, each followed by a NUL byte.
  std::string names;
  std::vector<ListedEntry> entries_;
};

namespace {

// The layout the kernel uses for the records getdents64 returns.
struct KernelDirent64 {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short record_length;
  unsigned char type;
  char name[1];
};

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

bool IsDirectoryAt(int descriptor, const char* name) {
  struct stat status;
  return ::fstatat(descriptor, name, &status, 0) == 0 &&
         S_ISDIR(status.st_mode);
}

// The type of an entry from its directory record. Links, and entries whose
// record does not tell, are examined: a link that leads to a directory is a
// directory, and one that does not stays unsettled, since what it leads to
// may change.
ListedType TypeOf(int descriptor, const char* name, unsigned char type) {
  if (type == DT_DIR) return ListedType::kDirectory;
  if (type == DT_UNKNOWN) {
    struct stat status;
    if (::fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(status.st_mode)) {
      return S_ISDIR(status.st_mode) ? ListedType::kDirectory
                                     : ListedType::kFile;
    }
  } else if (type != DT_LNK) {
    return ListedType::kFile;
  }
  return IsDirectoryAt(descriptor, name) ? ListedType::kDirectory
                                         : ListedType::kUnsettled;
}

}  // namespace

bool ListingReader::AddEntry(int descriptor, const char* name,
                             unsigned char type, NameListing& listing) {
  // Names that begin with a dot are hidden; this also drops "." and "..".
  if (name[0] == '.') return true;
  const ListedType listed = TypeOf(descriptor, name, type);
  const std::size_t length = std::strlen(name);
  // Offsets into the names and keys are kept in 32 bits.
  if (listing.names.size() + length + 1 > UINT32_MAX ||
      keys_.size() > UINT32_MAX) {
    return false;
  }
  const std::size_t key_offset = keys_.size();
  sort_keys_.AppendKey(std::string_view(name, length), &keys_);
  const char* key = keys_.data() + key_offset;
  // A key shorter than eight bytes is whole in its first number.
  constexpr std::size_t kPrefixBytes = 8;
  const bool longer = keys_.size() - key_offset > kPrefixBytes;
  pending_.push_back({LocaleSortKeys::Prefix(key),
                      longer ? LocaleSortKeys::Prefix(key + kPrefixBytes) : 0,
                      static_cast<std::uint32_t>(listing.names.size()),
                      static_cast<std::uint32_t>(length),
                      static_cast<std::uint32_t>(key_offset),
                      IsInDirectoryGroup(listed), listed});
  listing.names.append(name, length + 1);
  return true;
}

void ListingReader::Order(NameListing& listing) {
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
              if (a.key_next != b.key_next) return a.key_next < b.key_next;
              return sort_keys_.Compare(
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

int ListingReader::CompareNames(std::string_view a, std::string_view b) {
  compared_keys_.clear();
  sort_keys_.AppendKey(a, &compared_keys_);
  const std::size_t b_offset = compared_keys_.size();
  sort_keys_.AppendKey(b, &compared_keys_);
  return sort_keys_.Compare(compared_keys_.data(), a,
                            compared_keys_.data() + b_offset, b);
}

Result<std::unique_ptr<Listing>> ListingReader::Read(int descriptor) {
  // The descriptor may have been read before: for an earlier listing, or as
  // the twin of one a listing was taken ahead through, which shares its
  // position.
  if (::lseek(descriptor, 0, SEEK_SET) != 0) return ErrorFromErrno(errno);
  auto listing = std::make_unique<NameListing>();
  keys_.clear();
  pending_.clear();
  const std::size_t size_hint = ListingSizeHint(descriptor);
  listing->names.reserve(size_hint);
  keys_.reserve(size_hint);
  // A guess at the number of entries: a name of average length takes about
  // that much directory space. A guess too low only lets the vector grow.
  pending_.reserve(size_hint / 32);
  for (;;) {
    const long bytes =
        ::syscall(SYS_getdents64, descriptor, records_.data(), records_.size());
    if (bytes == 0) break;
    if (bytes < 0) {
      // A directory removed while it is walked reads as empty: it is gone,
      // not unreadable.
      if (errno == ENOENT) break;
      return ErrorFromErrno(errno);
    }
    for (long offset = 0; offset < bytes;) {
      const auto* record =
          reinterpret_cast<const KernelDirent64*>(records_.data() + offset);
      if (!AddEntry(descriptor, record->name, record->type, *listing)) {
        return SystemError{ErrorKind::kOther, EOVERFLOW,
                           "too many names in one directory"};
      }
      offset += record->record_length;
    }
  }
  Order(*listing);
  return std::unique_ptr<Listing>(std::move(listing));
}

}  // namespace brackenwold::platform
