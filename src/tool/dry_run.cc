#include "tool/dry_run.h"

#include <cstdint>

#include "msgbase/api.h"
#include "msgbase/area_probe.h"
#include "msgbase/limits.h"
#include "tool/reset.h"

namespace tool {

void DryRunArea(const AreaEntry& entry, const StoredLimits& stored,
                Output& out) {
  out.Console(LimitsLine("      Was: skipmsg = ", stored.skip, stored.max,
                         stored.days));
  int32_t skip = TextToLong(entry.skipText);
  int32_t max = TextToLong(entry.maxText);
  int32_t days = TextToLong(entry.daysText);
  out.Console(LimitsLine("      Now: skipmsg = ", skip, max, days));
  msgbase::AreaLimits held;
  if (msgbase::ProbeSquishArea(entry.path.c_str(), &held) != msgbase::E_NONE) {
    out.Console("      Cannot be opened: a reset stops here\n");
    return;
  }
  // The update compares with what the open loads, not with the direct read
  // above: it keeps only 16 bits of the skip count.
  bool differs = msgbase::LimitsDiffer(held, static_cast<uint32_t>(max),
                                       static_cast<uint32_t>(skip),
                                       static_cast<uint32_t>(days));
  out.Console(differs ? "      Would be written\n"
                      : "      Holds these limits already\n");
}

}  // namespace tool
