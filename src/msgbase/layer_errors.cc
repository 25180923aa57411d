#include "msgbase/layer_errors.h"

#include "msgbase/api.h"
#include "platform/os.h"

namespace msgbase {

using platform::ErrorKind;
using platform::FileOp;

uint16_t LayerError(BaseStep step, int err) {
  const FileOp op = step == BaseStep::kOpen    ? FileOp::kOpen
                    : step == BaseStep::kLock  ? FileOp::kLock
                    : step == BaseStep::kWrite ? FileOp::kWrite
                    : step == BaseStep::kClose ? FileOp::kClose
                                               : FileOp::kRead;
  const ErrorKind kind = platform::ClassifyError(op, err);
  switch (step) {
    case BaseStep::kOpen:
      if (kind == ErrorKind::kHeld) return E_SHARE;
      return kind == ErrorKind::kNoResources ? E_NOMEM : E_NOTFOUND;
    case BaseStep::kRead:
      if (kind == ErrorKind::kNoResources) return E_NOMEM;
      // A refusal or a failing device or share: the base is there, so
      // another program (or a share that comes back) holds it.
      return kind == ErrorKind::kHeld || kind == ErrorKind::kRefused
                 ? E_SHARE
                 : E_BADBASE;
    case BaseStep::kLook:
      if (kind == ErrorKind::kNone) return E_NONE;
      if (kind == ErrorKind::kNoResources) return E_NOMEM;
      return kind == ErrorKind::kHeld ? E_SHARE : E_BADBASE;
    case BaseStep::kLock:
      return E_SHARE;
    case BaseStep::kWrite:
    case BaseStep::kClose:
      break;
  }
  return E_WRITE;
}

}  // namespace msgbase
