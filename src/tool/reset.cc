#include "tool/reset.h"

#include <string>

#include "msgbase/api.h"
#include "msgbase/limits.h"

namespace tool {

int32_t TextToLong(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13)))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

std::string NotWrittenLine(uint16_t error) {
  switch (error) {
    case msgbase::E_SHARE:
      return "      Not written: the base is in use by another program\n";
    case msgbase::E_BADBASE:
      return "      Not written: the base header could not be read\n";
    case msgbase::E_WRITE:
      return "      Not written: the base header could not be written\n";
    default:
      return "      Not written: error " + std::to_string(error) + "\n";
  }
}

StoredLimits ConfiguredLimits(const AreaEntry& entry) {
  return {TextToLong(entry.skipText), TextToLong(entry.maxText),
          TextToLong(entry.daysText)};
}

std::string WasNowLines(const StoredLimits& stored,
                        const StoredLimits& configured) {
  return LimitsLine("      Was: skipmsg = ", stored.skip, stored.max,
                    stored.days) +
         LimitsLine("      Now: skipmsg = ", configured.skip, configured.max,
                    configured.days);
}

void ResetArea(const AreaEntry& entry, const StoredLimits& stored,
               Output& out) {
  const StoredLimits now = ConfiguredLimits(entry);
  out.Log(WasNowLines(stored, now));
  // The log must never be behind the bases: after a crash it may name an
  // area whose update was not made, never miss one that was.
  out.FlushLog();
  msgbase::AreaHandle* ha =
      msgbase::AreaOpen(entry.path.c_str(), msgbase::AREA_MODE_EXISTING,
                        msgbase::AREA_TYPE_SQUISH);
  if (ha == nullptr)
    FatalExit(out, "Error opening the message area", ExitCode::kAreaOpen);
  // Negative values pass bit for bit: -1 is LIMIT_KEEP.
  msgbase::SetAreaLimits(ha, static_cast<uint32_t>(now.max),
                         static_cast<uint32_t>(now.skip),
                         static_cast<uint32_t>(now.days));
  // The open left apiError at E_NONE, so anything else is this update's.
  if (msgbase::apiError != msgbase::E_NONE)
    out.PrintAndLog(NotWrittenLine(msgbase::apiError));
  if (ha->pOps->AreaClose(ha) != 0)
    FatalExit(out, "Error closing the message area", ExitCode::kAreaClose);
}

}  // namespace tool
