/*
 * Turns one test of the root's location into a read-ahead policy.
 */
#include "app/read_ahead_choice.h"

#include "platform/file_system.h"

namespace brackenwold::app {

walk::ReadAheadPolicy ChooseReadAhead(std::string_view root_location) {
  if (platform::IsNetworkStore(root_location)) {
    // The window is a default-constructed policy's, so changing that default changes this too.
    return walk::ReadAheadPolicy::Always(walk::ReadAheadPolicy().window);
  }
  return walk::ReadAheadPolicy::WhenSlow();
}

}  // namespace brackenwold::app
