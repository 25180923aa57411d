// What errno values mean, for both platforms: POSIX returns nothing else, and
// on Windows they come from the fake platform and from the checks that code
// above the seam makes, beside the system's own codes.
#ifndef ARLIMAT_PLATFORM_ERRNOS_H_
#define ARLIMAT_PLATFORM_ERRNOS_H_

#include <string>

#include "platform/os.h"

namespace platform {

// The kind of the errno `err` (or a code of the tool's own) that `op`
// failed with.
ErrorKind ClassifyErrno(FileOp op, int err);

// The C runtime's text for the errno `err`; the tool's own codes have their
// own.
std::string ErrnoText(int err);

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_ERRNOS_H_
