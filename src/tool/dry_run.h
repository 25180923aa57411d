// A reset's work on one area up to the decision to write, shown on the
// console; nothing is written and no base is opened for writing.
#ifndef ARLIMAT_TOOL_DRY_RUN_H_
#define ARLIMAT_TOOL_DRY_RUN_H_

#include <optional>
#include <string>

#include "tool/config_scan.h"
#include "tool/limits.h"
#include "tool/output.h"

namespace tool {

// Shows the area's Was: and Now: lines and what a reset would do with it:
// write it, leave it as it is, or stop the run because the layer would not
// open it (pass it over, with `keep_going`). Ends the run only when the
// system refuses resources. The lines are built in `*lines`.
std::optional<RunEnd> DryRunArea(const AreaEntry& entry, const Limits& stored,
                                 bool keep_going, Output& out,
                                 std::string* lines);

}  // namespace tool

#endif  // ARLIMAT_TOOL_DRY_RUN_H_
