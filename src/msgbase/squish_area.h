// Opening and closing an existing Squish area, and the copies of its base
// header into the area's records and back.
#ifndef ARLIMAT_MSGBASE_SQUISH_AREA_H_
#define ARLIMAT_MSGBASE_SQUISH_AREA_H_

#include <cstdint>

#include "msgbase/api.h"

namespace msgbase {

// The Squish branch of AreaOpen: a new handle, or null with apiError set and
// nothing left allocated or open.
AreaHandle* OpenSquishArea(const char* name, uint16_t mode, uint16_t type);

// The one table of operations of the Squish type.
const AreaOps& SquishOps();

// Copies the loaded header's fields into the area's records. Always 1.
int HeaderToMemory(AreaHandle* ha, const uint8_t* buf);

// Builds the header from the area's records on a zeroed buffer, as every
// program that writes these bases does: fields not carried come back zero.
// Always 1.
int MemoryToHeader(const AreaHandle* ha, uint8_t* buf);

// Closes both base files. 0, or the errno of the data file's failed close;
// the index file's close is not looked at.
int CloseBaseFiles(AreaHandle* ha);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_SQUISH_AREA_H_
