// The Windows platform's errors: the kinds of the Win32 codes it names and
// the system's own words for them. The errnos that the fake platform and the
// checks above the seam still give are in errors_test.cc.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "msgbase/header_io.h"
#include "msgbase/layer.h"
#include "msgbase/layer_errors.h"
#include "platform/os.h"
#include "platform/win32.h"
#include "support/windows/system_message.h"

namespace platform {
namespace {

using testing_support::SystemMessage;

// Each Win32 code the platform names: its kind at an open or a read and at
// a lock, and the layer error of a failed read.
TEST(WindowsErrors, EachNamedCodeFallsInItsClass) {
  using K = ErrorKind;
  struct Case {
    const char* name;
    unsigned long code;
    ErrorKind kind, lock;
    uint16_t layer;
  };
  const Case cases[] = {
      {"access denied", ERROR_ACCESS_DENIED, K::kRefused, K::kHeld,
       msgbase::E_SHARE},
      {"write protect", ERROR_WRITE_PROTECT, K::kRefused, K::kHeld,
       msgbase::E_SHARE},
      {"network access denied", ERROR_NETWORK_ACCESS_DENIED, K::kRefused,
       K::kHeld, msgbase::E_SHARE},
      {"sharing violation", ERROR_SHARING_VIOLATION, K::kHeld, K::kHeld,
       msgbase::E_SHARE},
      {"lock violation", ERROR_LOCK_VIOLATION, K::kHeld, K::kHeld,
       msgbase::E_SHARE},
      {"user-mapped file", ERROR_USER_MAPPED_FILE, K::kHeld, K::kHeld,
       msgbase::E_SHARE},
      {"drive locked", ERROR_DRIVE_LOCKED, K::kHeld, K::kHeld,
       msgbase::E_SHARE},
      {"path busy", ERROR_PATH_BUSY, K::kHeld, K::kHeld, msgbase::E_SHARE},
      {"busy", ERROR_BUSY, K::kHeld, K::kHeld, msgbase::E_SHARE},
      {"sharing buffer exceeded", ERROR_SHARING_BUFFER_EXCEEDED,
       K::kNoResources, K::kNoResources, msgbase::E_NOMEM},
      // An unlock of a byte not locked is the tool's own fault, no holder's.
      {"not locked", ERROR_NOT_LOCKED, K::kOther, K::kOther,
       msgbase::E_BADBASE},
      {"delete pending", ERROR_DELETE_PENDING, K::kAbsent, K::kAbsent,
       msgbase::E_BADBASE},
      {"not ready", ERROR_NOT_READY, K::kRefused, K::kRefused,
       msgbase::E_SHARE},
      {"crc", ERROR_CRC, K::kRefused, K::kRefused, msgbase::E_SHARE},
      {"sector not found", ERROR_SECTOR_NOT_FOUND, K::kRefused, K::kRefused,
       msgbase::E_SHARE},
      {"write fault", ERROR_WRITE_FAULT, K::kRefused, K::kRefused,
       msgbase::E_SHARE},
      {"read fault", ERROR_READ_FAULT, K::kRefused, K::kRefused,
       msgbase::E_SHARE},
      {"general failure", ERROR_GEN_FAILURE, K::kRefused, K::kRefused,
       msgbase::E_SHARE},
      {"device i/o", ERROR_IO_DEVICE, K::kRefused, K::kRefused,
       msgbase::E_SHARE},
      {"device gone", ERROR_DEV_NOT_EXIST, K::kRefused, K::kRefused,
       msgbase::E_SHARE},
      {"bad net path", ERROR_BAD_NETPATH, K::kRefused, K::kRefused,
       msgbase::E_SHARE},
      {"net name deleted", ERROR_NETNAME_DELETED, K::kRefused, K::kRefused,
       msgbase::E_SHARE},
      {"unexpected net error", ERROR_UNEXP_NET_ERR, K::kRefused, K::kRefused,
       msgbase::E_SHARE},
      {"bad net response", ERROR_BAD_NET_RESP, K::kRefused, K::kRefused,
       msgbase::E_SHARE},
      {"network unreachable", ERROR_NETWORK_UNREACHABLE, K::kRefused,
       K::kRefused, msgbase::E_SHARE},
      {"semaphore timeout", ERROR_SEM_TIMEOUT, K::kRefused, K::kRefused,
       msgbase::E_SHARE},
      {"file not found", ERROR_FILE_NOT_FOUND, K::kAbsent, K::kAbsent,
       msgbase::E_BADBASE},
      {"path not found", ERROR_PATH_NOT_FOUND, K::kAbsent, K::kAbsent,
       msgbase::E_BADBASE},
      {"invalid name", ERROR_INVALID_NAME, K::kAbsent, K::kAbsent,
       msgbase::E_BADBASE},
      {"bad path name", ERROR_BAD_PATHNAME, K::kAbsent, K::kAbsent,
       msgbase::E_BADBASE},
      {"invalid drive", ERROR_INVALID_DRIVE, K::kAbsent, K::kAbsent,
       msgbase::E_BADBASE},
      {"not supported", ERROR_NOT_SUPPORTED, K::kOther, K::kNoLocks,
       msgbase::E_BADBASE},
      {"invalid function", ERROR_INVALID_FUNCTION, K::kOther, K::kNoLocks,
       msgbase::E_BADBASE},
      {"disk full", ERROR_HANDLE_DISK_FULL, K::kOther, K::kOther,
       msgbase::E_BADBASE},
      {"handle eof", ERROR_HANDLE_EOF, K::kOther, K::kOther,
       msgbase::E_BADBASE},
      {"invalid handle", ERROR_INVALID_HANDLE, K::kOther, K::kOther,
       msgbase::E_BADBASE},
      {"too many open files", ERROR_TOO_MANY_OPEN_FILES, K::kNoResources,
       K::kNoResources, msgbase::E_NOMEM},
      {"not enough memory", ERROR_NOT_ENOUGH_MEMORY, K::kNoResources,
       K::kNoResources, msgbase::E_NOMEM},
      {"out of memory", ERROR_OUTOFMEMORY, K::kNoResources, K::kNoResources,
       msgbase::E_NOMEM},
      // The tag keeps even success a failure.
      {"no code", ERROR_SUCCESS, K::kOther, K::kOther, msgbase::E_BADBASE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int err = Win32Error(c.code);
    EXPECT_TRUE(IsWin32Error(err));
    EXPECT_EQ(Win32Code(err), c.code);
    EXPECT_EQ(ClassifyError(FileOp::kOpen, err), c.kind);
    EXPECT_EQ(ClassifyError(FileOp::kRead, err), c.kind);
    EXPECT_EQ(ClassifyError(FileOp::kLock, err), c.lock);
    EXPECT_EQ(msgbase::LayerError(msgbase::BaseStep::kRead, err), c.layer);
  }
}

// A sysop reads what Windows says of a code, on one line, never the C
// runtime's text of the errno of the same kind.
TEST(WindowsErrors, Win32CodesSayWhatTheSystemSays) {
  struct Case {
    unsigned long code;
    int errno_of_its_kind;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT}, {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},  {ERROR_SHARING_VIOLATION, EBUSY},
      {ERROR_LOCK_VIOLATION, EAGAIN}, {ERROR_NOT_ENOUGH_MEMORY, ENOMEM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string text = ErrorText(Win32Error(c.code));
    EXPECT_EQ(text, SystemMessage(c.code));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), ' ') << text;
    EXPECT_NE(text, std::strerror(c.errno_of_its_kind));
  }
  // A code the system has no message for still names itself.
  EXPECT_EQ(ErrorText(Win32Error(0x3FFFFF00u)), "Windows error 1073741568");
}

}  // namespace
}  // namespace platform
