// The per-area step every mode shares: the stored limits read straight from
// the data file, reported under -R or handed to the dry run or the reset.
#ifndef ARLIMAT_TOOL_REPORT_H_
#define ARLIMAT_TOOL_REPORT_H_

#include <optional>
#include <string>
#include <string_view>

#include "msgbase/header_io.h"
#include "tool/config_scan.h"
#include "tool/limits.h"
#include "tool/output.h"
#include "tool/reset.h"

namespace tool {

// The texts one area's step builds, kept from area to area for a whole run:
// each grows to the longest it held, and no area allocates them anew.
struct AreaBuffers {
  std::string data_file;  // the area's path and ".sqd"
  std::string lines;      // the lines shown or logged for the area
};

// Reads the first 256 bytes of path + ".sqd", that name built in
// `*data_file`; with outcome kRead, `*limits` holds the limits found there
// and `*messages` (when not null) the message count (bytes past the end of
// a short file count as zero). No file stays open.
msgbase::HeaderImage ReadStoredLimits(std::string_view path,
                                      std::string* data_file, Limits* limits,
                                      uint32_t* messages = nullptr);

// What the area's JSON object says from the start: where squish.cfg
// defines it and the limits it gives.
void FillAreaObject(const AreaEntry& entry, JsonArea* area);

// What the run keeps of one area it treated.
struct AreaTreated {
  bool found = false;  // its data file is there, read or not
  PassedOver passedOver = PassedOver::kNone;  // by a --keep-going reset
  std::optional<RunEnd> end;                  // the run ended at this area
};

// Treats one accepted area in the run's mode. A data file that an earlier
// area's lookup found too, by the same entry of its folder or a hard link
// there, is said on standard error at the area's place
// (Output::SetStopPlace). Ends the run through FatalExit (`end`) when the
// system refuses resources, or when the reset cannot open or close the area
// and the run does not keep going. Its texts are built in `buffers`.
AreaTreated ProcessArea(const AreaEntry& entry, const RunSettings& settings,
                        Output& out, AreaBuffers* buffers);

}  // namespace tool

#endif  // ARLIMAT_TOOL_REPORT_H_
