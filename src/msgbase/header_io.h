#ifndef ARLIMAT_MSGBASE_HEADER_IO_H_
#define ARLIMAT_MSGBASE_HEADER_IO_H_

#include <cstdint>
#include <string>

#include "msgbase/api.h"

namespace msgbase {

// The layer error for a failed read of a base header: E_SHARE when the base
// is taken to be held elsewhere, E_BADBASE otherwise (0 counts as damage: a
// short read that reported nothing).
uint16_t ReadErrorCode(int err);

// Reads the first 256 bytes of the area's data file into buf. 1 on success;
// 0 with E_SHARE or E_BADBASE when fewer than 256 bytes come back.
int LoadHeader(AreaHandle* ha, uint8_t* buf);

// Writes the 256 bytes of buf at offset 0. 1 on success; 0 with E_WRITE.
int StoreHeader(AreaHandle* ha, const uint8_t* buf);

// How a read of a header outside any area went.
enum class ImageOutcome {
  kRead,         // buf holds the header (bytes past a short file's end zero)
  kAbsent,       // no such file: the area is missing
  kNotOpened,    // there, but it does not open (refused): missing, with a cause
  kHeld,         // held by another program, at the open or the read
  kUnreadable,   // opened, but its read failed otherwise
  kNoResources,  // the system refused descriptors or memory
};

struct HeaderImage {
  ImageOutcome outcome = ImageOutcome::kAbsent;
  int err = 0;       // the system's errno behind the outcome, 0 when none
  std::string file;  // the name as looked up
};

// Reads the first 256 bytes of the file `name` (looked up per DOS rules)
// read-only, outside any area and without a lock. apiError is not touched.
HeaderImage ReadHeaderImage(const std::string& name, uint8_t* buf);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_HEADER_IO_H_
