#include "tool/report.h"

#include "msgbase/header.h"
#include "platform/names.h"
#include "platform/os.h"
#include "tool/dry_run.h"
#include "tool/reset.h"

namespace tool {

msgbase::HeaderImage ReadStoredLimits(std::string_view path,
                                      std::string* data_file, Limits* limits) {
  data_file->assign(path).append(kDataFileSuffix);
  uint8_t buf[msgbase::kHeaderSize];
  msgbase::HeaderImage image = msgbase::ReadHeaderImage(*data_file, buf);
  if (image.outcome != msgbase::ImageOutcome::kRead) return image;
  const msgbase::BaseHeader h = msgbase::DecodeHeader(buf);
  limits->skip = static_cast<int32_t>(h.dwSkipCount);
  limits->max = static_cast<int32_t>(h.dwMsgLimit);
  limits->days = h.wAgeLimit;
  return image;
}

std::string_view CannotBeReadReason(msgbase::ImageOutcome outcome) {
  return outcome == msgbase::ImageOutcome::kHeld
             ? "the base is in use by another program"
             : "the base header could not be read";
}

namespace {

void WarnImage(Output& out, std::string_view file,
               const msgbase::HeaderImage& image, std::string_view fallback) {
  out.Warn(file, image.err != 0 ? platform::ErrorText(image.err)
                                : std::string(fallback));
}

// An area whose data file is absent or does not open: missing, as the design
// shows it in each mode.
void ShowMissing(const RunSettings& settings, Output& out) {
  if (settings.reportOnly)
    out.PrintAndLog("      Area missing\n");
  else if (settings.dryRun)
    out.Detail("      Area missing\n");
  else
    out.Log("      Area missing\n");
}

}  // namespace

bool ProcessArea(const AreaEntry& entry, const RunSettings& settings,
                 Output& out, AreaBuffers* buffers) {
  Limits stored;
  const msgbase::HeaderImage image =
      ReadStoredLimits(entry.path, &buffers->data_file, &stored);
  // The mark sits in the listing the open went through: no call more.
  if (image.opened)
    if (uint64_t first = platform::MarkOpenedName(entry.line); first != 0)
      out.WarnAtPlace("the same base as line " + std::to_string(first));
  switch (image.outcome) {
    case msgbase::ImageOutcome::kRead:
      break;
    case msgbase::ImageOutcome::kNoResources:
      FatalExit(out, "Not enough system resources", ExitCode::kAreaOpen,
                buffers->data_file + ": " +
                    platform::ErrorText(
                        image.err != 0 ? image.err : platform::kErrNoMemory));
    case msgbase::ImageOutcome::kAbsent:
    case msgbase::ImageOutcome::kNotOpened:
      if (image.outcome == msgbase::ImageOutcome::kNotOpened)
        WarnImage(out, buffers->data_file, image, "cannot be opened");
      ShowMissing(settings, out);
      out.FlushLog();
      return image.outcome != msgbase::ImageOutcome::kAbsent;
    case msgbase::ImageOutcome::kHeld:
    case msgbase::ImageOutcome::kUnreadable: {
      const std::string_view reason = CannotBeReadReason(image.outcome);
      WarnImage(out, buffers->data_file, image, reason);
      std::string line = "      Cannot be read: ";
      line.append(reason).push_back('\n');
      if (settings.dryRun)
        out.Console(line);
      else
        out.PrintAndLog(line);
      out.FlushLog();
      return true;
    }
  }
  std::string& lines = buffers->lines;
  if (settings.reportOnly) {
    lines.clear();
    AppendLimitsLine(&lines, "      Skipmsg = ", stored.skip, stored.max,
                     stored.days);
    out.PrintAndLog(lines);
    out.FlushLog();
  } else if (settings.dryRun) {
    DryRunArea(entry, stored, out, &lines);
  } else {
    ResetArea(entry, stored, out, &lines);
  }
  return true;
}

}  // namespace tool
