#include "tool/dry_run.h"

#include <cstdint>
#include <string>

#include "msgbase/api.h"
#include "msgbase/area_probe.h"
#include "msgbase/limits.h"
#include "tool/reset.h"

namespace tool {

void DryRunArea(const AreaEntry& entry, const Limits& stored, Output& out) {
  const Limits now = ConfiguredLimits(entry);
  std::string shown = WasNowLines(stored, now);
  msgbase::AreaLimits held;
  // The probe leaves the last error alone when it succeeds, so a cause left
  // by an earlier area must not be taken for this one's.
  msgbase::apiErrorCause = {};
  if (uint16_t error = msgbase::ProbeSquishArea(entry.path.c_str(), &held);
      error != msgbase::E_NONE) {
    out.Warn(LayerCause(entry, error));
    out.Console(shown + "      Cannot be opened: a reset stops here\n");
    return;
  }
  // The update compares with what the open loads, not with the direct read
  // above: it keeps only 16 bits of the skip count.
  bool differs = msgbase::LimitsDiffer(held, static_cast<uint32_t>(now.max),
                                       static_cast<uint32_t>(now.skip),
                                       static_cast<uint32_t>(now.days));
  if (differs)
    out.Console(shown + "      Would be written\n");
  else
    out.Detail(shown + "      Holds these limits already\n");
}

}  // namespace tool
