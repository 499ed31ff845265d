#include "platform/linux/descriptor_budget.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brackenwold::platform {

int BudgetedDescriptor::Use() {
  if (descriptor_ >= 0) {
    budget_.recent_.splice(budget_.recent_.begin(), budget_.recent_, position_);
  }
  return descriptor_;
}

void BudgetedDescriptor::Hold(int descriptor) {
  Close();
  descriptor_ = descriptor;
  position_ = budget_.recent_.insert(budget_.recent_.begin(), this);
}

void BudgetedDescriptor::Close() {
  if (descriptor_ < 0) return;
  budget_.recent_.erase(position_);
  ::close(descriptor_);
  descriptor_ = -1;
}

DescriptorBudget::DescriptorBudget(std::size_t limit)
    : limit_(std::max<std::size_t>(limit, 2)) {}

bool DescriptorBudget::CloseLeastRecentlyUsed() {
  if (recent_.empty()) return false;
  recent_.back()->Close();
  return true;
}

void DescriptorBudget::MakeRoom() {
  while (recent_.size() >= limit_) {
    if (!CloseLeastRecentlyUsed()) break;
  }
}

template <typename Open>
int DescriptorBudget::OpenWithRoom(Open open) {
  MakeRoom();
  for (;;) {
    const int descriptor = open();
    if (descriptor >= 0) return descriptor;
    if ((errno != EMFILE && errno != ENFILE) || recent_.size() <= 1) {
      return -1;
    }
    // Keep the most recently used directory, which is usually the one the
    // new descriptor is opened from.
    CloseLeastRecentlyUsed();
  }
}

int DescriptorBudget::OpenDirectory(int at, const char* name, Links links) {
  return OpenWithRoom([&] { return OpenDirectoryAt(at, name, links); });
}

int DescriptorBudget::Duplicate(int descriptor) {
  return OpenWithRoom([&] { return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0); });
}

void DescriptorBudget::Reserve(std::size_t count) {
  limit_ -= std::min(count, limit_ - 2);
  MakeRoom();
}

int OpenDirectoryAt(int at, const char* name, DescriptorBudget::Links links) {
  const int flags =
      O_RDONLY | O_DIRECTORY | O_CLOEXEC |
      (links == DescriptorBudget::Links::kRefuse ? O_NOFOLLOW : 0);
  return ::openat(at, name, flags);
}

std::size_t DescriptorBudgetFromLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return 512;
  }
  return std::clamp<std::size_t>(limit.rlim_cur / 2, 8, 4096);
}

}  // namespace brackenwold::platform
