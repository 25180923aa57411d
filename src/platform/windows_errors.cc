// The Windows platform's errors. Win32 codes become the errno values that
// the platform's calls return (ErrnoFromWin32), and those are sorted into
// the kinds the code above the seam tells apart (ClassifyError): a sharing
// or lock violation is held elsewhere, a name that is not there is absent,
// a file system without byte-range locks gives none, no handles or memory
// is out of resources. The codes stay errnos above the seam, with the C
// runtime's text for them, because the fake platform and the tests shared by
// both platforms speak errnos: classifying Win32 codes would give every
// platform-neutral test two vocabularies.
#include <windows.h>

#include <cerrno>

#include "platform/os.h"
#include "platform/win32.h"

namespace platform {

const int kErrNameTooLong = ENAMETOOLONG;
const int kErrNoMemory = ENOMEM;
const int kErrNotPermitted = EPERM;

int ErrnoFromWin32(unsigned long err) {
  switch (err) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    // Another program's open, mapping or lock of the file or its drive.
    case ERROR_SHARING_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DRIVE_LOCKED:
    case ERROR_PATH_BUSY:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
      return EAGAIN;
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_BAD_NET_RESP:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_SEM_TIMEOUT:
      return EIO;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DELETE_PENDING:  // deleted, only still open elsewhere
      return ENOENT;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_SHARING_BUFFER_EXCEEDED:  // the system's table of shared opens
      return ENFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EINVAL;
  }
}

// The same kinds as on POSIX for the same errno values: besides the codes
// that ErrnoFromWin32 gives, the platform's own checks and the test fake
// give the rest.
ErrorKind ClassifyError(FileOp op, int err) {
  switch (err) {
    case 0:
      return ErrorKind::kNone;
    case ENOENT:
      return ErrorKind::kAbsent;
    case ENOTDIR:
      return ErrorKind::kNotAFolder;
    case EAGAIN:  // a lock violation
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:  // a sharing violation
    case ETXTBSY:
      return ErrorKind::kHeld;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return ErrorKind::kNoResources;
    case EACCES:
    case EPERM:
      return op == FileOp::kLock ? ErrorKind::kHeld : ErrorKind::kRefused;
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
      return ErrorKind::kRefused;
    default:
      return ErrorKind::kOther;
  }
}

}  // namespace platform
