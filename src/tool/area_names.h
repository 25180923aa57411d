// How standard error names an area's files: as the sysop can paste them,
// the folders found in their spelling on disk and the rest as squish.cfg
// writes it, whatever spelling the lookup or the layer used.
#ifndef ARLIMAT_TOOL_AREA_NAMES_H_
#define ARLIMAT_TOOL_AREA_NAMES_H_

#include <string>
#include <string_view>

#include "tool/config_scan.h"

namespace tool {

inline constexpr std::string_view kDataFile = ".sqd";
inline constexpr std::string_view kIndexFile = ".sqi";

// The area's file with the extension `file` (kDataFile, kIndexFile; empty:
// the area's path itself) as every message names it (platform::ShownName).
// `found`: something is there by that name (the file opened, or the system
// refused it: platform::NameAnswered of the open's code); else the name is
// the folders found and the rest as written. Asks the system nothing.
std::string AreaFileName(const AreaEntry& entry, std::string_view file,
                         bool found);

// The file that the layer's last cause (msgbase::apiErrorCause) concerns, one
// of the area's two, named as AreaFileName does; the area's path where the
// cause names no file.
std::string LayerCauseFile(const AreaEntry& entry);

}  // namespace tool

#endif  // ARLIMAT_TOOL_AREA_NAMES_H_
