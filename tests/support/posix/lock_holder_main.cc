// Holds the lock byte of a data file from a second process, the way other
// programs of the mail system do.
//   lock_holder classic|ofd FILE [HOLD_MS]
// Takes an exclusive lock of byte 0 (waiting for it), prints "locked", then
// holds it until its stdin ends (or HOLD_MS have passed), unlocks, prints
// "released" and exits.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/byte0_lock.h"

int main(int argc, char** argv) {
  std::optional<testing_support::LockKind> kind =
      argc > 1 ? testing_support::ParseLockKind(argv[1]) : std::nullopt;
  if (argc < 3 || !kind) {
    std::fprintf(stderr, "usage: lock_holder classic|ofd FILE [HOLD_MS]\n");
    return 2;
  }
  int hold_ms = argc > 3 ? std::atoi(argv[3]) : -1;
  const int fd = testing_support::OpenAndLockByte0(argv[2], *kind);
  if (fd < 0) return 2;
  pollfd p{0, POLLIN, 0};
  for (;;) {
    int rc = poll(&p, 1, hold_ms);
    if (rc == 0) break;  // held long enough
    if (rc < 0 && errno == EINTR) continue;
    char buf[64];
    if (read(0, buf, sizeof buf) <= 0) break;  // stdin ended
  }
  testing_support::Byte0Lock(fd, *kind, false);
  std::printf("released\n");
  std::fflush(stdout);
  close(fd);
  return 0;
}
