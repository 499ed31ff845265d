#ifndef BRACKENWOLD_PLATFORM_INTERRUPTION_H_
#define BRACKENWOLD_PLATFORM_INTERRUPTION_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace brackenwold::platform {

// A request to stop that reached the program: Ctrl-C, a closed terminal or
// console, a polite kill.
struct Interruption {
  // The signal or console event by its system name ("SIGINT",
  // "CTRL_C_EVENT").
  std::string name;
  // The status a program that the request ended shows its caller: 128 and
  // the signal's number to a POSIX shell, STATUS_CONTROL_C_EXIT on Windows.
  std::uint32_t exit_status = 0;
};

// Turns the requests to stop into a flag the walk reads between two
// renames, so that the rename under way ends with its records and the run
// with a record of how it ended, instead of dying in the middle of either.
class Interruptions {
 public:
  virtual ~Interruptions() = default;

  // From now on a request no longer ends the program at once; it is kept
  // until Caught is asked. The handler only sets a flag, which is all a
  // signal handler may safely do.
  virtual void Catch() = 0;
  // The first request that came since Catch, if any. Safe on any thread.
  virtual std::optional<Interruption> Caught() const = 0;
  // Ends the program as `interruption` ends one that does not catch it:
  // on POSIX by the signal itself, on Windows with its exit status. Only
  // a fake returns.
  virtual void EndAs(const Interruption& interruption) = 0;
};

// The requests of the program's own process.
std::unique_ptr<Interruptions> MakeProcessInterruptions();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_INTERRUPTION_H_
