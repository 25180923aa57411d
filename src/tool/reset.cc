#include "tool/reset.h"

#include <string>

#include "msgbase/api.h"
#include "msgbase/limits.h"
#include "tool/area_names.h"
#include "tool/reasons.h"

namespace tool {

namespace {

// The wrapped digits with the sign applied last.
int32_t Signed(const ValueText& v) {
  return static_cast<int32_t>(v.negative ? 0u - v.digits : v.digits);
}

}  // namespace

int32_t TextToLong(std::string_view text) { return Signed(ReadValue(text)); }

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
RunEnd StopAtArea(const AreaEntry& entry, uint16_t error, Output& out,
                  std::string_view message, ExitCode code) {
  if (out.json())
    out.AreaOutcome(AreaState::kCannotBeOpened, LayerCauseReason(error));
  return FatalExit(out, message, code, LayerCause(entry, error));
}

// The code that the layer call `call` fails with, its own, or E_NONE: a
// call that succeeds leaves apiError as it was (an earlier call's failure),
// so it is cleared for the call and, when the call sets none, given back.
template <typename Call>
uint16_t ErrorOf(Call call) {
  const uint16_t before = msgbase::apiError;
  msgbase::apiError = msgbase::E_NONE;
  call();
  const uint16_t error = msgbase::apiError;
  if (error == msgbase::E_NONE) msgbase::apiError = before;
  return error;
}

}  // namespace

ExitCode PassedOverCode(PassedOver passed) {
  return passed == PassedOver::kNotClosed ? ExitCode::kAreaClose
                                          : ExitCode::kAreaOpen;
}

ResetDone ResetArea(const AreaEntry& entry, const Limits& stored,
                    bool keep_going, Output& out, std::string* lines) {
  const Limits now = ConfiguredLimits(entry);
  WasNowLines(stored, now, lines);
  out.Log(*lines);
  // The log must never be behind the bases: after a crash it may name an
  // area whose update was not made, never miss one that was.
  out.FlushLog();
  // Each layer call's code is read once, right after it, into a local that
  // the decisions below take it from.
  msgbase::AreaHandle* ha =
      msgbase::AreaOpen(entry.path.c_str(), msgbase::AREA_MODE_EXISTING,
                        msgbase::AREA_TYPE_SQUISH);
  if (ha == nullptr) {
    const uint16_t open_error = msgbase::apiError;
    // A base held elsewhere is no reason to stop the other areas.
    if (open_error == msgbase::E_SHARE) {
      ReportNotWritten(entry, open_error, out);
      return {};
    }
    // Refused resources say nothing of this area, and would fail the next.
    if (open_error == msgbase::E_NOMEM)
      return {PassedOver::kNone, StopAtArea(entry, open_error, out,
                                            kNoResources, ExitCode::kAreaOpen)};
    if (!keep_going)
      return {PassedOver::kNone, StopAtArea(entry, open_error, out,
                                            "Error opening the message area",
                                            ExitCode::kAreaOpen)};
    out.PrintAndLog(kNotOpenedLine);
    out.Warn(LayerCause(entry, open_error));
    if (out.json())
      out.AreaOutcome(AreaState::kNotWritten, LayerCauseReason(open_error));
    return {PassedOver::kNotOpened, std::nullopt};
  }
  // Whether the update writes at all: with no limit to change it neither
  // locks nor writes, and the area holds its limits already.
  const msgbase::SQDATA* held_now = ha->apidata;
  const bool differs = msgbase::LimitsDiffer(
      {held_now->dwLimitMsgs, held_now->wLimitSkip, held_now->wLimitDays},
      static_cast<uint32_t>(now.max), static_cast<uint32_t>(now.skip),
      static_cast<uint32_t>(now.days));
  // Negative values pass bit for bit: -1 is LIMIT_KEEP. The open left
  // apiError at E_NONE, so anything else is this update's.
  msgbase::SetAreaLimits(ha, static_cast<uint32_t>(now.max),
                         static_cast<uint32_t>(now.skip),
                         static_cast<uint32_t>(now.days));
  const uint16_t update_error = msgbase::apiError;
  // The first failure is the one reported: the close may fail after it. Its
  // cause is taken now, before the close can change it, and told once the
  // close has: under --keep-going a failed close is the area's one line.
  const std::string update_cause = update_error != msgbase::E_NONE
                                       ? LayerCause(entry, update_error)
                                       : std::string();
  const std::string update_reason = update_error != msgbase::E_NONE
                                        ? LayerCauseReason(update_error)
                                        : std::string();
  // A close that succeeds may still say that a write failed: a network file
  // system tells of it only at the close.
  bool closed = false;
  const uint16_t close_error =
      ErrorOf([&] { closed = ha->pOps->AreaClose(ha) == 0; });
  if (!closed && keep_going) {
    out.PrintAndLog(kNotClosedLine);
    out.Warn(LayerCause(entry, close_error));
    if (out.json())
      out.AreaOutcome(AreaState::kNotClosed, LayerCauseReason(close_error));
    return {PassedOver::kNotClosed, std::nullopt};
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
    return {PassedOver::kNone,
            StopAtArea(entry, close_error, out,
                       "Error closing the message area", ExitCode::kAreaClose)};
  if (update_error == msgbase::E_NONE && close_error != msgbase::E_NONE)
    ReportNotWritten(entry, close_error, out);
  else if (update_error == msgbase::E_NONE && out.json())
    out.AreaOutcome(differs ? AreaState::kWritten : AreaState::kHolds,
                    std::nullopt);
  return {};
}

}  // namespace tool
