#include "app/read_ahead_choice.h"

namespace brackenwold::app {

walk::ReadAheadPolicy ExecutableReadAhead() {
  return walk::ReadAheadPolicy::OfProgram();
}

}  // namespace brackenwold::app
