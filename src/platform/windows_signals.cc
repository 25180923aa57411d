// The Windows side of signals.h: a console control handler stands for the
// stop signals, records the first event's signal number (Os::StopRequest
// reads it) and sets the stop event that ends every sleep, begun before it
// or after; NUL for a standard descriptor the process was started without.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>

#include "platform/signals.h"
#include "platform/win32.h"

namespace platform {
namespace {

// The console's events arrive on a thread of their own.
std::atomic<int> g_stop_signal{0};

// The numbers the C runtime gives these events' signals, so a stop ends the
// run with 128 + N as on POSIX.
constexpr int kInterrupt = 2;  // Ctrl-C, SIGINT
constexpr int kBreak = 21;     // Ctrl-Break, SIGBREAK
constexpr int kHangUp = 1;     // the console closed, as SIGHUP

BOOL WINAPI ConsoleHandler(DWORD event) { return OnConsoleEvent(event); }

}  // namespace

int OnConsoleEvent(unsigned long event) {
  int signo = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signo = kInterrupt;
      break;
    case CTRL_BREAK_EVENT:
      signo = kBreak;
      break;
    case CTRL_CLOSE_EVENT:
      signo = kHangUp;
      break;
    default:
      return FALSE;
  }
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, signo);
  SetEvent(StopEvent());
  // The process ends as soon as the handler of a console close returns, and
  // about five seconds later in any case: waiting here lets the run finish
  // its area, write its last lines and exit by itself.
  if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

void* StopEvent() {
  static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    int got = _open("NUL", _O_RDWR | _O_BINARY);
    if (got >= 0 && got != fd) {
      _dup2(got, fd);
      _close(got);
    }
  }
}

// No signal stands for a reader that went away: a write to a closed pipe
// only fails.
void IgnoreBrokenOutput() {}

void CatchStopSignals() {
  StopEvent();
  SetConsoleCtrlHandler(ConsoleHandler, TRUE);
}

int StopSignal() { return g_stop_signal.load(); }

// A stop sets the event, which stays set: a wait begun after it ends at
// once, as one it cuts short does.
bool SleepUnlessStopped(int64_t ms) {
  if (ms > 0) WaitForSingleObject(StopEvent(), static_cast<DWORD>(ms));
  return StopSignal() != 0;
}

void BlockStopSignals(bool) {}

extern const bool kThreadsMayEnd = false;

void RaiseDescriptorLimit() {}

}  // namespace platform
