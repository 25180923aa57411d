#include "tool/reset.h"

#include <string>

#include "msgbase/api.h"
#include "msgbase/limits.h"
#include "tool/area_names.h"

namespace tool {

namespace {

// The wrapped digits with the sign applied last.
int32_t Signed(const ValueText& v) {
  return static_cast<int32_t>(v.negative ? 0u - v.digits : v.digits);
}

// The short reason for a layer error, where its cause gives none.
std::string LayerReason(uint16_t error) {
  switch (error) {
    case msgbase::E_SHARE:
      return "the base is in use by another program";
    case msgbase::E_BADBASE:
      return "the base header could not be read";
    case msgbase::E_WRITE:
      return "the base header could not be written";
    case msgbase::E_NOMEM:
      return "not enough system resources";
    case msgbase::E_NOTFOUND:
      return "the data or index file cannot be opened for writing";
    default:
      return "error " + std::to_string(error);
  }
}

}  // namespace

int32_t TextToLong(std::string_view text) { return Signed(ReadValue(text)); }

std::string NotWrittenLine(uint16_t error) {
  switch (error) {
    case msgbase::E_SHARE:
    case msgbase::E_BADBASE:
    case msgbase::E_WRITE:
      return "      Not written: " + LayerReason(error) + "\n";
    default:
      return "      Not written: error " + std::to_string(error) + "\n";
  }
}

std::string LayerCause(const AreaEntry& entry, uint16_t error) {
  std::string text = LayerCauseFile(entry);
  text.append(": ").append(LayerCauseReason(error));
  return text;
}

std::string LayerCauseReason(uint16_t error) {
  const msgbase::ApiErrorCause& cause = msgbase::apiErrorCause;
  return cause.reason.empty() ? LayerReason(error) : cause.reason;
}

Limits ConfiguredLimits(const AreaEntry& entry) {
  return {Signed(entry.skipText.value()), Signed(entry.maxText.value()),
          Signed(entry.daysText.value())};
}

void WasNowLines(const Limits& stored, const Limits& configured,
                 std::string* lines) {
  lines->clear();
  AppendLimitsLine(lines, "      Was: skipmsg = ", stored.skip, stored.max,
                   stored.days);
  AppendLimitsLine(lines, "      Now: skipmsg = ", configured.skip,
                   configured.max, configured.days);
}

namespace {

// One Not written line on both channels and its cause on standard error.
void ReportNotWritten(const AreaEntry& entry, uint16_t error, Output& out) {
  out.PrintAndLog(NotWrittenLine(error));
  out.Warn(LayerCause(entry, error));
  if (out.json())
    out.AreaOutcome(AreaState::kNotWritten, LayerCauseReason(error));
}

// A failure that stops the run at this area: the reason the area's object
// gives, then the fatal exit.
[[noreturn]] void StopAtArea(const AreaEntry& entry, uint16_t error,
                             Output& out, std::string_view message,
                             ExitCode code) {
  if (out.json())
    out.AreaOutcome(AreaState::kCannotBeOpened, LayerCauseReason(error));
  FatalExit(out, message, code, LayerCause(entry, error));
}

}  // namespace

ExitCode PassedOverCode(PassedOver passed) {
  return passed == PassedOver::kNotClosed ? ExitCode::kAreaClose
                                          : ExitCode::kAreaOpen;
}

PassedOver ResetArea(const AreaEntry& entry, const Limits& stored,
                     bool keep_going, Output& out, std::string* lines) {
  const Limits now = ConfiguredLimits(entry);
  WasNowLines(stored, now, lines);
  out.Log(*lines);
  // The log must never be behind the bases: after a crash it may name an
  // area whose update was not made, never miss one that was.
  out.FlushLog();
  msgbase::AreaHandle* ha =
      msgbase::AreaOpen(entry.path.c_str(), msgbase::AREA_MODE_EXISTING,
                        msgbase::AREA_TYPE_SQUISH);
  if (ha == nullptr) {
    const uint16_t error = msgbase::apiError;
    // A base held elsewhere is no reason to stop the other areas.
    if (error == msgbase::E_SHARE) {
      ReportNotWritten(entry, error, out);
      return PassedOver::kNone;
    }
    // Refused resources say nothing of this area, and would fail the next.
    if (error == msgbase::E_NOMEM || !keep_going)
      StopAtArea(entry, error, out,
                 error == msgbase::E_NOMEM ? "Not enough system resources"
                                           : "Error opening the message area",
                 ExitCode::kAreaOpen);
    out.PrintAndLog(
        "      Not written: the message area could not be opened\n");
    out.Warn(LayerCause(entry, error));
    if (out.json())
      out.AreaOutcome(AreaState::kNotWritten, LayerCauseReason(error));
    return PassedOver::kNotOpened;
  }
  // Whether the update writes at all: with no limit to change it neither
  // locks nor writes, and the area holds its limits already.
  const msgbase::SQDATA* held_now = ha->apidata;
  const bool differs = msgbase::LimitsDiffer(
      {held_now->dwLimitMsgs, held_now->wLimitSkip, held_now->wLimitDays},
      static_cast<uint32_t>(now.max), static_cast<uint32_t>(now.skip),
      static_cast<uint32_t>(now.days));
  // Negative values pass bit for bit: -1 is LIMIT_KEEP.
  msgbase::SetAreaLimits(ha, static_cast<uint32_t>(now.max),
                         static_cast<uint32_t>(now.skip),
                         static_cast<uint32_t>(now.days));
  // The open left apiError at E_NONE, so anything else is this update's.
  // The first failure is the one reported: the close may fail after it. Its
  // cause is taken now, before the close can change it, and told once the
  // close has: under --keep-going a failed close is the area's one line.
  const uint16_t update_error = msgbase::apiError;
  const std::string update_cause = update_error != msgbase::E_NONE
                                       ? LayerCause(entry, update_error)
                                       : std::string();
  const std::string update_reason = update_error != msgbase::E_NONE
                                        ? LayerCauseReason(update_error)
                                        : std::string();
  const bool closed = ha->pOps->AreaClose(ha) == 0;
  const uint16_t close_error = msgbase::apiError;
  if (!closed && keep_going) {
    out.PrintAndLog(
        "      Not closed: the message area could not be closed; its limits "
        "may have been written\n");
    out.Warn(LayerCause(entry, close_error));
    if (out.json())
      out.AreaOutcome(AreaState::kNotClosed, LayerCauseReason(close_error));
    return PassedOver::kNotClosed;
  }
  if (update_error == msgbase::E_NOTFOUND) {
    // The layer refused the data file as one that another user may have
    // linked there: missing, as a refused link is.
    out.Log("      Area missing\n");
    out.Warn(update_cause);
    if (out.json()) out.AreaOutcome(AreaState::kMissing, update_reason);
  } else if (update_error != msgbase::E_NONE) {
    out.PrintAndLog(NotWrittenLine(update_error));
    out.Warn(update_cause);
    if (out.json()) out.AreaOutcome(AreaState::kNotWritten, update_reason);
  }
  if (!closed)
    StopAtArea(entry, close_error, out, "Error closing the message area",
               ExitCode::kAreaClose);
  // A network file system tells of a failed write only at the close.
  if (update_error == msgbase::E_NONE && close_error != msgbase::E_NONE)
    ReportNotWritten(entry, close_error, out);
  else if (update_error == msgbase::E_NONE && out.json())
    out.AreaOutcome(differs ? AreaState::kWritten : AreaState::kHolds,
                    std::nullopt);
  return PassedOver::kNone;
}

}  // namespace tool
