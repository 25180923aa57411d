#include "msgbase/limits.h"

#include "msgbase/base_lock.h"
#include "msgbase/layer.h"

namespace msgbase {

void SetAreaLimits(AreaHandle* ha, uint32_t dwNewMax, uint32_t dwNewSkip,
                   uint32_t dwNewDays) {
  if (CheckAreaHandle(ha) != 0) return;
  SQDATA* sq = ha->apidata;
  bool max_differs = dwNewMax != LIMIT_KEEP && dwNewMax != sq->dwLimitMsgs;
  bool skip_differs =
      dwNewSkip != LIMIT_KEEP && dwNewSkip != uint32_t{sq->wLimitSkip};
  bool days_differs =
      dwNewDays != LIMIT_KEEP && dwNewDays != uint32_t{sq->wLimitDays};
  if (!max_differs && !skip_differs && !days_differs) return;
  if (!EnterExclusive(ha)) return;
  if (dwNewMax != LIMIT_KEEP) sq->dwLimitMsgs = dwNewMax;
  if (dwNewSkip != LIMIT_KEEP)
    sq->wLimitSkip = static_cast<uint16_t>(dwNewSkip);
  if (dwNewDays != LIMIT_KEEP)
    sq->wLimitDays = static_cast<uint16_t>(dwNewDays);
  LeaveExclusive(ha);
}

}  // namespace msgbase
