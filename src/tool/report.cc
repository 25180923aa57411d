#include "tool/report.h"

#include "msgbase/header.h"
#include "msgbase/header_io.h"
#include "tool/dry_run.h"
#include "tool/reset.h"

namespace tool {

std::optional<StoredLimits> ReadStoredLimits(const std::string& path) {
  uint8_t buf[msgbase::kHeaderSize];
  if (msgbase::ReadHeaderImage(path + ".sqd", buf).outcome !=
      msgbase::ImageOutcome::kRead)
    return std::nullopt;
  StoredLimits limits;
  limits.skip =
      static_cast<int32_t>(msgbase::GetLe32(buf + msgbase::kOffSkipCount));
  limits.max =
      static_cast<int32_t>(msgbase::GetLe32(buf + msgbase::kOffMsgLimit));
  limits.days = msgbase::GetLe16(buf + msgbase::kOffAgeLimit);
  return limits;
}

void ProcessArea(const AreaEntry& entry, const RunSettings& settings,
                 Output& out) {
  std::optional<StoredLimits> stored = ReadStoredLimits(entry.path);
  if (!stored) {
    if (settings.reportOnly || settings.dryRun)
      out.PrintAndLog("      Area missing\n");
    else
      out.Log("      Area missing\n");
    out.FlushLog();
    return;
  }
  if (settings.reportOnly) {
    out.PrintAndLog(LimitsLine("      Skipmsg = ", stored->skip, stored->max,
                               stored->days));
    out.FlushLog();
    return;
  }
  if (settings.dryRun) {
    DryRunArea(entry, *stored, out);
    return;
  }
  ResetArea(entry, *stored, out);
}

}  // namespace tool
