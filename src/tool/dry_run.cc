#include "tool/dry_run.h"

#include <cstdint>
#include <string>

#include "msgbase/api.h"
#include "msgbase/area_probe.h"
#include "msgbase/limits.h"
#include "tool/reasons.h"
#include "tool/reset.h"

namespace tool {

std::optional<RunEnd> DryRunArea(const AreaEntry& entry, const Limits& stored,
                                 bool keep_going, Output& out,
                                 std::string* lines) {
  const Limits now = ConfiguredLimits(entry);
  std::string& shown = *lines;
  WasNowLines(stored, now, &shown);
  msgbase::AreaLimits held;
  // The probe leaves the last error alone when it succeeds, so a cause left
  // by an earlier area must not be taken for this one's.
  msgbase::apiErrorCause = {};
  if (uint16_t error = msgbase::ProbeSquishArea(entry.path.c_str(), &held);
      error != msgbase::E_NONE) {
    if (out.json()) out.AreaOutcome(ProbeState(error), LayerCauseReason(error));
    if (error == msgbase::E_NOMEM)
      return FatalExit(out, kNoResources, ExitCode::kAreaOpen,
                       LayerCause(entry, error));
    out.Warn(LayerCause(entry, error));
    // A base held elsewhere does not stop a reset: it gets its line and the
    // run goes on, so it is no reason to say the reset stops here.
    if (error == msgbase::E_SHARE)
      out.Console(CannotBeReadLine(error));
    else
      out.Console(
          shown.append(keep_going ? kWouldPassOverLine : kWouldStopLine));
    return std::nullopt;
  }
  // The update compares with what the open loads, not with the direct read
  // above: it keeps only 16 bits of the skip count.
  bool differs = msgbase::LimitsDiffer(held, static_cast<uint32_t>(now.max),
                                       static_cast<uint32_t>(now.skip),
                                       static_cast<uint32_t>(now.days));
  if (out.json())
    out.AreaOutcome(differs ? AreaState::kWouldBeWritten : AreaState::kHolds,
                    std::nullopt);
  if (differs)
    out.Console(shown.append("      Would be written\n"));
  else
    out.Detail(shown.append("      Holds these limits already\n"));
  return std::nullopt;
}

}  // namespace tool
