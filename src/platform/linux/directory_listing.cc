#include "platform/linux/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/linux/system_error.h"

namespace brackenwold::platform {

class ListingReader::NameListing final : public Listing {
 public:
  const std::vector<ListedEntry>& entries() const override { return entries_; }
  std::size_t files_passed_over() const override { return passed_over; }

  // The names of all entries, each followed by a NUL byte, in room of
  // about their size: a listing stays while the walk is below its folder.
  // The few names of most folders of a maildir fit in the string itself.
  std::string names;
  std::vector<ListedEntry> entries_;
  std::size_t passed_over = 0;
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

constexpr std::size_t kWordBytes = 8;

// The first eight bytes of a key of `length` bytes as LocaleSortKeys::Prefix
// gives them, read in one load where the key is long enough.
std::uint64_t KeyWord(const char* key, std::size_t length) {
  if (length < kWordBytes) return LocaleSortKeys::Prefix(key);
  std::uint64_t word;
  std::memcpy(&word, key, kWordBytes);
  if constexpr (std::endian::native == std::endian::little) {
    word = __builtin_bswap64(word);
  }
  return word;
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

bool HiddenByName(std::string_view name) {
  // Names that begin with a dot are hidden.
  return name.starts_with('.');
}

bool ListingReader::AddEntry(int descriptor, const char* name,
                             unsigned char type, const PassOverFile& pass_over,
                             NameListing& listing) {
  // This also drops "." and "..".
  if (HiddenByName(name)) return true;
  const ListedType listed = TypeOf(descriptor, name, type);
  const std::size_t length = std::strlen(name);
  if (listed == ListedType::kFile && pass_over &&
      pass_over(std::string_view(name, length))) {
    ++listing.passed_over;
    return true;
  }
  // Offsets into the names and keys are kept in 32 bits.
  if (names_.size() + length + 1 > UINT32_MAX || keys_.size() > UINT32_MAX) {
    return false;
  }
  const std::size_t key_offset = keys_.size();
  std::uint64_t key_prefix;
  std::uint64_t key_next = 0;
  if (sort_keys_.KeysAreLoweredNames()) {
    // The name, lowered, is its own key: only its leading bytes are made.
    const std::string_view whole(name, length);
    key_prefix = sort_keys_.LoweredWord(whole);
    if (length > kWordBytes) {
      key_next = sort_keys_.LoweredWord(whole.substr(kWordBytes));
    }
  } else {
    sort_keys_.AppendKey(std::string_view(name, length), &keys_);
    const char* key = keys_.data() + key_offset;
    const std::size_t key_length = keys_.size() - key_offset - 1;
    key_prefix = KeyWord(key, key_length);
    if (key_length > kWordBytes) {
      key_next = KeyWord(key + kWordBytes, key_length - kWordBytes);
    }
  }
  pending_.push_back({key_prefix, key_next,
                      static_cast<std::uint32_t>(names_.size()),
                      static_cast<std::uint32_t>(length),
                      static_cast<std::uint32_t>(key_offset),
                      IsInDirectoryGroup(listed), listed});
  names_.append(name, length + 1);
  return true;
}

namespace {

// The byte of a key at `depth` (0 to 15) from its two numbers; zero past
// its end, since keys hold no NUL byte.
unsigned KeyByte(std::uint64_t prefix, std::uint64_t next, int depth) {
  const std::uint64_t word = depth < 8 ? prefix : next;
  return static_cast<unsigned>(word >> (56 - 8 * (depth & 7))) & 0xff;
}

}  // namespace

bool ListingReader::Less(const PendingEntry& a, const PendingEntry& b,
                         const char* names) {
  if (a.key_prefix != b.key_prefix) return a.key_prefix < b.key_prefix;
  if (a.key_next != b.key_next) return a.key_next < b.key_next;
  return sort_keys_.Compare(keys_.data() + a.key_offset,
                            {names + a.name_offset, a.name_length},
                            keys_.data() + b.key_offset,
                            {names + b.name_offset, b.name_length}) < 0;
}

void ListingReader::SortByKeys(PendingEntry* first, std::size_t count,
                               int depth, const char* names) {
  // A radix sort on the keys' first sixteen bytes, a byte at a time, which
  // puts most names in their place without comparing them: a comparison
  // sort of a large folder compares each name a dozen times or more. Small
  // groups, and names whose first sixteen bytes agree, are compared.
  constexpr std::size_t kCompared = 32;
  constexpr int kRadixBytes = 16;
  const auto less = [&](const PendingEntry& a, const PendingEntry& b) {
    return Less(a, b, names);
  };
  std::array<std::uint32_t, 256> counts;
  for (;; ++depth) {
    if (count <= kCompared || depth == kRadixBytes) {
      std::sort(first, first + count, less);
      return;
    }
    counts = {};
    for (std::size_t i = 0; i < count; ++i) {
      ++counts[KeyByte(first[i].key_prefix, first[i].key_next, depth)];
    }
    const unsigned common = KeyByte(first->key_prefix, first->key_next, depth);
    if (counts[common] != count) break;
    // Every key has this byte: on to the next, unless they all ended.
    if (common == 0) {
      std::sort(first, first + count, less);
      return;
    }
  }
  std::array<std::uint32_t, 256> next_place;
  std::uint32_t place = 0;
  for (std::size_t byte = 0; byte < counts.size(); ++byte) {
    next_place[byte] = place;
    place += counts[byte];
  }
  if (scratch_size_ < count) {
    // Left uninitialized: every place is written before it is read.
    scratch_ = std::make_unique_for_overwrite<PendingEntry[]>(count);
    scratch_size_ = count;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned byte =
        KeyByte(first[i].key_prefix, first[i].key_next, depth);
    scratch_[next_place[byte]++] = first[i];
  }
  std::copy(scratch_.get(), scratch_.get() + count, first);
  // Keys that ended here are equal to one another; the others go on.
  PendingEntry* bucket = first;
  for (std::size_t byte = 0; byte < counts.size(); ++byte) {
    if (counts[byte] > 1) {
      if (byte == 0) {
        std::sort(bucket, bucket + counts[byte], less);
      } else {
        SortByKeys(bucket, counts[byte], depth + 1, names);
      }
    }
    bucket += counts[byte];
  }
}

void ListingReader::Order(NameListing& listing) {
  // The entries are sorted while their names are in the reader's room, and
  // point into the listing's own copy of them, made after.
  const auto files = std::partition(
      pending_.begin(), pending_.end(),
      [](const PendingEntry& e) { return e.in_directory_group; });
  SortByKeys(pending_.data(), files - pending_.begin(), 0, names_.data());
  SortByKeys(pending_.data() + (files - pending_.begin()),
             pending_.end() - files, 0, names_.data());
  if (pending_.empty()) return;
  listing.names.assign(names_);
  const char* names = listing.names.data();
  listing.entries_.reserve(pending_.size());
  for (const PendingEntry& entry : pending_) {
    listing.entries_.push_back(
        {{names + entry.name_offset, entry.name_length}, entry.type});
  }
}

void ListingReader::ReleaseLargeWorkingSpace() {
  // Space grown for a folder of hundreds of thousands of names would stay
  // resident for the rest of the walk, beside that folder's listing and
  // whatever the walk keeps while it is in the folder; so few folders are
  // that large that making it again for each costs nothing.
  constexpr std::size_t kKeptBytes = 4 << 20;
  const std::size_t bytes =
      (pending_.capacity() + scratch_size_) * sizeof(PendingEntry) +
      keys_.capacity() + names_.capacity();
  if (bytes <= kKeptBytes) return;
  std::vector<PendingEntry>().swap(pending_);
  std::string().swap(keys_);
  std::string().swap(names_);
  scratch_.reset();
  scratch_size_ = 0;
}

int ListingReader::CompareNames(std::string_view a, std::string_view b) {
  compared_keys_.clear();
  sort_keys_.AppendKey(a, &compared_keys_);
  const std::size_t b_offset = compared_keys_.size();
  sort_keys_.AppendKey(b, &compared_keys_);
  return sort_keys_.Compare(compared_keys_.data(), a,
                            compared_keys_.data() + b_offset, b);
}

Result<std::unique_ptr<Listing>> ListingReader::Read(
    int descriptor, bool read_before, const PassOverFile& pass_over,
    bool end_at_last_position) {
  // A descriptor listed before is read again from its first record; a
  // fresh one starts there.
  if (read_before && ::lseek(descriptor, 0, SEEK_SET) != 0) {
    return ErrorFromErrno(errno);
  }
  auto listing = std::make_unique<NameListing>();
  names_.clear();
  keys_.clear();
  pending_.clear();
  // Made at the first listing: a reader that only compares names never
  // needs it.
  if (records_.empty()) records_.resize(kRecordsSize);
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
    // The position the next read starts from, which the batch's last
    // record holds.
    std::int64_t next_position = 0;
    for (long offset = 0; offset < bytes;) {
      const auto* record =
          reinterpret_cast<const KernelDirent64*>(records_.data() + offset);
      if (!AddEntry(descriptor, record->name, record->type, pass_over,
                    *listing)) {
        return SystemError{ErrorKind::kOther, EOVERFLOW,
                           "too many names in one directory"};
      }
      next_position = record->offset;
      offset += record->record_length;
    }
    if (end_at_last_position && next_position == INT64_MAX) break;
  }
  Order(*listing);
  ReleaseLargeWorkingSpace();
  return std::unique_ptr<Listing>(std::move(listing));
}

}  // namespace brackenwold::platform
