// The kinds and texts of errnos and of the tool's own codes, on both
// platforms: POSIX speaks errnos only, and on Windows they come from the fake
// platform and from the checks above the seam, whose numbers are those of
// Win32 codes of other kinds (ENOENT is 2, as is ERROR_FILE_NOT_FOUND, but
// EAGAIN is 11, ERROR_BAD_FORMAT). The Win32 codes themselves are in
// windows_errors_test.cc.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/win32.h"
#include "support/windows/system_message.h"
#endif

namespace platform {
namespace {

constexpr FileOp kOps[] = {FileOp::kOpen, FileOp::kRead,  FileOp::kWrite,
                           FileOp::kLock, FileOp::kClose, FileOp::kStat,
                           FileOp::kList};

// Every errno the classifier names and a few it does not, at every
// operation: the kind at a lock, and at any other operation. The errnos keep
// the C runtime's text; the codes of the tool's own are below.
TEST(ErrorsTest, EachErrnoHasItsKindAtEachOperation) {
  using K = ErrorKind;
  struct Case {
    const char* name;
    int err;
    ErrorKind lock, other;
    bool own_text = false;  // see OwnCodesHaveTheirKindsAndTexts
  };
  const Case cases[] = {
      {"no error", 0, K::kNone, K::kNone, true},
      {"ENOENT", ENOENT, K::kAbsent, K::kAbsent},
      {"ENOTDIR", ENOTDIR, K::kNotAFolder, K::kNotAFolder},
      {"EAGAIN", EAGAIN, K::kHeld, K::kHeld},
      {"EWOULDBLOCK", EWOULDBLOCK, K::kHeld, K::kHeld},
      {"EBUSY", EBUSY, K::kHeld, K::kHeld},
      {"ETXTBSY", ETXTBSY, K::kHeld, K::kHeld},
      {"EMFILE", EMFILE, K::kNoResources, K::kNoResources},
      {"ENFILE", ENFILE, K::kNoResources, K::kNoResources},
      {"ENOMEM", ENOMEM, K::kNoResources, K::kNoResources},
      {"EACCES", EACCES, K::kHeld, K::kRefused},
      {"EPERM", EPERM, K::kHeld, K::kRefused},
      {"ENOLCK", ENOLCK, K::kNoLocks, K::kRefused},
      {"EOPNOTSUPP", EOPNOTSUPP, K::kNoLocks, K::kOther},
      {"ENOTSUP", ENOTSUP, K::kNoLocks, K::kOther},
      {"ENOSYS", ENOSYS, K::kNoLocks, K::kOther},
      {"EIO", EIO, K::kRefused, K::kRefused},
      {"ENXIO", ENXIO, K::kRefused, K::kRefused},
      {"ENODEV", ENODEV, K::kRefused, K::kRefused},
#ifdef ESTALE
      {"ESTALE", ESTALE, K::kRefused, K::kRefused},
#endif
      {"ETIMEDOUT", ETIMEDOUT, K::kRefused, K::kRefused},
      {"ENOTCONN", ENOTCONN, K::kRefused, K::kRefused},
#ifdef EREMOTEIO
      {"EREMOTEIO", EREMOTEIO, K::kRefused, K::kRefused},
#endif
      {"a foreign link", kErrForeignLink, K::kRefused, K::kRefused, true},
      {"a foreign hard link", kErrForeignHardLink, K::kRefused, K::kRefused,
       true},
      {"ELOOP", ELOOP, K::kOther, K::kOther},
      {"EISDIR", EISDIR, K::kNotRegular, K::kNotRegular, true},
      {"not a regular file", kErrNotRegular, K::kNotRegular, K::kNotRegular,
       true},
      {"EINVAL", EINVAL, K::kOther, K::kOther},
      {"EBADF", EBADF, K::kOther, K::kOther},
      {"ENOSPC", ENOSPC, K::kOther, K::kOther},
      {"EROFS", EROFS, K::kOther, K::kOther},
      {"EINTR", EINTR, K::kOther, K::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    EXPECT_FALSE(IsWin32Error(c.err));
#endif
    for (FileOp op : kOps) {
      SCOPED_TRACE(testing::Message()
                   << "at operation " << static_cast<int>(op));
      EXPECT_EQ(ClassifyError(op, c.err),
                op == FileOp::kLock ? c.lock : c.other);
    }
    if (!c.own_text) {
      EXPECT_EQ(ErrorText(c.err), std::strerror(c.err));
    }
  }
}

// The codes the code above the seam raises itself: those that stand for a
// system's refusal are the system's own, with its words; the others have
// words of the tool's own, the same on both platforms.
TEST(ErrorsTest, OwnCodesHaveTheirKindsAndTexts) {
  using K = ErrorKind;
  struct Case {
    const char* name;
    int err;
    ErrorKind kind;  // at an open
    std::string text;
  };
  const Case cases[] = {
#ifdef _WIN32
      {"name too long", kErrNameTooLong, K::kOther,
       testing_support::SystemMessage(ERROR_FILENAME_EXCED_RANGE)},
      {"no memory", kErrNoMemory, K::kNoResources,
       testing_support::SystemMessage(ERROR_NOT_ENOUGH_MEMORY)},
      {"not permitted", kErrNotPermitted, K::kRefused,
       testing_support::SystemMessage(ERROR_ACCESS_DENIED)},
#else
      {"name too long", kErrNameTooLong, K::kOther,
       std::strerror(ENAMETOOLONG)},
      {"no memory", kErrNoMemory, K::kNoResources, "Cannot allocate memory"},
      {"not permitted", kErrNotPermitted, K::kRefused,
       "Operation not permitted"},
#endif
      {"a folder", EISDIR, K::kNotRegular, "Is a directory"},
      {"not a regular file", kErrNotRegular, K::kNotRegular,
       "not a regular file"},
      {"a foreign link", kErrForeignLink, K::kRefused,
       "symbolic link owned by another user"},
      {"a foreign hard link", kErrForeignHardLink, K::kRefused,
       "a hard link to a file of another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassifyError(FileOp::kOpen, c.err), c.kind);
    EXPECT_EQ(ErrorText(c.err), c.text);
  }
}

}  // namespace
}  // namespace platform
