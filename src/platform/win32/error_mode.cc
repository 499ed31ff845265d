#include "platform/win32/error_mode.h"

#include <windows.h>

#include <cstddef>

#include "platform/threads.h"

namespace brackenwold::platform {

namespace {

// The process's mode is shared by every holder: how many there are, and the
// mode the first of them found.
struct Holders {
  Mutex guard;
  std::size_t count = 0;
  UINT previous = 0;
};

Holders& TheHolders() {
  static Holders holders;
  return holders;
}

}  // namespace

QuietErrorMode::QuietErrorMode() {
  Holders& holders = TheHolders();
  MutexLock lock(holders.guard);
  if (holders.count++ == 0) {
    holders.previous = ::SetErrorMode(SEM_FAILCRITICALERRORS);
  }
}

QuietErrorMode::~QuietErrorMode() {
  Holders& holders = TheHolders();
  MutexLock lock(holders.guard);
  if (--holders.count == 0) ::SetErrorMode(holders.previous);
}

}  // namespace brackenwold::platform
