// The lock every program that changes a Squish header takes: a write lock of
// byte 0 of the data file, as a classic record lock or an open-file-
// description lock. For the helper programs that stand in for those programs
// and for the tests that probe the byte from a forked child.
#ifndef ARLIMAT_TESTS_SUPPORT_BYTE0_LOCK_H_
#define ARLIMAT_TESTS_SUPPORT_BYTE0_LOCK_H_

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace testing_support {

enum class LockKind { kClassic, kOfd };

// The kind a helper program's argument names (one of LockKinds()); nullopt
// for any other word.
std::optional<LockKind> ParseLockKind(const char* name);

namespace byte0_lock_internal {

// One fcntl call on byte 0, retried on EINTR; false (errno set) on failure.
// The record starts zeroed each time: an OFD call refuses a nonzero l_pid.
inline bool Byte0Fcntl(int fd, int cmd, short type,
                       struct flock* out = nullptr) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  while (fcntl(fd, cmd, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  if (out != nullptr) *out = fl;
  return true;
}

}  // namespace byte0_lock_internal

// Waits for and takes the lock, or drops it; false (errno set) on failure.
inline bool Byte0Lock(int fd, LockKind kind, bool lock) {
  const bool ofd = kind == LockKind::kOfd;
  const int cmd =
      lock ? (ofd ? F_OFD_SETLKW : F_SETLKW) : (ofd ? F_OFD_SETLK : F_SETLK);
  return byte0_lock_internal::Byte0Fcntl(
      fd, cmd, static_cast<short>(lock ? F_WRLCK : F_UNLCK));
}

// What every helper that stands in for a header writer starts with: opens
// `path` for reading and writing, waits for its byte-0 lock and says
// "locked" on standard output; -1, with the reason on standard error, when
// either fails.
inline int OpenAndLockByte0(const char* path, LockKind kind) {
  const int fd = open(path, O_RDWR);
  if (fd < 0) {
    std::perror("open");
    return -1;
  }
  if (!Byte0Lock(fd, kind, true)) {
    std::perror("fcntl");
    close(fd);
    return -1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  return fd;
}

// Takes the lock if no one else holds it, without waiting; false (errno set)
// when it is held elsewhere or the call fails.
inline bool TryByte0Lock(int fd, LockKind kind) {
  return byte0_lock_internal::Byte0Fcntl(
      fd, kind == LockKind::kOfd ? F_OFD_SETLK : F_SETLK,
      static_cast<short>(F_WRLCK));
}

// Who holds byte 0 as the open `fd` sees it through the `view` kind of query
// (F_GETLK or F_OFD_GETLK): 0 nobody, -1 an open-file-description lock, else
// the pid of a classic lock's holder; -2 when the query fails. F_GETLK does
// not show the asking process its own classic locks; F_OFD_GETLK does.
inline int Byte0Holder(int fd, LockKind view) {
  struct flock fl {};
  if (!byte0_lock_internal::Byte0Fcntl(
          fd, view == LockKind::kOfd ? F_OFD_GETLK : F_GETLK,
          static_cast<short>(F_WRLCK), &fl))
    return -2;
  return fl.l_type == F_UNLCK ? 0 : fl.l_pid;
}

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_BYTE0_LOCK_H_
