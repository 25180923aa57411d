// What the tool says of the layer's codes: each code's short reason and the
// area lines and JSON states they give, from one table, so that the report,
// the dry run, the reset and the run word a failure alike.
#ifndef ARLIMAT_TOOL_REASONS_H_
#define ARLIMAT_TOOL_REASONS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "tool/json_lines.h"

namespace tool {

// The message of a run that the system refused descriptors or memory, in
// every mode.
inline constexpr std::string_view kNoResources = "Not enough system resources";

// The area lines a reset writes when it passes an area over.
inline constexpr std::string_view kNotOpenedLine =
    "      Not written: the message area could not be opened\n";
inline constexpr std::string_view kNotClosedLine =
    "      Not closed: the message area could not be closed; its limits may "
    "have been written\n";

// The dry run's line for an area that a reset could not open, which it
// passes over (--keep-going) or stops at.
inline constexpr std::string_view kWouldPassOverLine =
    "      Cannot be opened: a reset passes it over\n";
inline constexpr std::string_view kWouldStopLine =
    "      Cannot be opened: a reset stops here\n";

// The short reason for a layer error, where its cause gives none.
std::string LayerReason(uint16_t error);

// The line that tells why an update was not made, for the layer's error:
// its reason for the codes a reset meets at the base, else the code.
std::string NotWrittenLine(uint16_t error);

// "      Cannot be read: REASON\n", for a base held elsewhere (E_SHARE) or a
// header that could not be read (anything else).
std::string CannotBeReadLine(uint16_t error);

// The state of a dry run's area that the layer would not open with `error`:
// held elsewhere it cannot be read, otherwise it cannot be opened.
AreaState ProbeState(uint16_t error);

}  // namespace tool

#endif  // ARLIMAT_TOOL_REASONS_H_
