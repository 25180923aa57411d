// Packs a base the way a message-base packer does: under the lock of the old
// data file it renames a new one over it.
//   packer classic|ofd FILE NEWFILE [link|move BACKUP]
// Locks byte 0 of FILE (waiting for it) and prints "locked"; at the first line
// on stdin renames NEWFILE over FILE, unlocks the old file, prints "replaced"
// and exits. With `link` the old file first gets the name BACKUP as well (a
// hard-linked backup, as `cp -al` makes); with `move` it is renamed to BACKUP
// before NEWFILE takes its place.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "support/byte0_lock.h"

int main(int argc, char** argv) {
  std::optional<testing_support::LockKind> kind =
      argc > 1 ? testing_support::ParseLockKind(argv[1]) : std::nullopt;
  if ((argc != 4 && argc != 6) || !kind) {
    std::fprintf(stderr,
                 "usage: packer classic|ofd FILE NEWFILE [link|move BACKUP]\n");
    return 2;
  }
  const int fd = testing_support::OpenAndLockByte0(argv[2], *kind);
  if (fd < 0) return 2;
  char buf[64];
  if (read(0, buf, sizeof buf) < 0) return 2;
  if (argc == 6) {
    bool link_it = std::strcmp(argv[4], "link") == 0;
    if ((link_it ? link(argv[2], argv[5]) : rename(argv[2], argv[5])) != 0) {
      std::perror(argv[4]);
      return 2;
    }
  }
  if (rename(argv[3], argv[2]) != 0) {
    std::perror("rename");
    return 2;
  }
  testing_support::Byte0Lock(fd, *kind, false);
  close(fd);
  std::printf("replaced\n");
  std::fflush(stdout);
  return 0;
}
