// A read-only look at a Squish area: what AreaOpen would meet there, for a
// run that must show what a reset would do without writing anything.
#ifndef ARLIMAT_MSGBASE_AREA_PROBE_H_
#define ARLIMAT_MSGBASE_AREA_PROBE_H_

#include <cstdint>

#include "msgbase/limits.h"

namespace msgbase {

// Whether AreaOpen(name, AREA_MODE_EXISTING, AREA_TYPE_SQUISH) would give an
// area: E_NONE with the limits it would load into `limits`, or the code it
// would fail with: E_NOTFOUND when the data or index file is missing, not a
// regular file or not open to this process for reading and writing (asked of
// the system, never by opening for writing; a file marked append-only or
// immutable counts as not writable); E_SHARE or E_NOMEM when its open is
// refused so; E_SHARE or E_BADBASE when the header cannot be read whole or
// CheckHeader refuses it. Sets apiError and its cause (the file and why) on
// failure; success leaves them alone. No file stays open.
uint16_t ProbeSquishArea(const char* name, AreaLimits* limits);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_AREA_PROBE_H_
