/*
 * Keeps a walk's directory descriptors within a limit by closing those used longest ago. Open
 * holders form a doubly linked list in order of use, counted by open_; a closed holder is outside
 * it with descriptor_ at -1. A descriptor from OpenDirectory joins the list when a holder takes it
 * through Hold, and Use moves it to the front or yields -1 once it was closed to make room. Pinned
 * holders are passed over by that closing, and pins are granted only while the walk's own share
 * stays free.
 */
#include "platform/linux/descriptor_budget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brackenwold::platform {
namespace {

// With O_NOFOLLOW a link as the last name makes the opening fail; links earlier in a path would
// still be followed.
int DirectoryFlags(DescriptorBudget::Links links) {
  return O_RDONLY | O_DIRECTORY | O_CLOEXEC |
         (links == DescriptorBudget::Links::kRefuse ? O_NOFOLLOW : 0);
}

}  // namespace

int BudgetedDescriptor::Use() {
  const std::unique_lock lock = budget_.Lock();
  // The most recent holder is already in place, so repeated use of one directory costs no
  // relinking. Unlink and Link together leave open_ as it was.
  if (descriptor_ >= 0 && budget_.most_recent_ != this) {
    budget_.Unlink(*this);
    budget_.Link(*this);
  }
  return descriptor_;
}

// Takes ownership of `descriptor`. What was held before is closed first, and its pins end with it.
void BudgetedDescriptor::Hold(int descriptor) {
  const std::unique_lock lock = budget_.Lock();
  CloseHeld();
  budget_.Insert(*this, descriptor);
}

bool BudgetedDescriptor::Pin() {
  // Set before the lock is taken, so that this pin and everything after it
  // run locked.
  budget_.pinned_before_.store(true, std::memory_order_relaxed);
  const std::unique_lock lock = budget_.Lock();
  if (descriptor_ < 0) return false;
  // Pins nest, but only the first takes room: a holder counts once in pinned_ however often it is
  // pinned.
  if (pins_ == 0) {
    if (!budget_.HasRoomToPin(1)) return false;
    ++budget_.pinned_;
  }
  ++pins_;
  return true;
}

void BudgetedDescriptor::Unpin() {
  const std::unique_lock lock = budget_.Lock();
  // Close drops the pins of its holder, so a matching Unpin may come after it; this keeps both
  // counts from wrapping below zero.
  if (pins_ == 0) return;
  if (--pins_ == 0) --budget_.pinned_;
}

void BudgetedDescriptor::Close() {
  const std::unique_lock lock = budget_.Lock();
  CloseHeld();
}

// The caller has already called Lock. The mutex is not recursive, so this must not lock again.
void BudgetedDescriptor::CloseHeld() {
  if (descriptor_ < 0) return;
  budget_.Unlink(*this);
  if (pins_ != 0) {
    --budget_.pinned_;
    pins_ = 0;
  }
  ::close(descriptor_);
  descriptor_ = -1;
}

DescriptorBudget::DescriptorBudget(std::size_t limit)
    : limit_(std::max(limit, kWalkNeeds)) {}

std::unique_lock<std::mutex> DescriptorBudget::Lock() const {
  // Until the first Pin no worker can be using the budget, so the lock returned owns no mutex and
  // costs nothing. Pin sets the flag before its directory can be shared with a worker.
  if (!pinned_before_.load(std::memory_order_relaxed)) return {};
  return std::unique_lock(mutex_);
}

std::size_t DescriptorBudget::limit() const {
  const std::unique_lock lock = Lock();
  return limit_;
}

std::size_t DescriptorBudget::open() const {
  const std::unique_lock lock = Lock();
  return open_;
}

void DescriptorBudget::FitWithin(std::size_t available) {
  const std::unique_lock lock = Lock();
  // The limit is only ever lowered here, and not below kWalkNeeds.
  limit_ = std::min(limit_, std::max(available, kWalkNeeds));
  // No held descriptor is -1, so none is exempted by value.
  MakeRoom(-1);
}

void DescriptorBudget::Insert(BudgetedDescriptor& holder, int descriptor) {
  holder.descriptor_ = descriptor;
  Link(holder);
}

void DescriptorBudget::Link(BudgetedDescriptor& holder) {
  holder.more_recent_ = nullptr;
  holder.less_recent_ = most_recent_;
  if (most_recent_ != nullptr) {
    most_recent_->more_recent_ = &holder;
  } else {
    least_recent_ = &holder;
  }
  most_recent_ = &holder;
  ++open_;
}

void DescriptorBudget::Unlink(BudgetedDescriptor& holder) {
  if (holder.more_recent_ != nullptr) {
    holder.more_recent_->less_recent_ = holder.less_recent_;
  } else {
    most_recent_ = holder.less_recent_;
  }
  if (holder.less_recent_ != nullptr) {
    holder.less_recent_->more_recent_ = holder.more_recent_;
  } else {
    least_recent_ = holder.more_recent_;
  }
  holder.more_recent_ = nullptr;
  holder.less_recent_ = nullptr;
  --open_;
}

// Openings still under way count as pins. With a limit of kWalkNeeds + 2, two pins fit and a third
// is turned down.
bool DescriptorBudget::HasRoomToPin(std::size_t count) const {
  return pinned_ + opening_pinned_ + count + kWalkNeeds <= limit_;
}

bool DescriptorBudget::CloseLeastRecentlyUsed(int keep) {
  // The loop stops before the most recent holder, which is therefore never closed; an empty list
  // or a single holder gives false.
  for (BudgetedDescriptor* least = least_recent_; least != most_recent_;
       least = least->more_recent_) {
    BudgetedDescriptor& held = *least;
    if (held.pins_ != 0 || held.descriptor_ == keep) continue;
    Unlink(held);
    ::close(held.descriptor_);
    held.descriptor_ = -1;
    return true;
  }
  return false;
}

void DescriptorBudget::MakeRoom(int keep) {
  // Stops one below the limit, leaving a place for the descriptor about to be opened: at a limit
  // of 8 with 8 open, one is closed. If the rest are pinned or kept, the limit is exceeded rather
  // than the opening refused.
  while (open_ >= limit_) {
    if (!CloseLeastRecentlyUsed(keep)) break;
  }
}

int DescriptorBudget::OpenDirectory(int at, const char* name, Links links) {
  {
    // Released before Open, which takes the same lock itself when it runs short.
    const std::unique_lock lock = Lock();
    MakeRoom(at);
  }
  return Open(at, name, DirectoryFlags(links));
}

int DescriptorBudget::Open(int at, const char* name, int flags, mode_t mode) {
  // The lock is not held while the system opens the entry, which may take
  // a round trip on a network store.
  for (;;) {
    const int descriptor = ::openat(at, name, flags, mode);
    if (descriptor >= 0) return descriptor;
    // The process or the system can run out before the budget does. Each retry follows one closed
    // descriptor, so the loop ends when none is left to close, with the errno of the failed
    // opening restored.
    if (errno != EMFILE && errno != ENFILE) return -1;
    const int code = errno;
    const std::unique_lock lock = Lock();
    if (!CloseLeastRecentlyUsed(at)) {
      errno = code;
      return -1;
    }
  }
}

// Closes nothing to make room, and `holder` must be empty, since Insert overwrites its descriptor
// without closing it.
bool DescriptorBudget::OpenPinned(int at, const char* name,
                                  BudgetedDescriptor& holder) {
  {
    const std::unique_lock lock = Lock();
    if (!HasRoomToPin(1)) {
      errno = EMFILE;
      return false;
    }
    // Reserves the place while the lock is released, so that two workers cannot both be granted
    // the last one. It becomes a real pin or is given back below.
    ++opening_pinned_;
  }
  const int descriptor = OpenDirectoryAt(at, name, Links::kRefuse);
  const int code = errno;
  const std::unique_lock lock = Lock();
  --opening_pinned_;
  if (descriptor < 0) {
    errno = code;
    return false;
  }
  Insert(holder, descriptor);
  holder.pins_ = 1;
  ++pinned_;
  return true;
}

int OpenDirectoryAt(int at, const char* name, DescriptorBudget::Links links) {
  return ::openat(at, name, DirectoryFlags(links));
}

std::size_t DescriptorBudgetFromLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return 512;
  }
  // Half the soft limit, kept between 8 and 4096: 1024 gives 512, 10 gives 8, and 1048576 gives
  // 4096.
  return std::clamp<std::size_t>(limit.rlim_cur / 2, 8, 4096);
}

std::size_t DescriptorsAvailable() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  DIR* open_descriptors = ::opendir("/proc/self/fd");
  if (open_descriptors == nullptr) return 0;
  // The listing's own descriptor is among those it lists, and closes with
  // it; "." and ".." are not descriptors.
  std::size_t open = 0;
  while (const dirent* entry = ::readdir(open_descriptors)) {
    if (entry->d_name[0] != '.') ++open;
  }
  ::closedir(open_descriptors);
  // With 4 descriptors open the listing shows 5, so a limit of 1024 leaves 1020. The test for zero
  // keeps the subtraction from wrapping.
  open = open == 0 ? 0 : open - 1;
  if (limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  const auto cap = static_cast<std::size_t>(limit.rlim_cur);
  return cap > open ? cap - open : 0;
}

}  // namespace brackenwold::platform
