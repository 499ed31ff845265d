#ifndef BRACKENWOLD_PLATFORM_WIN32_OWNER_ONLY_H_
#define BRACKENWOLD_PLATFORM_WIN32_OWNER_ONLY_H_

#include <windows.h>

#include <vector>

#include "platform/status.h"

namespace brackenwold::platform {

// Security attributes that give the user running the process, and nobody
// else, access to a file created with them: a protected access list with
// that user's one entry, so that nothing is inherited from the folder.
class OwnerOnlySecurity {
 public:
  // Fails where the process's user cannot be read from its token.
  Status Build();
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<BYTE> user_;
  std::vector<BYTE> list_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_OWNER_ONLY_H_
