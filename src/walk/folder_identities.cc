#include "walk/folder_identities.h"

#include <cstdint>
#include <utility>

namespace brackenwold::walk {

namespace {

constexpr std::uint64_t kRunLength = 64;

// Neighbouring runs follow one another: the hash mixes every bit of the
// run's identity into the low ones the table uses.
std::size_t Hash(const platform::FileIdentity& first) {
  std::uint64_t mixed = (first.index / kRunLength) ^
                        (first.device * 0x9e3779b97f4a7c15) ^
                        (first.index_high * 0xc2b2ae3d27d4eb4f);
  mixed ^= mixed >> 33;
  mixed *= 0xff51afd7ed558ccd;
  mixed ^= mixed >> 33;
  return static_cast<std::size_t>(mixed);
}

// The identity that starts the run `identity` belongs to.
platform::FileIdentity FirstOfRun(const platform::FileIdentity& identity) {
  platform::FileIdentity first = identity;
  first.index -= identity.index % kRunLength;
  return first;
}

// The bit of `identity` in its run's.
std::uint64_t BitOf(const platform::FileIdentity& identity) {
  return std::uint64_t{1} << (identity.index % kRunLength);
}

constexpr std::size_t kFirstSize = 64;

}  // namespace

std::size_t FolderIdentities::PlaceOf(
    const platform::FileIdentity& first) const {
  const std::size_t mask = runs_.size() - 1;
  std::size_t place = Hash(first) & mask;
  while (runs_[place].entered != 0 && !(runs_[place].first == first)) {
    place = (place + 1) & mask;
  }
  return place;
}

bool FolderIdentities::Insert(const platform::FileIdentity& identity) {
  if ((used_ + 1) * 4 > runs_.size() * 3) Grow();
  const platform::FileIdentity first = FirstOfRun(identity);
  Run& run = runs_[PlaceOf(first)];
  const std::uint64_t bit = BitOf(identity);
  if ((run.entered & bit) != 0) return false;
  if (run.entered == 0) {
    run.first = first;
    ++used_;
  }
  run.entered |= bit;
  return true;
}

void FolderIdentities::Erase(const platform::FileIdentity& identity) {
  if (runs_.empty()) return;
  std::size_t hole = PlaceOf(FirstOfRun(identity));
  // A run not there has nothing to take out; one that keeps others stays.
  if (runs_[hole].entered == 0) return;
  runs_[hole].entered &= ~BitOf(identity);
  if (runs_[hole].entered != 0) return;
  --used_;
  // The runs probed past the hole after it are moved back into it, where
  // their probes would otherwise stop short of them.
  const std::size_t mask = runs_.size() - 1;
  for (std::size_t next = (hole + 1) & mask; runs_[next].entered != 0;
       next = (next + 1) & mask) {
    const std::size_t home = Hash(runs_[next].first) & mask;
    // Whether `home` lies cyclically in (hole, next]: the run is then
    // found before it reaches the hole, and stays.
    const bool stays = hole <= next ? (hole < home && home <= next)
                                    : (hole < home || home <= next);
    if (stays) continue;
    runs_[hole] = std::exchange(runs_[next], Run());
    hole = next;
  }
}

void FolderIdentities::Clear() {
  // Given back at once: a walk short of memory lets go of this first.
  std::vector<Run>().swap(runs_);
  used_ = 0;
}

void FolderIdentities::Grow() {
  const std::size_t size = runs_.empty() ? kFirstSize : runs_.size() * 2;
  std::vector<Run> old_runs(size);
  old_runs.swap(runs_);
  for (const Run& run : old_runs) {
    if (run.entered != 0) runs_[PlaceOf(run.first)] = run;
  }
}

}  // namespace brackenwold::walk
