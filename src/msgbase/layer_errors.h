// The one mapping from the platform's kinds of failure (platform::
// ClassifyError) to the layer's codes, for each step at which the layer
// meets a base file.
#ifndef ARLIMAT_MSGBASE_LAYER_ERRORS_H_
#define ARLIMAT_MSGBASE_LAYER_ERRORS_H_

#include <cstdint>

namespace msgbase {

// What the layer was doing with a base file when the system refused.
enum class BaseStep {
  kOpen,   // an open of the data or index file
  kRead,   // the header read by an area's open or under its lock
  kLook,   // the header read from outside any area, without a lock
  kLock,   // the base lock
  kWrite,  // the header written back
  kClose,  // the close of the data file after a write
};

// The layer error for a failed step, `err` being the system's code (0: a
// read that came back short without one), by its kind:
//   open:  held elsewhere E_SHARE; no descriptors or memory E_NOMEM;
//          anything else (absent, refused) E_NOTFOUND;
//   read:  no descriptors or memory E_NOMEM; held, refused, or a device or
//          network error E_SHARE (the base is taken to be held elsewhere);
//          else E_BADBASE;
//   look:  E_NONE for a short read, whose missing bytes read as zeros; no
//          descriptors or memory E_NOMEM; held E_SHARE; anything else,
//          a refusal too, E_BADBASE: outside any area only a hold that the
//          system names is taken for one;
//   lock:  E_SHARE, held or never given alike;
//   write, close: E_WRITE.
uint16_t LayerError(BaseStep step, int err);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_LAYER_ERRORS_H_
