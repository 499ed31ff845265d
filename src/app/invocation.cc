#include "app/invocation.h"

#include "app/usage.h"

namespace brackenwold::app {
namespace {

using Mode = Invocation::Mode;

// The root that the arguments after an option or none at all name: none
// asks the mail server, one is the root, more are a mistake.
Invocation RootFrom(Mode mode, const std::vector<std::string>& arguments,
                    std::size_t first) {
  const std::size_t count = arguments.size() - first;
  if (count == 0) return {mode, std::nullopt};
  if (count == 1) return {mode, arguments[first]};
  return {Mode::kUsage, std::nullopt};
}

}  // namespace

Invocation ReadInvocation(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {Mode::kRepair, std::nullopt};
  const std::string& first = arguments[0];
  if (first == "--dry-run" || first == "-n") {
    return RootFrom(Mode::kDryRun, arguments, 1);
  }
  if (first == "--undo") {
    if (arguments.size() == 2) return {Mode::kUndo, arguments[1]};
    return {Mode::kUsage, std::nullopt};
  }
  if (arguments.size() == 1 && IsHelpRequest(first)) {
    return {Mode::kHelp, std::nullopt};
  }
  if (arguments.size() == 1 && first == "--version") {
    return {Mode::kVersion, std::nullopt};
  }
  return RootFrom(Mode::kRepair, arguments, 0);
}

}  // namespace brackenwold::app
