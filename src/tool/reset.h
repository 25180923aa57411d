// The default mode's work on one area: the limits logged, then written into
// the base header through the layer.
#ifndef ARLIMAT_TOOL_RESET_H_
#define ARLIMAT_TOOL_RESET_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tool/config_scan.h"
#include "tool/limits.h"
#include "tool/output.h"
#include "tool/reasons.h"

namespace tool {

// The wrapped digits of ReadValue with the sign applied last; no digits
// give 0.
int32_t TextToLong(std::string_view text);

// The limits squish.cfg gives the area, each its value text as TextToLong
// makes it ("0" when no flag set it), in the same record as the stored ones.
Limits ConfiguredLimits(const AreaEntry& entry);

// The area's "Was:" line (the stored limits) and "Now:" line (the configured
// ones), as a reset logs them and a dry run shows them, written over
// `*lines`.
void WasNowLines(const Limits& stored, const Limits& configured,
                 std::string* lines);

// "FILE: REASON" for standard error after the layer failed on the area with
// `error`: the file the layer's cause concerns, named by LayerCauseFile, and
// the cause's reason where it gave one, else a short reason for the code.
std::string LayerCause(const AreaEntry& entry, uint16_t error);
// The REASON of LayerCause alone.
std::string LayerCauseReason(uint16_t error);

// An area that --keep-going lets a reset pass over, where the run would
// otherwise end: its open failed (the run's code 3), or its close did (4).
enum class PassedOver {
  kNone,
  kNotOpened,  // "Not written: the message area could not be opened"
  kNotClosed,  // "Not closed: ...; its limits may have been written"
};

// The code the run ends with for an area passed over so.
ExitCode PassedOverCode(PassedOver passed);

// What a reset of one area leaves to the run.
struct ResetDone {
  PassedOver passedOver = PassedOver::kNone;
  std::optional<RunEnd> end;  // the run ended at this area
};

// Ends the run through FatalExit when the area cannot be opened (3) or
// closed (4), unless `keep_going`: then the area gets one line on both
// channels and its cause on standard error, and the outcome says so. A base
// held elsewhere at the open, or an update that fails at the write or at the
// close, gets one NotWrittenLine on both channels and its cause on standard
// error, and the run goes on. The system refusing resources ends the run in
// every case. The area's lines are built in `*lines`.
ResetDone ResetArea(const AreaEntry& entry, const Limits& stored,
                    bool keep_going, Output& out, std::string* lines);

}  // namespace tool

#endif  // ARLIMAT_TOOL_RESET_H_
