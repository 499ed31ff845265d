#include "walk/folder_identities.h"

#include <cstdint>
#include <utility>

namespace brackenwold::walk {
namespace {

// Inode numbers of one folder's subfolders are often close together: the
// hash mixes every bit of the identity into the low ones the table uses.
std::size_t Hash(const platform::FileIdentity& identity) {
  std::uint64_t mixed = identity.index ^
                        (identity.device * 0x9e3779b97f4a7c15) ^
                        (identity.index_high * 0xc2b2ae3d27d4eb4f);
  mixed ^= mixed >> 33;
  mixed *= 0xff51afd7ed558ccd;
  mixed ^= mixed >> 33;
  return static_cast<std::size_t>(mixed);
}

constexpr std::size_t kFirstSize = 64;

}  // namespace

std::size_t FolderIdentities::PlaceOf(
    const platform::FileIdentity& identity) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t place = Hash(identity) & mask;
  while (used_[place] && !(slots_[place] == identity)) {
    place = (place + 1) & mask;
  }
  return place;
}

bool FolderIdentities::Insert(const platform::FileIdentity& identity) {
  if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
  const std::size_t place = PlaceOf(identity);
  if (used_[place]) return false;
  slots_[place] = identity;
  used_[place] = true;
  ++count_;
  return true;
}

void FolderIdentities::Erase(const platform::FileIdentity& identity) {
  if (slots_.empty()) return;
  std::size_t hole = PlaceOf(identity);
  if (!used_[hole]) return;
  used_[hole] = false;
  --count_;
  // The identities probed past the hole after it are moved back into it,
  // where their probes would otherwise stop short of them.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t next = (hole + 1) & mask; used_[next];
       next = (next + 1) & mask) {
    const std::size_t home = Hash(slots_[next]) & mask;
    // Whether `home` lies cyclically in (hole, next]: the identity is then
    // found before it reaches the hole, and stays.
    const bool stays = hole <= next ? (hole < home && home <= next)
                                    : (hole < home || home <= next);
    if (stays) continue;
    slots_[hole] = slots_[next];
    used_[hole] = true;
    used_[next] = false;
    hole = next;
  }
}

void FolderIdentities::Clear() {
  // Given back at once: a walk short of memory lets go of this first.
  std::vector<platform::FileIdentity>().swap(slots_);
  std::vector<unsigned char>().swap(used_);
  count_ = 0;
}

void FolderIdentities::Grow() {
  const std::size_t size = slots_.empty() ? kFirstSize : slots_.size() * 2;
  std::vector<platform::FileIdentity> old_slots(size);
  std::vector<unsigned char> old_used(size);
  old_slots.swap(slots_);
  old_used.swap(used_);
  for (std::size_t place = 0; place < old_slots.size(); ++place) {
    if (old_used[place]) {
      const std::size_t new_place = PlaceOf(old_slots[place]);
      slots_[new_place] = old_slots[place];
      used_[new_place] = true;
    }
  }
}

}  // namespace brackenwold::walk
