// Reads that meet another program's lock byte. Where byte-range locks are
// mandatory (Windows), an unlocked read across a byte that another process
// holds fails with a lock violation; on POSIX a record lock never blocks a
// read. Retrying such a read on the lock's own schedule makes the report
// pass and the area open behave the same on both.
#ifndef ARLIMAT_PLATFORM_LOCKED_READ_H_
#define ARLIMAT_PLATFORM_LOCKED_READ_H_

#include <cstdint>
#include <functional>

#include "platform/os.h"

namespace platform {

// How a file held by another program is waited for: the base lock and a read
// across another program's lock byte try as often and pause as long.
struct HeldFileSchedule {
  int attempts;
  int16_t pause_ms;  // 16 bits: the layer's pause takes no more
};
inline constexpr HeldFileSchedule kHeldFileSchedule{5, 1000};

// Calls `read` until it does not fail with `lock_err`, at most
// kHeldFileSchedule.attempts times, sleeping its pause through `os` between
// attempts. A stop signal ends the wait at once. Returns the last attempt's
// result.
IoResult RetryLockedRead(Os& os, int lock_err,
                         const std::function<IoResult()>& read);

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_LOCKED_READ_H_
