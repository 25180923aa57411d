// The POSIX side of signals.h: sigaction for the stop signals, whose
// handler only records the first one caught (Os::StopRequest reads it); a
// sleep that pselect ends when one arrives; SIG_IGN for SIGPIPE and SIGXFSZ;
// /dev/null for a standard descriptor the process was started without.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>

#include "platform/signals.h"

namespace platform {
namespace {

volatile sig_atomic_t g_stop_signal = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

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
  for (int signo : kStopSignals) {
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

// A stop that arrives between a look at the flag and the start of a sleep
// would not end that sleep: the stop signals stay blocked from the look
// until pselect, which unblocks them and waits in one step. Another signal
// that interrupts the wait only makes it go on for what is left.
bool SleepUnlessStopped(int64_t ms) {
  if (ms <= 0 || g_stop_signal != 0) return g_stop_signal != 0;
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  for (int signo : kStopSignals) sigaddset(&stops, signo);
  sigprocmask(SIG_BLOCK, &stops, &before);
  const int64_t end = MonotonicNs() + ms * 1000000;
  for (int64_t left = ms * 1000000; g_stop_signal == 0 && left > 0;
       left = end - MonotonicNs()) {
    const timespec ts{static_cast<time_t>(left / 1000000000),
                      static_cast<long>(left % 1000000000)};
    pselect(0, nullptr, nullptr, nullptr, &ts, &before);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return g_stop_signal != 0;
}

void BlockStopSignals(bool block) {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kStopSignals) sigaddset(&set, signo);
  pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

extern const bool kThreadsMayEnd = true;

void RaiseDescriptorLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  if (lim.rlim_cur < lim.rlim_max) {
    const rlim_t before = lim.rlim_cur;
    lim.rlim_cur = lim.rlim_max;
    // Some systems refuse an infinite soft limit for descriptors; the one
    // asked for before stays then.
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) lim.rlim_cur = before;
  }
  // The table of descriptors grows by doubling, and once threads share it,
  // Linux waits for a grace period of its own at each growth, some
  // milliseconds: grown here, before any thread, for the kept folders of a
  // large hub, by one descriptor at the top that is closed again (the
  // lowest free number there, so none held is touched).
  constexpr rlim_t kRoom = 4096;
  const rlim_t top = std::min(lim.rlim_cur, kRoom);
  if (top <= 3) return;
  const int fd =
      fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(top - 1));
  if (fd >= 0) close(fd);
}

}  // namespace platform
