// The per-area step both modes share: the stored limits read straight from
// the data file, reported under -R or handed to the reset pass.
#ifndef ARLIMAT_TOOL_REPORT_H_
#define ARLIMAT_TOOL_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "tool/config_scan.h"
#include "tool/output.h"
#include "tool/stored_limits.h"

namespace tool {

// The limits in the first 256 bytes of path + ".sqd", or nullopt when that
// file cannot be opened or read. Bytes past the end of a short file count as
// zero. No file stays open.
std::optional<StoredLimits> ReadStoredLimits(const std::string& path);

void ProcessArea(const AreaEntry& entry, const RunSettings& settings,
                 Output& out);

}  // namespace tool

#endif  // ARLIMAT_TOOL_REPORT_H_
