#ifndef BRACKENWOLD_PLATFORM_LINUX_DIRECTORY_LISTING_H_
#define BRACKENWOLD_PLATFORM_LINUX_DIRECTORY_LISTING_H_

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/linux/sort_keys.h"

namespace brackenwold::platform {

// Takes the listings of directories in walk order. It reads the kernel's
// directory records in large batches, settles each entry's type from its
// record where it can, and sorts the entries by sort keys made once per
// name. Its working space is reused from one directory to the next, so that
// the walk does not allocate per directory or per file once it has grown to
// the largest directory.
class ListingReader {
 public:
  // The listing of the directory open at `descriptor`, without the plain
  // files `pass_over` names, which are only counted. `read_before` says
  // whether the descriptor may have been read already, which moved its
  // position past the first records. `end_at_last_position` says that the
  // directory's file system gives the largest position only past its last
  // record, and reads nothing from there (see ReadsNothingPastLastPosition
  // in file_system.cc): a batch that leads there is then the last one read.
  Result<std::unique_ptr<Listing>> Read(int descriptor, bool read_before,
                                        const PassOverFile& pass_over,
                                        bool end_at_last_position = false);

  // Orders two names of one group as the listings do.
  int CompareNames(std::string_view a, std::string_view b);

 private:
  // One entry while a listing is built: where its name was gathered (see
  // name_blocks_), and its sort key. The keys' first sixteen bytes are held as
  // two numbers, so that the sort settles most comparisons without reading the
  // keys, even among names that share a long start, as numbered message
  // files do. A key no longer than that is held by the numbers alone; a
  // longer one is kept in `keys_`, and where it starts there is kept right
  // after the name, out of the name's view. The entry takes 24 bytes: a
  // large folder holds one per name while it is sorted.
  struct PendingEntry {
    std::uint64_t key_prefix;
    std::uint64_t key_next;
    std::uint32_t name_position;
    // A record's length is sixteen bits, so its name's is too.
    std::uint16_t name_length;
    // A ListedType, in a byte.
    std::uint8_t type;
    bool key_is_long;
  };

  class NameListing;

  bool AddEntry(int descriptor, const char* name, unsigned char type,
                const PassOverFile& pass_over, NameListing& listing);
  // Copies a name where the names are gathered, followed by `key_offset`
  // where the name's key is long, and gives its position; none where
  // positions would not fit in 32 bits.
  std::optional<std::uint32_t> StoreName(const char* name, std::size_t length,
                                         const std::uint32_t* key_offset);
  std::string_view NameOf(const PendingEntry& entry) const;
  void GrowPending();
  void Order(NameListing& listing);
  // Lets go of the working space where one folder grew it large.
  void ReleaseLargeWorkingSpace();
  // Whether `a` goes before `b` in a group: by their keys, then by Compare.
  bool Less(const PendingEntry& a, const PendingEntry& b);
  // The NUL-terminated key of `entry`, written to `room` where the two
  // numbers hold it.
  const char* KeyOf(const PendingEntry& entry, char (&room)[17]) const;
  // Puts the `count` entries from `first`, whose keys agree on their first
  // `depth` bytes, in order.
  void SortByKeys(PendingEntry* first, std::size_t count, int depth);
  // Puts the few entries from `first` to `end` in the listing's order,
  // directories first, by comparing them in turn.
  void InsertionSort(PendingEntry* first, PendingEntry* end);

  LocaleSortKeys sort_keys_;
  // The kernel's directory records of one batch.
  static constexpr std::size_t kRecordsSize = 64 * 1024;
  std::vector<char> records_;
  // The names of the listing being built, one after the other, in
  // blocks that never move, so that gathering them copies each once. A
  // listing whose names fill more than one block takes the blocks; one
  // that fits in the first takes a copy of exactly its size, and the block
  // is reused. A name's position is its block's number times the block
  // size plus where it starts in the block: names are shorter than a
  // block, so none crosses one.
  static constexpr std::size_t kNameBlockBytes = 256 * 1024;
  std::vector<std::unique_ptr<char[]>> name_blocks_;
  std::size_t block_used_ = 0;
  std::string keys_;
  // The entries, in storage from malloc: realloc grows it where it lies
  // when it can, so that a large folder's entries are not copied as they
  // grow, and the listing's compact entries are written over the sorted
  // ones and kept in the same storage, cut to their size.
  struct FreeStorage {
    void operator()(void* storage) const { std::free(storage); }
  };
  std::unique_ptr<PendingEntry[], FreeStorage> pending_;
  std::size_t pending_count_ = 0;
  std::size_t pending_capacity_ = 0;
  // The two names' keys while CompareNames orders them.
  std::string compared_keys_;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_DIRECTORY_LISTING_H_
