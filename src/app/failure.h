#ifndef BRACKENWOLD_APP_FAILURE_H_
#define BRACKENWOLD_APP_FAILURE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace brackenwold::app {

// A failure that ends the run: its kind name, its message and the address of
// the code that raised it. Nothing below the run catches it.
struct Failure {
  std::string kind;
  std::string message;
  const void* address = nullptr;
};

// Throws a Failure that records the caller's address as the failing code.
[[noreturn]] void Raise(std::string_view kind, std::string message);

// The failure of running out of memory anywhere in the run, with the
// caller's address, where the shortage was caught, as the failing code.
Failure OutOfMemoryFailure();

// Memory held from the start and given back once the run has run out, so
// that the failure report, which takes a little, can still be made and
// written. While a reserve lives, an allocation that fails gives back every
// reserve held before it throws std::bad_alloc: the exception itself needs
// memory, and where the run-time could not set aside its own at start-up,
// only the reserve has it.
class MemoryReserve {
 public:
  MemoryReserve();
  ~MemoryReserve();
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

  void Release();
  // False where not even the reserve could be had.
  bool held() const { return block_ != nullptr; }

 private:
  [[noreturn]] static void ReleaseAllAndFail();

  void* block_;
  // The reserve that was the newest before this one.
  MemoryReserve* outer_;
};

// The message for a failed write to a standard stream.
std::string InOutErrorMessage(const platform::SystemError& error);

// The failure report, before its conversion to the console's code page:
// kind, module, the address as eight hexadecimal digits, and the message
// with a final period added where it has none.
std::string FormatFailureReport(const Failure& failure, std::string_view module,
                                std::uint32_t address);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_FAILURE_H_
