// The POSIX side of signals.h: sigaction for the stop signals, whose
// handler only records the first one caught (Os::StopRequest reads it), and
// cuts a nanosleep short; SIG_IGN for SIGPIPE and SIGXFSZ; /dev/null for a
// standard descriptor the process was started without.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/signals.h"

namespace platform {
namespace {

volatile sig_atomic_t g_stop_signal = 0;

void OnStopSignal(int signo) {
  if (g_stop_signal == 0) g_stop_signal = signo;
}

}  // namespace

void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one.
    int got = open("/dev/null", O_RDWR);
    if (got >= 0 && got != fd) close(got);
  }
}

void IgnoreBrokenOutput() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void CatchStopSignals() {
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(signo, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
      continue;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // Calls that can be restarted are, so a console write to a full pipe is
    // not lost; a sleep never is, so the pause between lock attempts ends.
    sa.sa_flags = SA_RESTART;
    sigaction(signo, &sa, nullptr);
  }
}

int StopSignal() { return g_stop_signal; }

}  // namespace platform
