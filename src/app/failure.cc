#include "app/failure.h"

#include <cstdio>

namespace brackenwold::app {

[[noreturn]] __attribute__((noinline)) void Raise(std::string_view kind,
                                                  std::string message) {
  throw Failure{std::string(kind), std::move(message),
                __builtin_return_address(0)};
}

std::string InOutErrorMessage(const platform::WriteFailure& failure) {
  if (failure.has_fixed_text) {
    switch (failure.code) {
      case 2:
        return "File not found";
      case 3:
        return "Invalid filename";
      case 4:
        return "Too many open files";
      case 5:
        return "File access denied";
      case 100:
        return "Read beyond end of file";
      case 101:
        return "Disk full";
      case 106:
        return "Invalid numeric input";
    }
  }
  return "I/O error " + std::to_string(failure.code);
}

std::string FormatFailureReport(const Failure& failure, std::string_view module,
                                std::uint32_t address) {
  char address_text[9];
  std::snprintf(address_text, sizeof(address_text), "%08X", address);
  std::string report = "Exception " + failure.kind + " in module ";
  report += module;
  report += " at ";
  report += address_text;
  report += ".\r\n" + failure.message;
  if (!failure.message.empty() && !failure.message.ends_with('.')) {
    report += '.';
  }
  report += "\r\n";
  return report;
}

}  // namespace brackenwold::app
