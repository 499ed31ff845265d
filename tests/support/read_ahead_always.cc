#include "app/read_ahead_choice.h"

namespace brackenwold::app {

// The test build of the program lists folders ahead of the walk from the
// first folder on, whatever the file system, so that tests compare it with
// the program's own build on the same trees.
walk::ReadAheadPolicy ExecutableReadAhead() {
  return walk::ReadAheadPolicy::Always(walk::ReadAheadPolicy().window);
}

}  // namespace brackenwold::app
