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
#include <new>

#include "platform/linux/system_error.h"

namespace brackenwold::platform {

class ListingReader::NameListing final : public Listing {
 public:
  // An entry in five bytes: where its name is, and its length where that
  // is shorter than kLongName; a longer one is in `long_lengths`.
  static constexpr std::size_t kEntryBytes = 5;
  static constexpr std::size_t kLongName = 255;

  std::size_t size() const override { return size_; }
  ListedEntry entry(std::size_t index) const override {
    const unsigned char* const at = entries_.get() + index * kEntryBytes;
    std::uint32_t position;
    std::memcpy(&position, at, sizeof position);
    std::size_t length = at[sizeof position];
    if (length == kLongName) {
      length = std::lower_bound(
                   long_lengths.begin(), long_lengths.end(), index,
                   [](const std::pair<std::size_t, std::uint16_t>& known,
                      std::size_t wanted) { return known.first < wanted; })
                   ->second;
    }
    const char* name = name_blocks.empty()
                           ? names.data() + position
                           : name_blocks[position / kNameBlockBytes].get() +
                                 position % kNameBlockBytes;
    return {{name, length}, TypeAt(index)};
  }
  std::size_t files_passed_over() const override { return passed_over; }

  // The type of the entry at `index`. A listing here holds directories,
  // which come first, files, and entries whose type it did not settle,
  // which only their marks tell from files.
  ListedType TypeAt(std::size_t index) const {
    if (index < directories) return ListedType::kDirectory;
    return !unsettled.empty() && unsettled[index] ? ListedType::kUnsettled
                                                  : ListedType::kFile;
  }

  // The names of all entries, one after the other, in room of
  // about their size: a listing stays while the walk is below its folder.
  // The few names of most folders of a maildir fit in the string itself;
  // a large folder keeps the blocks its names were gathered in.
  std::string names;
  std::vector<std::unique_ptr<char[]>> name_blocks;
  std::unique_ptr<unsigned char[], FreeStorage> entries_;
  std::size_t size_ = 0;
  // The lengths of names of kLongName bytes or more, by entry index, in
  // order.
  std::vector<std::pair<std::size_t, std::uint16_t>> long_lengths;
  std::size_t directories = 0;
  // Which entries are unsettled; empty where none is.
  std::vector<bool> unsettled;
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
  // Offsets into the keys are kept in 32 bits.
  if (length > UINT16_MAX || keys_.size() > UINT32_MAX) return false;
  bool key_is_long = false;
  std::uint32_t key_offset = 0;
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
    const std::size_t start = keys_.size();
    sort_keys_.AppendKey(std::string_view(name, length), &keys_);
    const char* key = keys_.data() + start;
    const std::size_t key_length = keys_.size() - start - 1;
    key_prefix = KeyWord(key, key_length);
    if (key_length > kWordBytes) {
      key_next = KeyWord(key + kWordBytes, key_length - kWordBytes);
    }
    // A key holds no NUL byte, so one of up to sixteen bytes is its two
    // numbers up to their first zero byte.
    key_is_long = key_length > 2 * kWordBytes;
    if (key_is_long) {
      key_offset = static_cast<std::uint32_t>(start);
    } else {
      keys_.resize(start);
    }
  }
  const std::optional<std::uint32_t> position =
      StoreName(name, length, key_is_long ? &key_offset : nullptr);
  if (!position) return false;
  if (pending_count_ == pending_capacity_) GrowPending();
  pending_[pending_count_++] = {key_prefix,
                                key_next,
                                *position,
                                static_cast<std::uint16_t>(length),
                                static_cast<std::uint8_t>(listed),
                                key_is_long};
  return true;
}

void ListingReader::GrowPending() {
  const std::size_t capacity = std::max<std::size_t>(64, pending_capacity_ * 2);
  void* const grown =
      std::realloc(pending_.get(), capacity * sizeof(PendingEntry));
  if (grown == nullptr) throw std::bad_alloc();
  static_cast<void>(pending_.release());
  pending_.reset(static_cast<PendingEntry*>(grown));
  pending_capacity_ = capacity;
}

std::optional<std::uint32_t> ListingReader::StoreName(
    const char* name, std::size_t length, const std::uint32_t* key_offset) {
  // Names are given as views, by length: no NUL byte follows them.
  const std::size_t bytes =
      length + (key_offset != nullptr ? sizeof *key_offset : 0);
  if (name_blocks_.empty() || kNameBlockBytes - block_used_ < bytes) {
    if ((name_blocks_.size() + 1) * kNameBlockBytes - 1 > UINT32_MAX) {
      return std::nullopt;
    }
    name_blocks_.push_back(
        std::make_unique_for_overwrite<char[]>(kNameBlockBytes));
    block_used_ = 0;
  }
  char* const stored = name_blocks_.back().get() + block_used_;
  std::memcpy(stored, name, length);
  if (key_offset != nullptr) {
    std::memcpy(stored + length, key_offset, sizeof *key_offset);
  }
  const std::size_t position =
      (name_blocks_.size() - 1) * kNameBlockBytes + block_used_;
  block_used_ += bytes;
  return static_cast<std::uint32_t>(position);
}

std::string_view ListingReader::NameOf(const PendingEntry& entry) const {
  return {name_blocks_[entry.name_position / kNameBlockBytes].get() +
              entry.name_position % kNameBlockBytes,
          entry.name_length};
}

namespace {

// The byte of a key at `depth` (0 to 15) from its two numbers; zero past
// its end, since keys hold no NUL byte.
unsigned KeyByte(std::uint64_t prefix, std::uint64_t next, int depth) {
  const std::uint64_t word = depth < 8 ? prefix : next;
  return static_cast<unsigned>(word >> (56 - 8 * (depth & 7))) & 0xff;
}

}  // namespace

const char* ListingReader::KeyOf(const PendingEntry& entry,
                                 char (&room)[17]) const {
  if (entry.key_is_long) {
    std::uint32_t key_offset;
    std::memcpy(&key_offset, NameOf(entry).data() + entry.name_length,
                sizeof key_offset);
    return keys_.data() + key_offset;
  }
  for (int depth = 0; depth < 16; ++depth) {
    room[depth] =
        static_cast<char>(KeyByte(entry.key_prefix, entry.key_next, depth));
  }
  room[16] = '\0';
  return room;
}

bool ListingReader::Less(const PendingEntry& a, const PendingEntry& b) {
  if (a.key_prefix != b.key_prefix) return a.key_prefix < b.key_prefix;
  if (a.key_next != b.key_next) return a.key_next < b.key_next;
  const std::string_view name_a = NameOf(a);
  const std::string_view name_b = NameOf(b);
  // Keys that are the lowered names are not read.
  if (sort_keys_.KeysAreLoweredNames()) {
    return sort_keys_.Compare("", name_a, "", name_b) < 0;
  }
  char room_a[17];
  char room_b[17];
  return sort_keys_.Compare(KeyOf(a, room_a), name_a, KeyOf(b, room_b),
                            name_b) < 0;
}

void ListingReader::SortByKeys(PendingEntry* first, std::size_t count,
                               int depth) {
  // A radix sort on the keys' first sixteen bytes, a byte at a time, which
  // puts most names in their place without comparing them: a comparison
  // sort of a large folder compares each name a dozen times or more. Small
  // groups, and names whose first sixteen bytes agree, are compared.
  constexpr std::size_t kCompared = 32;
  constexpr int kRadixBytes = 16;
  const auto less = [&](const PendingEntry& a, const PendingEntry& b) {
    return Less(a, b);
  };
  const auto byte_of = [&depth](const PendingEntry& entry) {
    return KeyByte(entry.key_prefix, entry.key_next, depth);
  };
  std::array<std::size_t, 256> counts;
  for (;; ++depth) {
    if (count <= kCompared || depth == kRadixBytes) {
      std::sort(first, first + count, less);
      return;
    }
    counts = {};
    for (std::size_t i = 0; i < count; ++i) ++counts[byte_of(first[i])];
    const unsigned common = byte_of(*first);
    if (counts[common] != count) break;
    // Every key has this byte: on to the next, unless they all ended.
    if (common == 0) {
      std::sort(first, first + count, less);
      return;
    }
  }
  // The entries are moved into their buckets in place, with no second
  // array as large as the folder: an entry found in another bucket's room
  // is swapped into the next free place of its own bucket, and the one it
  // displaces goes on in its stead.
  std::array<std::size_t, 256> next_place;
  std::array<std::size_t, 256> bucket_end;
  std::size_t place = 0;
  for (std::size_t byte = 0; byte < counts.size(); ++byte) {
    next_place[byte] = place;
    place += counts[byte];
    bucket_end[byte] = place;
  }
  for (std::size_t byte = 0; byte < counts.size(); ++byte) {
    while (next_place[byte] < bucket_end[byte]) {
      PendingEntry moving = first[next_place[byte]];
      for (unsigned own = byte_of(moving); own != byte; own = byte_of(moving)) {
        std::swap(moving, first[next_place[own]++]);
      }
      first[next_place[byte]++] = moving;
    }
  }
  // Keys that ended here are equal to one another; the others go on.
  PendingEntry* bucket = first;
  for (std::size_t byte = 0; byte < counts.size(); ++byte) {
    if (counts[byte] > 1) {
      if (byte == 0) {
        std::sort(bucket, bucket + counts[byte], less);
      } else {
        SortByKeys(bucket, counts[byte], depth + 1);
      }
    }
    bucket += counts[byte];
  }
}

void ListingReader::InsertionSort(PendingEntry* first, PendingEntry* end) {
  // The directory group first, then by Less within a group: the order the
  // partition and SortByKeys give, since Less orders any two names.
  const auto before = [this](const PendingEntry& a, const PendingEntry& b) {
    const bool a_directory =
        IsInDirectoryGroup(static_cast<ListedType>(a.type));
    const bool b_directory =
        IsInDirectoryGroup(static_cast<ListedType>(b.type));
    if (a_directory != b_directory) return a_directory;
    return Less(a, b);
  };
  if (end - first < 2) return;
  for (PendingEntry* next = first + 1; next < end; ++next) {
    const PendingEntry moving = *next;
    PendingEntry* place = next;
    for (; place != first && before(moving, place[-1]); --place) {
      *place = place[-1];
    }
    *place = moving;
  }
}

void ListingReader::Order(NameListing& listing) {
  PendingEntry* const first = pending_.get();
  PendingEntry* const end = first + pending_count_;
  // Most folders of a mail store hold a few entries, for which the
  // partition and the sort's setup cost more than comparing them in turn.
  constexpr std::size_t kInsertionSorted = 16;
  const auto in_directory_group = [](const PendingEntry& e) {
    return IsInDirectoryGroup(static_cast<ListedType>(e.type));
  };
  std::size_t directories;
  if (pending_count_ <= kInsertionSorted) {
    InsertionSort(first, end);
    directories =
        static_cast<std::size_t>(std::count_if(first, end, in_directory_group));
  } else {
    PendingEntry* const files = std::partition(first, end, in_directory_group);
    directories = static_cast<std::size_t>(files - first);
    SortByKeys(first, files - first, 0);
    SortByKeys(files, end - files, 0);
  }
  if (pending_count_ == 0) return;
  // Each entry is written over the start of the storage, which only ever
  // reaches entries already read: the i-th ends at byte 5(i+1), the i-th
  // sorted entry starts at byte 24i. Only TypeOf's types are listed here:
  // the directories, which the ordering put first, files, and unsettled
  // entries, which are marked.
  constexpr std::size_t kEntryBytes = NameListing::kEntryBytes;
  static_assert(kEntryBytes <= sizeof(PendingEntry));
  auto* const bytes = reinterpret_cast<unsigned char*>(first);
  listing.directories = directories;
  for (std::size_t index = 0; index < pending_count_; ++index) {
    const PendingEntry entry = first[index];
    if (entry.type == static_cast<std::uint8_t>(ListedType::kUnsettled)) {
      if (listing.unsettled.empty()) {
        listing.unsettled.assign(pending_count_, false);
      }
      listing.unsettled[index] = true;
    }
    unsigned char* const out = bytes + index * kEntryBytes;
    std::memcpy(out, &entry.name_position, sizeof entry.name_position);
    if (entry.name_length >= NameListing::kLongName) {
      listing.long_lengths.emplace_back(index, entry.name_length);
      out[sizeof entry.name_position] = NameListing::kLongName;
    } else {
      out[sizeof entry.name_position] =
          static_cast<unsigned char>(entry.name_length);
    }
  }
  const std::size_t compact_bytes = pending_count_ * kEntryBytes;
  if (pending_count_ <= kInsertionSorted) {
    // A few entries are copied out, and the storage serves the next
    // folder: growing it anew for each folder cost more than the copy.
    void* const copy = std::malloc(compact_bytes);
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, first, compact_bytes);
    listing.entries_.reset(static_cast<unsigned char*>(copy));
  } else {
    // Cut to size in place; where that fails, the storage is kept whole.
    void* const cut = std::realloc(first, compact_bytes);
    static_cast<void>(pending_.release());
    listing.entries_.reset(
        static_cast<unsigned char*>(cut != nullptr ? cut : first));
    pending_capacity_ = 0;
  }
  listing.size_ = pending_count_;
  pending_count_ = 0;
  // Names that fit in one block are copied out of it, so that it serves
  // the next folder, and keep their positions; more are handed over where
  // they lie.
  if (name_blocks_.size() == 1) {
    listing.names.assign(name_blocks_.front().get(), block_used_);
  } else {
    listing.name_blocks = std::move(name_blocks_);
    name_blocks_.clear();
  }
}

void ListingReader::ReleaseLargeWorkingSpace() {
  // Space grown for a folder of hundreds of thousands of names would stay
  // resident for the rest of the walk, beside that folder's listing and
  // whatever the walk keeps while it is in the folder; so few folders are
  // that large that making it again for each costs nothing.
  constexpr std::size_t kKeptBytes = 4 << 20;
  const std::size_t bytes =
      pending_capacity_ * sizeof(PendingEntry) + keys_.capacity();
  if (bytes <= kKeptBytes) return;
  pending_.reset();
  pending_capacity_ = 0;
  std::string().swap(keys_);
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
  // A block left from the last folder is filled again from its start.
  block_used_ = 0;
  keys_.clear();
  pending_count_ = 0;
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
