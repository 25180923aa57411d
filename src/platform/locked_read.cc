/*
 * Repeats a read while it fails with the lock error: at most 5 reads, with 4 pauses between them.
 */
#include "platform/locked_read.h"

namespace platform {

IoResult RetryLockedRead(Os& os, int lock_err,
                         const std::function<IoResult()>& read) {
  IoResult r = read();
  for (int attempt = 1; attempt < kHeldFileSchedule.attempts; ++attempt) {
    if (r.err != lock_err || os.StopRequest() != 0) break;
    os.SleepMs(kHeldFileSchedule.pause_ms);
    // A stop during the pause leaves the previous failure as the result.
    if (os.StopRequest() != 0) break;
    r = read();
  }
  return r;
}

}  // namespace platform
