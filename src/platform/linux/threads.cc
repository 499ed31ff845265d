/*
 * Builds a mutex, a counting semaphore and a thread on the standard library, each keeping its
 * standard objects in a State held by pointer.
 */
#include "platform/threads.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace brackenwold::platform {

struct Mutex::State {
  std::mutex mutex;
};

Mutex::Mutex() : state_(std::make_unique<State>()) {}
Mutex::~Mutex() = default;
void Mutex::Lock() { state_->mutex.lock(); }
void Mutex::Unlock() { state_->mutex.unlock(); }

struct Semaphore::State {
  std::mutex mutex;
  std::condition_variable posted;
  unsigned long count = 0;
};

Semaphore::Semaphore(std::unique_ptr<State> state) : state_(std::move(state)) {}
Semaphore::~Semaphore() = default;

std::unique_ptr<Semaphore> Semaphore::Make() {
  return std::unique_ptr<Semaphore>(new Semaphore(std::make_unique<State>()));
}

void Semaphore::Post() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->count;
  }
  // Notified after the lock is released, so the woken waiter need not block on a mutex still held
  // here.
  state_->posted.notify_one();
}

void Semaphore::Wait() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The count remembers posts made before anyone waits: after two posts, two waits pass at once
  // and a third blocks. The predicate also absorbs spurious wakeups.
  state_->posted.wait(lock, [this] { return state_->count != 0; });
  --state_->count;
}

struct Thread::State {
  std::thread thread;
};

Thread::Thread(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Thread> Thread::Start(std::function<void()> body) {
  try {
    return std::unique_ptr<Thread>(new Thread(
        std::make_unique<State>(State{std::thread(std::move(body))})));
  } catch (const std::system_error&) {
    // The system could not start a thread; body never runs.
    return nullptr;
  }
}

// Blocks until body returns; destroying a joinable std::thread would call std::terminate.
Thread::~Thread() { state_->thread.join(); }

}  // namespace brackenwold::platform
