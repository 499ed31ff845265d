#ifndef BRACKENWOLD_PLATFORM_LINUX_DIRECTORY_LISTING_H_
#define BRACKENWOLD_PLATFORM_LINUX_DIRECTORY_LISTING_H_

#include <cstdint>
#include <memory>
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
  // One entry while a listing is built: offsets into the listing's names and
  // the sort keys, so that both may grow without invalidating anything.
  // The keys' first sixteen bytes are held as two numbers, so that the sort
  // settles most comparisons without reading the keys, even among names
  // that share a long start, as numbered message files do.
  struct PendingEntry {
    std::uint64_t key_prefix;
    std::uint64_t key_next;
    std::uint32_t name_offset;
    std::uint32_t name_length;
    std::uint32_t key_offset;
    bool in_directory_group;
    ListedType type;
  };

  class NameListing;

  bool AddEntry(int descriptor, const char* name, unsigned char type,
                const PassOverFile& pass_over, NameListing& listing);
  void Order(NameListing& listing);
  // Lets go of the working space where one folder grew it large.
  void ReleaseLargeWorkingSpace();
  // Whether `a` goes before `b` in a group: by their keys, then by Compare.
  bool Less(const PendingEntry& a, const PendingEntry& b, const char* names);
  // Puts the `count` entries from `first`, whose keys agree on their first
  // `depth` bytes, in order.
  void SortByKeys(PendingEntry* first, std::size_t count, int depth,
                  const char* names);

  LocaleSortKeys sort_keys_;
  // The kernel's directory records of one batch.
  static constexpr std::size_t kRecordsSize = 64 * 1024;
  std::vector<char> records_;
  // The names of the listing being built, each followed by a NUL byte; the
  // listing takes a copy of exactly their size once they are all read.
  std::string names_;
  std::string keys_;
  std::vector<PendingEntry> pending_;
  // Where the radix sort moves entries between its passes.
  std::unique_ptr<PendingEntry[]> scratch_;
  std::size_t scratch_size_ = 0;
  // The two names' keys while CompareNames orders them.
  std::string compared_keys_;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_DIRECTORY_LISTING_H_
