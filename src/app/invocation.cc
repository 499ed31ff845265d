#include "app/invocation.h"

#include <string_view>

#include "app/usage.h"

namespace brackenwold::app {
namespace {

using Mode = Invocation::Mode;

Invocation Asking(Mode mode, std::optional<Argument> operand = {}) {
  Invocation invocation;
  invocation.mode = mode;
  invocation.operand = std::move(operand);
  return invocation;
}

// The root that the arguments after an option or none at all name: none
// asks the mail server, one is the root, more are a mistake.
Invocation RootFrom(Mode mode, const std::vector<Argument>& arguments,
                    std::size_t first) {
  const std::size_t count = arguments.size() - first;
  if (count == 0) return Asking(mode);
  if (count == 1) return Asking(mode, arguments[first]);
  return Asking(Mode::kUsage);
}

// True where `argument` is `option` as it was typed.
bool Is(const Argument& argument, std::string_view option) {
  return argument.exact && argument.text == option;
}

}  // namespace

Invocation ReadInvocation(const std::vector<Argument>& arguments) {
  if (arguments.empty()) return Asking(Mode::kRepair);
  const Argument& first = arguments[0];
  if (Is(first, "--dry-run") || Is(first, "-n")) {
    return RootFrom(Mode::kDryRun, arguments, 1);
  }
  if (Is(first, "--journal")) {
    if (arguments.size() < 2) return Asking(Mode::kUsage);
    Invocation repair = RootFrom(Mode::kRepair, arguments, 2);
    if (repair.mode == Mode::kRepair) repair.journal = arguments[1];
    return repair;
  }
  if (Is(first, "--undo")) {
    if (arguments.size() == 2) return Asking(Mode::kUndo, arguments[1]);
    return Asking(Mode::kUsage);
  }
  if (arguments.size() == 1 && first.exact && IsHelpRequest(first.text)) {
    return Asking(Mode::kHelp);
  }
  if (arguments.size() == 1 && Is(first, "--version")) {
    return Asking(Mode::kVersion);
  }
  return RootFrom(Mode::kRepair, arguments, 0);
}

}  // namespace brackenwold::app
