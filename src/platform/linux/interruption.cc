#include "platform/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace brackenwold::platform {
namespace {

struct CaughtSignal {
  int number;
  const char* name;
};

// What a terminal's Ctrl-C, a closed terminal and a plain kill send.
constexpr CaughtSignal kCaughtSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// The number of the first signal caught, zero before any.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch a lock-free atomic");

void KeepSignal(int number) {
  int none = 0;
  caught_signal.compare_exchange_strong(none, number);
}

class ProcessInterruptions final : public Interruptions {
 public:
  void Catch() override {
    struct sigaction action {};
    action.sa_handler = KeepSignal;
    // A system call the signal lands in goes on: the walk reads the flag
    // between renames, not in the middle of one.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const CaughtSignal& caught : kCaughtSignals) {
      struct sigaction before {};
      ::sigaction(caught.number, nullptr, &before);
      // A signal the caller had ignored (nohup, a background job of a
      // shell without job control) stays ignored.
      if (before.sa_handler == SIG_IGN) continue;
      ::sigaction(caught.number, &action, nullptr);
    }
  }

  std::optional<Interruption> Caught() const override {
    const int number = caught_signal.load();
    for (const CaughtSignal& caught : kCaughtSignals) {
      if (caught.number == number) {
        return Interruption{caught.name, 128u + static_cast<unsigned>(number)};
      }
    }
    return std::nullopt;
  }

  void EndAs(const Interruption& interruption) override {
    int number = 0;
    for (const CaughtSignal& caught : kCaughtSignals) {
      if (interruption.name == caught.name) number = caught.number;
    }
    ::signal(number, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, number);
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    if (number != 0) ::raise(number);
    // Only a request the program never caught gets here.
    ::_exit(static_cast<int>(interruption.exit_status));
  }
};

}  // namespace

std::unique_ptr<Interruptions> MakeProcessInterruptions() {
  return std::make_unique<ProcessInterruptions>();
}

}  // namespace brackenwold::platform
