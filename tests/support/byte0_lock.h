// The lock every program that changes a Squish header takes: a write lock of
// byte 0 of the data file, as a classic record lock or an open-file-
// description lock. For the helper programs that stand in for those programs.
#ifndef ARLIMAT_TESTS_SUPPORT_BYTE0_LOCK_H_
#define ARLIMAT_TESTS_SUPPORT_BYTE0_LOCK_H_

#include <fcntl.h>

#include <cerrno>

namespace testing_support {

// Waits for and takes the lock, or drops it; false (errno set) on failure.
inline bool Byte0Lock(int fd, bool ofd, bool lock) {
  struct flock fl {};
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  const int cmd =
      lock ? (ofd ? F_OFD_SETLKW : F_SETLKW) : (ofd ? F_OFD_SETLK : F_SETLK);
  while (fcntl(fd, cmd, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_BYTE0_LOCK_H_
