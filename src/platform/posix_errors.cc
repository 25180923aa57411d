// The POSIX platform's errors: the system speaks errnos only, so their shared
// kinds and texts are the platform's. Names and the calls themselves are
// elsewhere; this file only classifies and words.
#include <cerrno>

#include "platform/errnos.h"
#include "platform/os.h"

namespace platform {

const int kErrNameTooLong = ENAMETOOLONG;
const int kErrNoMemory = ENOMEM;
const int kErrNotPermitted = EPERM;

ErrorKind ClassifyError(FileOp op, int err) { return ClassifyErrno(op, err); }

std::string ErrorText(int err) { return ErrnoText(err); }

}  // namespace platform
