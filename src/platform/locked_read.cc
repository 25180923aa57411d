#include "platform/locked_read.h"

namespace platform {

IoResult RetryLockedRead(Os& os, int lock_err,
                         const std::function<IoResult()>& read) {
  IoResult r = read();
  for (int attempt = 1;
       attempt < kHeldFileSchedule.attempts && r.err == lock_err; ++attempt) {
    if (os.SleepMs(kHeldFileSchedule.pause_ms)) break;  // a stop
    r = read();
  }
  return r;
}

}  // namespace platform
