#include "platform/locked_read.h"

namespace platform {

IoResult RetryLockedRead(Os& os, int lock_err,
                         const std::function<IoResult()>& read) {
  IoResult r = read();
  for (int attempt = 1; attempt < kLockedReadAttempts; ++attempt) {
    if (r.err != lock_err || os.StopRequest() != 0) break;
    os.SleepMs(kLockedReadPauseMs);
    if (os.StopRequest() != 0) break;
    r = read();
  }
  return r;
}

}  // namespace platform
