#ifndef BRACKENWOLD_APP_READ_AHEAD_CHOICE_H_
#define BRACKENWOLD_APP_READ_AHEAD_CHOICE_H_

#include <functional>
#include <string_view>

#include "walk/read_ahead.h"

namespace brackenwold::app {

// Decides, when a walk starts, how it reads folders ahead, given the path
// its root is opened at. Tests put their own in its place.
using ReadAheadChoice =
    std::function<walk::ReadAheadPolicy(std::string_view root_location)>;

// The program's choice: a store the system reaches over a network is read
// ahead from the first folder on, since every opening there is a round
// trip; any other while its folders are seen to take longer to open and
// list than handing them to a worker costs: read from the disk on a cold
// cache, or holding many entries. How many folders and threads is bounded
// again by the descriptors the walk has room for.
walk::ReadAheadPolicy ChooseReadAhead(std::string_view root_location);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_READ_AHEAD_CHOICE_H_
