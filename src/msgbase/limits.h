#ifndef ARLIMAT_MSGBASE_LIMITS_H_
#define ARLIMAT_MSGBASE_LIMITS_H_

#include <cstdint>

#include "msgbase/api.h"

namespace msgbase {

// Leaves a limit as it is stored.
inline constexpr uint32_t LIMIT_KEEP = 0xFFFFFFFFu;

// Brings the area's limits to the given values under the base lock; writes
// nothing when none differs from the values in memory. No result: a failure
// shows only in apiError (E_BADHANDLE, E_SHARE, E_BADBASE, E_WRITE).
void SetAreaLimits(AreaHandle* ha, uint32_t dwNewMax, uint32_t dwNewSkip,
                   uint32_t dwNewDays);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_LIMITS_H_
