/*
 * Turns the argument list into an Invocation by testing the first argument against each option in
 * turn, and leaves the count of the remaining arguments to decide between a root, no root and the
 * usage text.
 */
#include "app/invocation.h"

#include "app/usage.h"

namespace brackenwold::app {
namespace {

using Mode = Invocation::Mode;

Invocation Asking(Mode mode, std::optional<std::string> operand = {}) {
  Invocation invocation;
  invocation.mode = mode;
  invocation.operand = std::move(operand);
  return invocation;
}

// The root that the arguments after an option or none at all name: none
// asks the mail server, one is the root, more are a mistake.
Invocation RootFrom(Mode mode, const std::vector<std::string>& arguments,
                    std::size_t first) {
  // `first` must not exceed the number of arguments, or this unsigned subtraction wraps. Callers
  // check the size before they pass 1 or 2.
  const std::size_t count = arguments.size() - first;
  if (count == 0) return Asking(mode);
  if (count == 1) return Asking(mode, arguments[first]);
  return Asking(Mode::kUsage);
}

}  // namespace

Invocation ReadInvocation(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Asking(Mode::kRepair);
  const std::string& first = arguments[0];
  if (first == "--dry-run" || first == "-n") {
    return RootFrom(Mode::kDryRun, arguments, 1);
  }
  if (first == "--journal") {
    if (arguments.size() < 2) return Asking(Mode::kUsage);
    Invocation repair = RootFrom(Mode::kRepair, arguments, 2);
    // RootFrom may have answered kUsage, as for "--journal j a b" with its two roots; the journal
    // is set just for a real repair.
    if (repair.mode == Mode::kRepair) repair.journal = arguments[1];
    return repair;
  }
  if (first == "--undo") {
    if (arguments.size() == 2) return Asking(Mode::kUndo, arguments[1]);
    return Asking(Mode::kUsage);
  }
  // With a further argument, help and version requests fall through to RootFrom, which counts two
  // or more and answers kUsage.
  if (arguments.size() == 1 && IsHelpRequest(first)) {
    return Asking(Mode::kHelp);
  }
  if (arguments.size() == 1 && first == "--version") {
    return Asking(Mode::kVersion);
  }
  return RootFrom(Mode::kRepair, arguments, 0);
}

}  // namespace brackenwold::app
