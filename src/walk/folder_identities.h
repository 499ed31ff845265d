#ifndef BRACKENWOLD_WALK_FOLDER_IDENTITIES_H_
#define BRACKENWOLD_WALK_FOLDER_IDENTITIES_H_

#include <cstddef>
#include <vector>

#include "platform/file_system.h"

namespace brackenwold::walk {

// The identities of the folders a walk entered. Every folder is looked up
// once as it is entered, on a store of hundreds of thousands of folders, so
// the identities are held in one table by value, probed in order from the
// place their hash gives: a lookup reads one place of memory, where a set
// of nodes reads a bucket and a node and divides to find the bucket.
class FolderIdentities {
 public:
  // Adds `identity`; false where it was there already. Throws
  // std::bad_alloc where the table cannot grow, as the walk's other
  // records do.
  bool Insert(const platform::FileIdentity& identity);
  void Erase(const platform::FileIdentity& identity);
  void Clear();

 private:
  // The place `identity` is at, or the free place where it would go.
  std::size_t PlaceOf(const platform::FileIdentity& identity) const;
  // Doubles the table, putting every identity in its new place.
  void Grow();

  // A power of two in size, at most three quarters full, so that probes
  // stay short; which places are used is kept apart, a byte each, so that
  // a place takes little more than its identity.
  std::vector<platform::FileIdentity> slots_;
  std::vector<unsigned char> used_;
  std::size_t count_ = 0;
};

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_FOLDER_IDENTITIES_H_
