#ifndef BRACKENWOLD_APP_READ_AHEAD_CHOICE_H_
#define BRACKENWOLD_APP_READ_AHEAD_CHOICE_H_

#include "walk/read_ahead.h"

namespace brackenwold::app {

// The read-ahead policy the executable runs with. The program's own build
// reads ahead once openings are seen to be slow; a test build of the same
// program links another definition that reads ahead from the first folder,
// so that the tests can compare the two on the same trees.
walk::ReadAheadPolicy ExecutableReadAhead();

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_READ_AHEAD_CHOICE_H_
