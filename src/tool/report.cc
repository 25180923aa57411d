#include "tool/report.h"

#include "msgbase/header.h"
#include "platform/names.h"
#include "platform/os.h"
#include "tool/dry_run.h"
#include "tool/reset.h"

namespace tool {

std::optional<StoredLimits> ReadStoredLimits(const std::string& path) {
  platform::IoResult r =
      platform::OpenByName(path + ".sqd", platform::OpenMode::kReadOnly);
  if (!r.ok()) return std::nullopt;
  platform::File file(static_cast<int>(r.value));
  uint8_t buf[msgbase::kHeaderSize];
  // ReadAt zero-fills what it did not read, so a file shorter than a header
  // reports zeros for the fields past its end.
  platform::IoResult got =
      platform::CurrentOs().ReadAt(file.fd(), 0, buf, sizeof buf);
  if (got.err != 0) return std::nullopt;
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
  // The area's data and index files are found from one look at their folder.
  platform::LookupBatch one_look;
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
