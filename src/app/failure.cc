#include "app/failure.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

namespace brackenwold::app {

// Must stay a real call. If it were inlined, __builtin_return_address(0) would give the return
// address of its caller, one frame too far out.
[[noreturn]] __attribute__((noinline)) void Raise(std::string_view kind,
                                                  std::string message) {
  throw Failure{std::string(kind), std::move(message),
                __builtin_return_address(0)};
}

__attribute__((noinline)) Failure OutOfMemoryFailure() {
  return Failure{"EOutOfMemory", "Out of memory", __builtin_return_address(0)};
}

namespace {

// Far more than the report and the flushing of the streams take.
constexpr std::size_t kReserveSize = 64 * 1024;

// The newest reserve alive, from which the older ones are chained.
MemoryReserve* newest_reserve = nullptr;

}  // namespace

// The block is allocated and freed by malloc, out of sight of the
// optimiser's removal of allocations that are never read.
MemoryReserve::MemoryReserve()
    : block_(std::malloc(kReserveSize)), outer_(newest_reserve) {
  newest_reserve = this;
  std::set_new_handler(&MemoryReserve::ReleaseAllAndFail);
}

MemoryReserve::~MemoryReserve() {
  Release();
  newest_reserve = outer_;
  if (newest_reserve == nullptr) std::set_new_handler(nullptr);
}

void MemoryReserve::Release() {
  std::free(block_);
  block_ = nullptr;
}

void MemoryReserve::ReleaseAllAndFail() {
  for (MemoryReserve* reserve = newest_reserve; reserve != nullptr;
       reserve = reserve->outer_) {
    reserve->Release();
  }
  throw std::bad_alloc();
}

namespace {

// The run-time's I/O conditions that a failed write on a standard stream
// can meet, by the numbers they are reported with; each has a wording of its
// own. Every other failed write is reported by its raw system code.
enum class IoCondition {
  kFileNotFound = 2,
  kInvalidFilename = 3,
  kTooManyOpenFiles = 4,
  kFileAccessDenied = 5,
  kDiskFull = 101,
};

// The I/O condition a failed write is reported as, if it is one of them.
std::optional<IoCondition> IoConditionOf(const platform::SystemError& error) {
  using platform::ErrorKind;
  switch (error.kind) {
    case ErrorKind::kNotFound:
      return IoCondition::kFileNotFound;
    case ErrorKind::kPathNotFound:
      return IoCondition::kInvalidFilename;
    case ErrorKind::kTooManyOpenFiles:
      return IoCondition::kTooManyOpenFiles;
    case ErrorKind::kAccessDenied:
      return IoCondition::kFileAccessDenied;
    case ErrorKind::kDiskFull:
      return IoCondition::kDiskFull;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string InOutErrorMessage(const platform::SystemError& error) {
  if (const std::optional<IoCondition> condition = IoConditionOf(error)) {
    switch (*condition) {
      case IoCondition::kFileNotFound:
        return "File not found";
      case IoCondition::kInvalidFilename:
        return "Invalid filename";
      case IoCondition::kTooManyOpenFiles:
        return "Too many open files";
      case IoCondition::kFileAccessDenied:
        return "File access denied";
      case IoCondition::kDiskFull:
        return "Disk full";
    }
  }
  return "I/O error " + std::to_string(error.code);
}

std::string FormatFailureReport(const Failure& failure, std::string_view module,
                                std::uint32_t address) {
  // Eight digits and the terminating NUL; a 32-bit value never needs more.
  char address_text[9];
  std::snprintf(address_text, sizeof(address_text), "%08X", address);
  std::string report = "Exception " + failure.kind + " in module ";
  report += module;
  report += " at ";
  report += address_text;
  report += ".\r\n" + failure.message;
  // "Disk full" gains a period, while an empty message stays an empty line.
  if (!failure.message.empty() && !failure.message.ends_with('.')) {
    report += '.';
  }
  report += "\r\n";
  return report;
}

}  // namespace brackenwold::app
