#ifndef BRACKENWOLD_PLATFORM_LINUX_DESCRIPTOR_BUDGET_H_
#define BRACKENWOLD_PLATFORM_LINUX_DESCRIPTOR_BUDGET_H_

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <mutex>

namespace brackenwold::platform {

class DescriptorBudget;

// A directory descriptor that its budget may close at any time to make room
// for another, unless it is pinned. Its holder reopens it when it needs it
// again. Its owner uses it on the walk's thread; while it is pinned, worker
// threads may Use it too.
class BudgetedDescriptor {
 public:
  explicit BudgetedDescriptor(DescriptorBudget& budget) : budget_(budget) {}
  ~BudgetedDescriptor() { Close(); }
  BudgetedDescriptor(const BudgetedDescriptor&) = delete;
  BudgetedDescriptor& operator=(const BudgetedDescriptor&) = delete;

  // The open descriptor, marked as the most recently used, or -1 when it
  // is closed.
  int Use();

  // Takes `descriptor`, freshly opened through the budget, as this one's.
  void Hold(int descriptor);

  // Pins the open descriptor, so that the budget never closes it to make
  // room; pins nest. False where it is closed, or where pinning it would
  // leave the walk without room for its own two descriptors.
  bool Pin();
  void Unpin();

  void Close();

 private:
  friend class DescriptorBudget;

  // Closes the open descriptor, with the budget's mutex held.
  void CloseHeld();

  DescriptorBudget& budget_;
  int descriptor_ = -1;
  std::size_t pins_ = 0;
  // Its neighbours in the budget's order of use while it is open. The
  // links live here rather than in a list of the budget's, so that holding
  // a descriptor allocates nothing.
  BudgetedDescriptor* more_recent_ = nullptr;
  BudgetedDescriptor* less_recent_ = nullptr;
};

// Keeps the directory descriptors of a walk within a budget, so that a deep
// tree cannot exhaust the process's descriptors: opening one more closes the
// least recently used one that is not pinned. Descriptors opened ahead of
// the walk, on worker threads, come out of the same budget but never close
// another: they are opened only while the pinned ones leave room for the two
// the walk needs at any time (a directory and the one it opens in it), so
// that reading ahead can never make the walk itself run short.
class DescriptorBudget {
 public:
  // `limit` is raised to two: a directory is opened relative to another
  // that must stay open meanwhile.
  explicit DescriptorBudget(std::size_t limit);

  enum class Links { kFollow, kRefuse };

  // On the walk's thread: opens `name` below the directory descriptor `at`
  // as a directory; a link is followed, or refused with ELOOP. It first
  // closes the least recently used descriptors while the budget is full,
  // and again when the process runs out of descriptors. Returns -1 with
  // errno set when it fails.
  int OpenDirectory(int at, const char* name, Links links = Links::kFollow);

  // On the walk's thread: opens `name` below `at` with `flags` (and `mode`
  // for a file it creates), for a descriptor its caller closes soon after
  // and the budget does not hold, closing the least recently used ones
  // when the process runs out. It is the second of the walk's own two: a
  // rename that needs a file beside its folder's descriptor opens it here.
  int Open(int at, const char* name, int flags, mode_t mode = 0);

  // On any thread once a descriptor has been pinned (the walk's thread
  // pins the directory a worker opens through before it hands it the
  // work): opens `name` below `at` as a plain directory (links are
  // refused) and holds it pinned in `holder`, without closing anything.
  // Returns false with errno set when it fails, EMFILE where no room is
  // left beside the walk's own.
  bool OpenPinned(int at, const char* name, BudgetedDescriptor& holder);

  // Lowers the limit to `available`, the descriptors the process may still
  // open, where that is less (but never below two).
  void FitWithin(std::size_t available);

  std::size_t limit() const;
  // The descriptors it holds open now.
  std::size_t open() const;

 private:
  friend class BudgetedDescriptor;

  // The walk's own descriptors at any time: a directory, and the one being
  // opened in it.
  static constexpr std::size_t kWalkNeeds = 2;

  // The mutex, locked from the first pin on; unlocked before it, while
  // only the walk's thread uses the budget, which then takes no lock for
  // the several uses of each folder it walks.
  std::unique_lock<std::mutex> Lock() const;

  // The rest run with the mutex held, where it is locked.
  // Closes the least recently used descriptors while the budget is full,
  // never `keep`, the descriptor the next one is opened relative to (-1
  // for none).
  void MakeRoom(int keep);
  // Closes the least recently used descriptor that is neither pinned, nor
  // `keep`, nor the most recently used, which is usually the one a new
  // descriptor is opened from; false when there is none. A worker thread
  // may have made another descriptor the most recent one meanwhile, so
  // `keep` is named too: closing it would make the opening fail, or use a
  // number the system has meanwhile given to another directory.
  bool CloseLeastRecentlyUsed(int keep);
  // Whether `count` more descriptors may be pinned.
  bool HasRoomToPin(std::size_t count) const;
  void Insert(BudgetedDescriptor& holder, int descriptor);
  // Puts `holder` first in the order of use, or takes it out.
  void Link(BudgetedDescriptor& holder);
  void Unlink(BudgetedDescriptor& holder);

  // Guards everything below, and the descriptors' own fields, once
  // `pinned_before_` is set.
  mutable std::mutex mutex_;
  // Set on the walk's thread by the first pin, before any other thread may
  // use the budget: a worker only ever opens through a pinned directory,
  // and is handed its work through a lock of its own after the pin.
  // Never cleared, since the workers may go on using it.
  std::atomic<bool> pinned_before_ = false;
  std::size_t limit_;
  // Pinned descriptors, and openings ahead under way that will be.
  std::size_t pinned_ = 0;
  std::size_t opening_pinned_ = 0;
  // The open descriptors in their order of use, and how many they are.
  BudgetedDescriptor* most_recent_ = nullptr;
  BudgetedDescriptor* least_recent_ = nullptr;
  std::size_t open_ = 0;
};

// Opens `name` below the directory descriptor `at` as a directory, outside
// any budget; a link is followed, or refused with ELOOP. Returns -1 with
// errno set when it fails.
int OpenDirectoryAt(int at, const char* name, DescriptorBudget::Links links);

// Half the process's descriptor limit, within reason, leaving the other
// half for everything else.
std::size_t DescriptorBudgetFromLimit();

// How many more descriptors the process may open now: its limit less the
// ones it has open; none where either cannot be read.
std::size_t DescriptorsAvailable();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_DESCRIPTOR_BUDGET_H_
