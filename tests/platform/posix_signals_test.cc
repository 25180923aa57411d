// The stop signals against the real system. Each case runs in a forked
// child, so that the handlers it installs and the signals it raises never
// reach the test process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/os.h"
#include "platform/signals.h"
#include "support/skips.h"

namespace platform {
namespace {

// The exit status of `body` run in a child: 0 when every check held, the
// number of the failed check otherwise, or -1 when the child did not exit.
int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Valgrind delivers signals to the program it runs on a schedule of its own,
// not before raise() returns.
bool UnderValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

TEST(PosixSignals, CaughtStopSignalReachesTheSeamFirstOneKept) {
  if (UnderValgrind())
    SKIP_REFUSED_HERE() << "signals arrive late under valgrind";
  EXPECT_EQ(InChild([] {
              CatchStopSignals();
              if (SystemOs().StopRequest() != 0) return 1;
              raise(SIGTERM);
              if (SystemOs().StopRequest() != SIGTERM) return 2;
              raise(SIGINT);
              if (SystemOs().StopRequest() != SIGTERM) return 3;
              raise(SIGHUP);
              return SystemOs().StopRequest() == SIGTERM ? 0 : 4;
            }),
            0);
}

// nohup leaves SIGHUP ignored: it stays so, and asks for no stop.
TEST(PosixSignals, SignalIgnoredAtStartStaysIgnored) {
  if (UnderValgrind())
    SKIP_REFUSED_HERE() << "signals arrive late under valgrind";
  EXPECT_EQ(InChild([] {
              signal(SIGHUP, SIG_IGN);
              CatchStopSignals();
              raise(SIGHUP);
              if (SystemOs().StopRequest() != 0) return 1;
              raise(SIGINT);
              return SystemOs().StopRequest() == SIGINT ? 0 : 2;
            }),
            0);
}

// A sleep ends at once, saying so, when the stop came before it (between a
// caller's last look and the sleep) or while it waits: the second is a
// signal the parent sends once the child says it is about to sleep.
TEST(PosixSignals, StopBeforeOrDuringASleepEndsItAtOnce) {
  if (UnderValgrind())
    SKIP_REFUSED_HERE() << "signals arrive late under valgrind";
  EXPECT_EQ(InChild([] {
              alarm(100);  // a sleep that waits in full ends the child
              CatchStopSignals();
              if (SystemOs().SleepMs(1)) return 1;
              raise(SIGTERM);
              return SystemOs().SleepMs(600000) ? 0 : 2;
            }),
            0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    alarm(100);
    CatchStopSignals();
    if (write(ready[1], "r", 1) != 1) _exit(3);
    _exit(SystemOs().SleepMs(600000) && SystemOs().StopRequest() == SIGINT ? 0
                                                                           : 4);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace platform
