// GoogleTest reads this header, where it exists, before its own threading
// helpers. Its Notification is built on std::mutex and
// std::condition_variable, which the Win32 thread model's run-time does not
// have; this one waits on a Win32 event instead.

#ifndef BRACKENWOLD_TESTS_WIN32_GOOGLETEST_PORT_GTEST_INTERNAL_CUSTOM_GTEST_PORT_H_
#define BRACKENWOLD_TESTS_WIN32_GOOGLETEST_PORT_GTEST_INTERNAL_CUSTOM_GTEST_PORT_H_

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

// Lets threads that GoogleTest starts wait until their creator lets them go.
class Notification {
 public:
  Notification();
  ~Notification();
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify();
  void WaitForNotification();

 private:
  void* event_;  // A manual-reset event, unset until notified.
};

}  // namespace testing::internal

#endif  // BRACKENWOLD_TESTS_WIN32_GOOGLETEST_PORT_GTEST_INTERNAL_CUSTOM_GTEST_PORT_H_
