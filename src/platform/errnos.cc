#include "platform/errnos.h"

#include <cerrno>
#include <cstring>

namespace platform {

ErrorKind ClassifyErrno(FileOp op, int err) {
  switch (err) {
    case 0:
      return ErrorKind::kNone;
    case ENOENT:
      return ErrorKind::kAbsent;
    case ENOTDIR:
      return ErrorKind::kNotAFolder;
    case EISDIR:
    case kErrNotRegular:
      return ErrorKind::kNotRegular;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ETXTBSY:
      return ErrorKind::kHeld;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return ErrorKind::kNoResources;
    // F_SETLK answers a lock held elsewhere with EACCES on some systems.
    case EACCES:
    case EPERM:
      return op == FileOp::kLock ? ErrorKind::kHeld : ErrorKind::kRefused;
    // A file system without record locks refuses every attempt alike.
    case ENOLCK:
      return op == FileOp::kLock ? ErrorKind::kNoLocks : ErrorKind::kRefused;
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case ENOSYS:
      return op == FileOp::kLock ? ErrorKind::kNoLocks : ErrorKind::kOther;
    // Devices and network shares that fail may come back: the file is there.
    case EIO:
    case ENXIO:
    case ENODEV:
#ifdef ESTALE
    case ESTALE:
#endif
    case ETIMEDOUT:
    case ENOTCONN:
#ifdef EREMOTEIO
    case EREMOTEIO:
#endif
    case kErrForeignLink:
    case kErrForeignHardLink:
      return ErrorKind::kRefused;
    default:
      return ErrorKind::kOther;
  }
}

std::string ErrnoText(int err) {
  if (err == kErrForeignLink) return "symbolic link owned by another user";
  if (err == kErrForeignHardLink)
    return "a hard link to a file of another user";
  if (err == kErrNotRegular) return "not a regular file";
  return std::strerror(err);
}

}  // namespace platform
