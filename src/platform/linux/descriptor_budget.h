#ifndef BRACKENWOLD_PLATFORM_LINUX_DESCRIPTOR_BUDGET_H_
#define BRACKENWOLD_PLATFORM_LINUX_DESCRIPTOR_BUDGET_H_

#include <cstddef>
#include <list>

namespace brackenwold::platform {

class DescriptorBudget;

// A directory descriptor that its budget may close at any time to make room
// for another. Its holder reopens it when it needs it again.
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

  void Close();

 private:
  friend class DescriptorBudget;

  DescriptorBudget& budget_;
  int descriptor_ = -1;
  // This descriptor's place in the budget's list while it is open.
  std::list<BudgetedDescriptor*>::iterator position_;
};

// Keeps the directory descriptors of a walk within a budget, so that a deep
// tree cannot exhaust the process's descriptors: opening one more closes the
// least recently used.
class DescriptorBudget {
 public:
  // `limit` is raised to two: a directory is opened relative to another
  // that must stay open meanwhile.
  explicit DescriptorBudget(std::size_t limit);

  enum class Links { kFollow, kRefuse };

  // Opens `name` below the directory descriptor `at` as a directory; a link
  // is followed, or refused with ELOOP. It first closes the least recently
  // used descriptors while the budget is full, and again when the process
  // runs out of descriptors. Returns -1 with errno set when it fails.
  int OpenDirectory(int at, const char* name, Links links = Links::kFollow);

  // A second descriptor for the open `descriptor`, made room for like an
  // opened directory. Returns -1 with errno set when it fails.
  int Duplicate(int descriptor);

  // Takes up to `count` descriptors out of the budget for use outside it,
  // keeping at least two for the walk.
  void Reserve(std::size_t count);

  std::size_t limit() const { return limit_; }

 private:
  // Closes the least recently used descriptors while the budget is full.
  void MakeRoom();
  // Runs `open` until it succeeds or fails for another reason than the
  // process having no descriptors left, closing the least recently used
  // ones in between.
  template <typename Open>
  int OpenWithRoom(Open open);

  friend class BudgetedDescriptor;

  bool CloseLeastRecentlyUsed();

  std::size_t limit_;
  // The open descriptors, most recently used first.
  std::list<BudgetedDescriptor*> recent_;
};

// Opens `name` below the directory descriptor `at` as a directory, outside
// any budget; a link is followed, or refused with ELOOP. Returns -1 with
// errno set when it fails.
int OpenDirectoryAt(int at, const char* name, DescriptorBudget::Links links);

// Half the process's descriptor limit, within reason, leaving the other
// half for everything else.
std::size_t DescriptorBudgetFromLimit();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_DESCRIPTOR_BUDGET_H_
