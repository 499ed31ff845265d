#ifndef BRACKENWOLD_TESTS_POSIX_SCOPED_LOCALE_H_
#define BRACKENWOLD_TESTS_POSIX_SCOPED_LOCALE_H_

#include <clocale>
#include <string>

namespace brackenwold::testing_support {

// Switches the process locale for as long as it lives; active() is false
// where the locale is not installed, and nothing was switched.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name)
      : saved_(std::setlocale(LC_ALL, nullptr)),
        active_(std::setlocale(LC_ALL, name) != nullptr) {}
  ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_;
};

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_POSIX_SCOPED_LOCALE_H_
