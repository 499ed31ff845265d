#ifndef BRACKENWOLD_PLATFORM_THREADS_H_
#define BRACKENWOLD_PLATFORM_THREADS_H_

#include <functional>
#include <memory>

namespace brackenwold::platform {

// The few threading services the walk's read-ahead needs, on the system's
// own primitives: the Windows builds have no standard threads, and the
// oldest Windows they run on has no condition variables.

// A lock over data that several threads share.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock();
  void Unlock();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Holds a mutex for as long as it lives.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// A count of wake-ups: Post adds one, Wait takes one and waits while there
// is none, so that no wake-up is lost whichever comes first.
class Semaphore {
 public:
  // Null when the system has no room for another.
  static std::unique_ptr<Semaphore> Make();
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void Post();
  void Wait();

 private:
  struct State;
  explicit Semaphore(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Runs a function on a thread of its own; destroying it waits for the
// function to return.
class Thread {
 public:
  // Null when the system cannot start another thread.
  static std::unique_ptr<Thread> Start(std::function<void()> body);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

 private:
  struct State;
  explicit Thread(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_THREADS_H_
