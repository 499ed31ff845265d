#include "platform/interruption.h"

#include <windows.h>

#include <atomic>

namespace brackenwold::platform {
namespace {

// What the default handler ends a process with on Ctrl-C, Ctrl-Break and a
// closed console.
constexpr std::uint32_t kControlCExit = 0xC000013A;
// How long the handler of a closing console holds the system back, which
// ends the process once the handler returns, or some seconds after it was
// called: enough for the rename under way and the journal's last record.
constexpr DWORD kCloseGraceMilliseconds = 4000;

// The event caught first, plus one, so that zero stands for none.
std::atomic<DWORD> caught_event{0};

const char* EventName(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return "CTRL_C_EVENT";
    case CTRL_BREAK_EVENT:
      return "CTRL_BREAK_EVENT";
    case CTRL_CLOSE_EVENT:
      return "CTRL_CLOSE_EVENT";
  }
  return nullptr;
}

BOOL WINAPI KeepEvent(DWORD event) {
  if (EventName(event) == nullptr) return FALSE;
  DWORD none = 0;
  caught_event.compare_exchange_strong(none, event + 1);
  // The system ends the process as soon as a closing console's handler
  // returns; the walk ends it itself before this wait is over.
  if (event == CTRL_CLOSE_EVENT) ::Sleep(kCloseGraceMilliseconds);
  return TRUE;
}

class ProcessInterruptions final : public Interruptions {
 public:
  void Catch() override { ::SetConsoleCtrlHandler(KeepEvent, TRUE); }

  std::optional<Interruption> Caught() const override {
    const DWORD caught = caught_event.load();
    if (caught == 0) return std::nullopt;
    return Interruption{EventName(caught - 1), kControlCExit};
  }

  void EndAs(const Interruption& interruption) override {
    ::ExitProcess(interruption.exit_status);
  }
};

}  // namespace

std::unique_ptr<Interruptions> MakeProcessInterruptions() {
  return std::make_unique<ProcessInterruptions>();
}

}  // namespace brackenwold::platform
