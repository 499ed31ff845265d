#ifndef BRACKENWOLD_WALK_FOLDER_IDENTITIES_H_
#define BRACKENWOLD_WALK_FOLDER_IDENTITIES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_system.h"

namespace brackenwold::walk {

// The identities of the folders a walk entered. Every folder is looked up
// once as it is entered, on a store of hundreds of thousands of folders, so
// the identities are held in one table by value, probed in order from the
// place their hash gives: a lookup reads one place of memory, where a set
// of nodes reads a bucket and a node and divides to find the bucket.
//
// A place holds a run of 64 neighbouring indexes of a device, and which of
// them were entered. File systems number a folder's subfolders, and the
// files beside them, close together, so that one place serves the folders
// of a whole branch of the walk: the table stays small enough to be in the
// cache when the walk enters the next folder, where a place for each
// identity would be read from memory each time.
class FolderIdentities {
 public:
  // Adds `identity`; false where it was there already. Throws
  // std::bad_alloc where the table cannot grow, as the walk's other
  // records do.
  bool Insert(const platform::FileIdentity& identity);
  void Erase(const platform::FileIdentity& identity);
  void Clear();

 private:
  // The identities of a run: `first` has the lowest index of the run, and
  // bit i of `entered` stands for the index `first.index + i`. A place
  // whose bits are all clear is free.
  struct Run {
    platform::FileIdentity first;
    std::uint64_t entered = 0;
  };

  // The place the run starting at `first` is at, or the free place where
  // it would go.
  std::size_t PlaceOf(const platform::FileIdentity& first) const;
  // Doubles the table, putting every run in its new place.
  void Grow();

  // A power of two in size, at most three quarters full, so that probes
  // stay short.
  std::vector<Run> runs_;
  std::size_t used_ = 0;
};

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_FOLDER_IDENTITIES_H_
