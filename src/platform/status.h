#ifndef BRACKENWOLD_PLATFORM_STATUS_H_
#define BRACKENWOLD_PLATFORM_STATUS_H_

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace brackenwold::platform {

// What the program needs to tell apart about a failed platform call. Each
// platform layer translates its own codes into these once, where it makes
// the call, so that nothing above it reads errno or GetLastError values.
enum class ErrorKind {
  kOther,
  // The entry does not exist (any more).
  kNotFound,
  // A part of the path does not exist. Kept apart from kNotFound because
  // the run-time's I/O conditions tell the two apart.
  kPathNotFound,
  // The entry exists but is not a directory, or cannot be examined as one:
  // everything the directory test calls a file.
  kNotDirectory,
  // The name is taken; a rename never replaces it.
  kExists,
  // A symbolic link that a run with full privileges does not follow: it
  // was planted by a user who owns neither the run nor what it leads to.
  kUntrustedLink,
  kAccessDenied,
  kTooManyOpenFiles,
  kDiskFull,
  // An automation object does not know the name of a member.
  kUnknownName,
  // An automation object raised an exception inside a call.
  kAutomationException,
};

// A failed platform call. `code` is the raw code (errno on Linux,
// GetLastError or an object services result code on Windows), kept for the
// messages that quote it; `reason` is the text that says what went wrong,
// empty where the system has none.
struct SystemError {
  ErrorKind kind = ErrorKind::kOther;
  int code = 0;
  std::string reason;
};

// The outcome of a platform call that returns nothing: success, or the
// error that kept it from succeeding.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(SystemError error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  const SystemError& error() const {
    assert(error_.has_value());
    return *error_;
  }

 private:
  std::optional<SystemError> error_;
};

// The outcome of a platform call that returns a value: the value, or the
// error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
  Result(SystemError error)
      : outcome_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return outcome_.index() == 0; }
  T& value() {
    assert(ok());
    return std::get<0>(outcome_);
  }
  const SystemError& error() const {
    assert(!ok());
    return std::get<1>(outcome_);
  }
  // The error as a Status, or success.
  Status status() const { return ok() ? Status() : Status(error()); }

 private:
  std::variant<T, SystemError> outcome_;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_STATUS_H_
