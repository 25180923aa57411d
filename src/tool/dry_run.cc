#include "tool/dry_run.h"

#include <cstdint>

#include "msgbase/api.h"
#include "msgbase/area_probe.h"
#include "msgbase/limits.h"
#include "tool/reset.h"

namespace tool {

void DryRunArea(const AreaEntry& entry, const StoredLimits& stored,
                Output& out) {
  const StoredLimits now = ConfiguredLimits(entry);
  out.Console(WasNowLines(stored, now));
  msgbase::AreaLimits held;
  if (msgbase::ProbeSquishArea(entry.path.c_str(), &held) != msgbase::E_NONE) {
    out.Console("      Cannot be opened: a reset stops here\n");
    return;
  }
  // The update compares with what the open loads, not with the direct read
  // above: it keeps only 16 bits of the skip count.
  bool differs = msgbase::LimitsDiffer(held, static_cast<uint32_t>(now.max),
                                       static_cast<uint32_t>(now.skip),
                                       static_cast<uint32_t>(now.days));
  out.Console(differs ? "      Would be written\n"
                      : "      Holds these limits already\n");
}

}  // namespace tool
