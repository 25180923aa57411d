#include <gtest/gtest.h>

#include <cerrno>

#include "platform/os.h"

namespace platform {
namespace {

// The table test loops over this list, so an operation left out of it goes unchecked.
constexpr FileOp kOps[] = {FileOp::kOpen, FileOp::kRead,  FileOp::kWrite,
                           FileOp::kLock, FileOp::kClose, FileOp::kStat,
                           FileOp::kList};

// Every errno the classifier names and a few it does not, at every
// operation: the kind at a lock, and at any other operation.
TEST(PosixErrorsTest, EachErrnoHasItsKindAtEachOperation) {
  using K = ErrorKind;
  struct Case {
    const char* name;
    int err;
    ErrorKind lock, other;
  };
  const Case cases[] = {
      {"no error", 0, K::kNone, K::kNone},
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
      {"ESTALE", ESTALE, K::kRefused, K::kRefused},
      {"ETIMEDOUT", ETIMEDOUT, K::kRefused, K::kRefused},
      {"ENOTCONN", ENOTCONN, K::kRefused, K::kRefused},
#ifdef EREMOTEIO
      {"EREMOTEIO", EREMOTEIO, K::kRefused, K::kRefused},
#endif
      {"a foreign link", kErrForeignLink, K::kRefused, K::kRefused},
      {"a foreign hard link", kErrForeignHardLink, K::kRefused, K::kRefused},
      {"ELOOP", ELOOP, K::kOther, K::kOther},
      {"EISDIR", EISDIR, K::kNotRegular, K::kNotRegular},
      {"not a regular file", kErrNotRegular, K::kNotRegular, K::kNotRegular},
      {"EINVAL", EINVAL, K::kOther, K::kOther},
      {"EBADF", EBADF, K::kOther, K::kOther},
      {"ENOSPC", ENOSPC, K::kOther, K::kOther},
      {"EROFS", EROFS, K::kOther, K::kOther},
      {"EINTR", EINTR, K::kOther, K::kOther},
  };
  for (const Case& c : cases) {
    for (FileOp op : kOps) {
      SCOPED_TRACE(testing::Message()
                   << c.name << " at operation " << static_cast<int>(op));
      EXPECT_EQ(ClassifyError(op, c.err),
                op == FileOp::kLock ? c.lock : c.other);
    }
  }
}

// The codes the code above the seam raises itself keep the system's texts.
TEST(PosixErrorsTest, OwnCodesAreTheSystemsOwn) {
  EXPECT_EQ(ErrorText(kErrNameTooLong), ErrorText(ENAMETOOLONG));
  EXPECT_EQ(ErrorText(kErrNoMemory), "Cannot allocate memory");
  EXPECT_EQ(ClassifyError(FileOp::kOpen, kErrNoMemory),
            ErrorKind::kNoResources);
  EXPECT_EQ(ClassifyError(FileOp::kOpen, kErrNotPermitted),
            ErrorKind::kRefused);
  EXPECT_EQ(ErrorText(kErrNotPermitted), "Operation not permitted");
  EXPECT_EQ(ErrorText(EISDIR), "Is a directory");
  EXPECT_EQ(ErrorText(kErrNotRegular), "not a regular file");
  EXPECT_EQ(ErrorText(kErrForeignHardLink),
            "a hard link to a file of another user");
}

}  // namespace
}  // namespace platform
