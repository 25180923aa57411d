// Opening and closing an existing Squish area, and the copies of its base
// header into the area's records and back.
#ifndef ARLIMAT_MSGBASE_SQUISH_AREA_H_
#define ARLIMAT_MSGBASE_SQUISH_AREA_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/api.h"
#include "platform/os.h"

namespace msgbase {

// How an open takes the base files: for the update, or only to learn whether
// the update's open would take them, writing nothing.
enum class BaseAccess { kUpdate, kLookOnly };

// The base files as an open leaves them.
struct BaseFiles {
  platform::File data;
  platform::File index;
  // The data file's name as it was opened; valid until the next OpenBase.
  std::string_view data_path;
};

// Opens base `name` as an area's open does, in its order: the data file, the
// index file, then its header read whole into `buf` and checked. kUpdate
// opens both files for reading and writing; kLookOnly for reading only, with
// the system asked whether they could be written (E_NOTFOUND when not).
// E_NONE, or the first step's code with apiError and its cause set and
// nothing left open; success leaves apiError alone.
uint16_t OpenBase(std::string_view name, BaseAccess access, BaseFiles* files,
                  uint8_t* buf);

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
