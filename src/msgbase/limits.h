#ifndef ARLIMAT_MSGBASE_LIMITS_H_
#define ARLIMAT_MSGBASE_LIMITS_H_

#include <cstdint>

#include "msgbase/api.h"
#include "msgbase/header.h"

namespace msgbase {

// Leaves a limit as it is stored.
inline constexpr uint32_t LIMIT_KEEP = 0xFFFFFFFFu;

// The three limits as an open area holds them in memory.
struct AreaLimits {
  uint32_t dwLimitMsgs = 0;
  uint16_t wLimitSkip = 0;
  uint16_t wLimitDays = 0;
};

// The limits an open loads from the header: the skip count is held in 16
// bits.
AreaLimits HeldLimits(const BaseHeader& h);

// The update's rule: true when a new value that is not LIMIT_KEEP differs
// from the held one. The skip count and the days are held in 16 bits, so a
// new 65536 differs from every held value.
bool LimitsDiffer(const AreaLimits& held, uint32_t dwNewMax, uint32_t dwNewSkip,
                  uint32_t dwNewDays);

// Brings the area's limits to the given values under the base lock; writes
// nothing when none differs from the values in memory. No result: a failure
// shows only in apiError (E_BADHANDLE, E_SHARE, E_BADBASE, E_WRITE).
void SetAreaLimits(AreaHandle* ha, uint32_t dwNewMax, uint32_t dwNewSkip,
                   uint32_t dwNewDays);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_LIMITS_H_
