/*
 * Holds an area's message, skip and age limits in memory and changes them on request.
 * SetAreaLimits compares the request with the held values first, so one that changes nothing takes
 * no lock.
 */
#include "msgbase/limits.h"

#include "msgbase/base_lock.h"
#include "msgbase/layer.h"

namespace msgbase {

AreaLimits HeldLimits(const BaseHeader& h) {
  // The cast keeps the low 16 bits: a stored skip count of 65537 is held as 1.
  return {h.dwMsgLimit, static_cast<uint16_t>(h.dwSkipCount), h.wAgeLimit};
}

bool LimitsDiffer(const AreaLimits& held, uint32_t dwNewMax, uint32_t dwNewSkip,
                  uint32_t dwNewDays) {
  bool max_differs = dwNewMax != LIMIT_KEEP && dwNewMax != held.dwLimitMsgs;
  bool skip_differs =
      dwNewSkip != LIMIT_KEEP && dwNewSkip != uint32_t{held.wLimitSkip};
  bool days_differs =
      dwNewDays != LIMIT_KEEP && dwNewDays != uint32_t{held.wLimitDays};
  return max_differs || skip_differs || days_differs;
}

void SetAreaLimits(AreaHandle* ha, uint32_t dwNewMax, uint32_t dwNewSkip,
                   uint32_t dwNewDays) {
  if (CheckAreaHandle(ha) != 0) return;
  SQDATA* sq = ha->apidata;
  AreaLimits held{sq->dwLimitMsgs, sq->wLimitSkip, sq->wLimitDays};
  if (!LimitsDiffer(held, dwNewMax, dwNewSkip, dwNewDays)) return;
  if (!EnterExclusive(ha)) return;
  // Set only once the lock is gained, so a failed EnterExclusive leaves the limits in memory as
  // they were.
  if (dwNewMax != LIMIT_KEEP) sq->dwLimitMsgs = dwNewMax;
  if (dwNewSkip != LIMIT_KEEP)
    sq->wLimitSkip = static_cast<uint16_t>(dwNewSkip);
  if (dwNewDays != LIMIT_KEEP)
    sq->wLimitDays = static_cast<uint16_t>(dwNewDays);
  LeaveExclusive(ha);
}

}  // namespace msgbase
