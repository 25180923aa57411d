#include "tool/report.h"

#include "msgbase/header.h"
#include "msgbase/limits.h"
#include "platform/names.h"
#include "platform/os.h"
#include "tool/area_names.h"
#include "tool/dry_run.h"
#include "tool/reasons.h"
#include "tool/reset.h"

namespace tool {

msgbase::HeaderImage ReadStoredLimits(std::string_view path,
                                      std::string* data_file, Limits* limits,
                                      uint32_t* messages) {
  data_file->assign(path).append(kDataFile);
  uint8_t buf[msgbase::kHeaderSize];
  msgbase::HeaderImage image = msgbase::ReadHeaderImage(*data_file, buf);
  if (image.outcome != msgbase::ImageOutcome::kRead) return image;
  const msgbase::BaseHeader h = msgbase::DecodeHeader(buf);
  limits->skip = static_cast<int32_t>(h.dwSkipCount);
  limits->max = static_cast<int32_t>(h.dwMsgLimit);
  limits->days = h.wAgeLimit;
  if (messages != nullptr) *messages = h.dwMsgCount;
  return image;
}

void FillAreaObject(const AreaEntry& entry, JsonArea* area) {
  // What a write gives the header: -1 keeps the stored value, and the
  // skip count and the age keep 16 bits.
  const Limits now = ConfiguredLimits(entry);
  auto given = [](int32_t v, uint32_t mask) -> std::optional<uint32_t> {
    const uint32_t bits = static_cast<uint32_t>(v);
    if (bits == msgbase::LIMIT_KEEP) return std::nullopt;
    return bits & mask;
  };
  area->tag = entry.writtenTag;
  area->path = entry.writtenPath;
  area->line = entry.line;
  area->configured = {given(now.max, UINT32_MAX), given(now.skip, UINT16_MAX),
                      given(now.days, UINT16_MAX)};
}

namespace {

// The reason standard error gives for a header image that was not read.
std::string ImageReason(const msgbase::HeaderImage& image,
                        std::string_view fallback) {
  return image.err != 0 ? platform::ErrorText(image.err)
                        : std::string(fallback);
}

// An area whose data file is absent or does not open: missing, as the design
// shows it in each mode.
void ShowMissing(const RunSettings& settings, Output& out) {
  // Neither a reset nor a quiet dry run writes to the console here, so a name line held back by
  // quiet stays hidden.
  if (settings.reportOnly)
    out.PrintAndLog("      Area missing\n");
  else if (settings.dryRun)
    out.Detail("      Area missing\n");
  else
    out.Log("      Area missing\n");
}

}  // namespace

AreaTreated ProcessArea(const AreaEntry& entry, const RunSettings& settings,
                        Output& out, AreaBuffers* buffers) {
  Limits stored;
  uint32_t messages = 0;
  const msgbase::HeaderImage image =
      ReadStoredLimits(entry.path, &buffers->data_file, &stored, &messages);
  // The mark sits in the listing the open went through: no call more.
  if (image.opened)
    if (uint64_t first = platform::MarkOpenedName(entry.line); first != 0)
      out.WarnAtPlace("the same base as line " + std::to_string(first));
  // The data file as standard error names it, built only where a line or
  // the area's object names it.
  auto data_file = [&entry, &image] {
    return AreaFileName(entry, kDataFile, platform::NameAnswered(image.err));
  };
  const bool json = out.json();
  if (json && image.outcome != msgbase::ImageOutcome::kAbsent)
    out.AreaFile(data_file());
  switch (image.outcome) {
    case msgbase::ImageOutcome::kRead:
      break;
    case msgbase::ImageOutcome::kNoResources: {
      const std::string reason = platform::ErrorText(
          image.err != 0 ? image.err : platform::kErrNoMemory);
      if (json) out.AreaOutcome(AreaState::kCannotBeOpened, reason);
      return {true, PassedOver::kNone,
              FatalExit(out, kNoResources, ExitCode::kAreaOpen,
                        data_file() + ": " + reason)};
    }
    case msgbase::ImageOutcome::kAbsent:
      if (json) out.AreaOutcome(AreaState::kMissing, std::nullopt);
      ShowMissing(settings, out);
      out.FlushLog();
      return {false, PassedOver::kNone, std::nullopt};
    case msgbase::ImageOutcome::kNotOpened: {
      const std::string reason = ImageReason(image, "cannot be opened");
      out.Warn(data_file(), reason);
      if (json) out.AreaOutcome(AreaState::kMissing, reason);
      ShowMissing(settings, out);
      out.FlushLog();
      return {true, PassedOver::kNone, std::nullopt};
    }
    case msgbase::ImageOutcome::kHeld:
    case msgbase::ImageOutcome::kUnreadable: {
      const std::string cause = ImageReason(image, LayerReason(image.error));
      out.Warn(data_file(), cause);
      if (json) out.AreaOutcome(AreaState::kCannotBeRead, cause);
      const std::string line = CannotBeReadLine(image.error);
      if (settings.dryRun)
        out.Console(line);
      else
        out.PrintAndLog(line);
      out.FlushLog();
      return {true, PassedOver::kNone, std::nullopt};
    }
  }
  if (json)
    out.AreaStored(
        {static_cast<uint32_t>(stored.max), static_cast<uint32_t>(stored.skip),
         static_cast<uint32_t>(stored.days)},
        messages);
  std::string& lines = buffers->lines;
  if (settings.reportOnly) {
    if (json) out.AreaOutcome(AreaState::kRead, std::nullopt);
    lines.clear();
    AppendLimitsLine(&lines, "      Skipmsg = ", stored.skip, stored.max,
                     stored.days);
    out.PrintAndLog(lines);
    out.FlushLog();
  } else if (settings.dryRun) {
    return {true, PassedOver::kNone,
            DryRunArea(entry, stored, settings.keepGoing, out, &lines)};
  } else {
    ResetDone done = ResetArea(entry, stored, settings.keepGoing, out, &lines);
    return {true, done.passedOver, done.end};
  }
  return {true, PassedOver::kNone, std::nullopt};
}

}  // namespace tool
