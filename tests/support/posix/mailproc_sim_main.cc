// Stands in for the mail processor adding messages to a base.
//   mailproc_sim classic|ofd FILE COUNT [HOLD_US [GAP_US]]
// COUNT times: waits for and takes the exclusive lock of byte 0 (a classic
// record lock or an open-file-description lock), reads the header, adds 1 to
// dwMsgCount, dwHighMsg and dwNextId, keeps the lock HOLD_US microseconds
// longer, writes the whole header back, unlocks, and rests GAP_US
// microseconds. Prints "done COUNT" at the end; exits 1 on any failure, and
// when the header it read changed before its write: another writer went
// past the lock, and one of the two updates is lost.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "msgbase/header.h"
#include "support/byte0_lock.h"

namespace {

void Bump(uint8_t* buf, size_t offset) {
  msgbase::PutLe32(buf + offset, msgbase::GetLe32(buf + offset) + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<testing_support::LockKind> kind =
      argc > 1 ? testing_support::ParseLockKind(argv[1]) : std::nullopt;
  if (argc < 4 || !kind) {
    std::fprintf(
        stderr,
        "usage: mailproc_sim classic|ofd FILE COUNT [HOLD_US [GAP_US]]\n");
    return 2;
  }
  int count = std::atoi(argv[3]);
  useconds_t hold_us =
      argc > 4 ? static_cast<useconds_t>(std::atoi(argv[4])) : 0;
  useconds_t gap_us =
      argc > 5 ? static_cast<useconds_t>(std::atoi(argv[5])) : 0;
  int fd = open(argv[2], O_RDWR);
  if (fd < 0) {
    std::perror("mailproc_sim: open");
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    if (!testing_support::Byte0Lock(fd, *kind, true)) {
      std::perror("mailproc_sim: lock");
      return 1;
    }
    uint8_t buf[msgbase::kHeaderSize];
    if (pread(fd, buf, sizeof buf, 0) != static_cast<ssize_t>(sizeof buf)) {
      std::perror("mailproc_sim: read");
      return 1;
    }
    uint8_t read[msgbase::kHeaderSize];
    std::memcpy(read, buf, sizeof read);
    Bump(buf, msgbase::kOffMsgCount);
    Bump(buf, msgbase::kOffHighMsg);
    Bump(buf, msgbase::kOffNextId);
    if (hold_us > 0) usleep(hold_us);
    uint8_t now[msgbase::kHeaderSize];
    if (pread(fd, now, sizeof now, 0) != static_cast<ssize_t>(sizeof now)) {
      std::perror("mailproc_sim: read");
      return 1;
    }
    if (std::memcmp(now, read, sizeof now) != 0) {
      std::fprintf(stderr,
                   "mailproc_sim: the header changed while byte 0 was "
                   "locked\n");
      return 1;
    }
    if (pwrite(fd, buf, sizeof buf, 0) != static_cast<ssize_t>(sizeof buf)) {
      std::perror("mailproc_sim: write");
      return 1;
    }
    if (!testing_support::Byte0Lock(fd, *kind, false)) {
      std::perror("mailproc_sim: unlock");
      return 1;
    }
    if (gap_us > 0) usleep(gap_us);
  }
  close(fd);
  std::printf("done %d\n", count);
  std::fflush(stdout);
  return 0;
}
