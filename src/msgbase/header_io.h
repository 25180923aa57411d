#ifndef ARLIMAT_MSGBASE_HEADER_IO_H_
#define ARLIMAT_MSGBASE_HEADER_IO_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/api.h"
#include "msgbase/layer_errors.h"

namespace msgbase {

// Reads the first 256 bytes of the data file open as `fd` (opened by `path`)
// into buf. 1 on success; 0 with apiError (E_SHARE, E_BADBASE, E_NOMEM) and
// its cause when fewer than 256 bytes come back.
int LoadHeaderFrom(int fd, std::string_view path, uint8_t* buf);

// LoadHeaderFrom on the area's data file.
int LoadHeader(AreaHandle* ha, uint8_t* buf);

// Writes the 256 bytes of buf at offset 0. 1 on success, and the area then
// counts as written in this open; 0 with E_WRITE and its cause, which for a
// header written in part says how many of its bytes went out.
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

// The caller keeps the name it asked for: the messages name it as given.
struct HeaderImage {
  ImageOutcome outcome = ImageOutcome::kAbsent;
  // The layer's code for it (LayerError of the open, or of the look):
  // E_NONE read, E_NOTFOUND absent or not opened, E_SHARE held, E_BADBASE
  // unreadable, E_NOMEM no resources.
  uint16_t error = E_NOTFOUND;
  int err = 0;          // the system's code behind the outcome, 0 when none
  bool opened = false;  // the file was found and opened, read or not
};

// Reads the first 256 bytes of the file `name` (looked up per DOS rules)
// read-only, outside any area and without a lock. apiError is not touched.
// Absent is an absent file at the open; held is another program's hold at
// the open or the read; no resources is a refusal of descriptors or memory;
// any other failure of the open is kNotOpened, of the read kUnreadable.
HeaderImage ReadHeaderImage(const std::string& name, uint8_t* buf);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_HEADER_IO_H_
