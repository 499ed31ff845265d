#include "platform/threads.h"

#include <windows.h>

#include <climits>
#include <utility>

namespace brackenwold::platform {

struct Mutex::State {
  CRITICAL_SECTION section;
};

Mutex::Mutex() : state_(std::make_unique<State>()) {
  ::InitializeCriticalSection(&state_->section);
}
Mutex::~Mutex() { ::DeleteCriticalSection(&state_->section); }
void Mutex::Lock() { ::EnterCriticalSection(&state_->section); }
void Mutex::Unlock() { ::LeaveCriticalSection(&state_->section); }

struct Semaphore::State {
  HANDLE semaphore;
};

Semaphore::Semaphore(std::unique_ptr<State> state) : state_(std::move(state)) {}
Semaphore::~Semaphore() { ::CloseHandle(state_->semaphore); }

std::unique_ptr<Semaphore> Semaphore::Make() {
  const HANDLE semaphore = ::CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
  if (semaphore == nullptr) return nullptr;
  return std::unique_ptr<Semaphore>(
      new Semaphore(std::make_unique<State>(State{semaphore})));
}

void Semaphore::Post() { ::ReleaseSemaphore(state_->semaphore, 1, nullptr); }
void Semaphore::Wait() { ::WaitForSingleObject(state_->semaphore, INFINITE); }

struct Thread::State {
  std::function<void()> body;
  HANDLE thread = nullptr;
};

namespace {

DWORD WINAPI RunBody(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return 0;
}

}  // namespace

Thread::Thread(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The C run-time library is the system's DLL, which sets up its per-thread
// data for any thread, so threads are started with the system's own service.
std::unique_ptr<Thread> Thread::Start(std::function<void()> body) {
  auto state = std::make_unique<State>(State{std::move(body)});
  // The body lives on the heap with the state, where the thread finds it
  // whatever happens to the Thread object's own address.
  state->thread = ::CreateThread(nullptr, 0, RunBody, &state->body, 0, nullptr);
  if (state->thread == nullptr) return nullptr;
  return std::unique_ptr<Thread>(new Thread(std::move(state)));
}

Thread::~Thread() {
  ::WaitForSingleObject(state_->thread, INFINITE);
  ::CloseHandle(state_->thread);
}

}  // namespace brackenwold::platform
