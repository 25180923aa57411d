// Packs a base the way a message-base packer on Windows does: under the lock
// of the old data file it puts a new one in its place.
//   packer KIND FILE NEWFILE [link|move BACKUP]
// Locks byte 0 of FILE with LockFileEx (waiting for it) and prints "locked";
// at the first line on stdin gives NEWFILE the name FILE, lets the old file
// go, prints "replaced" and exits. With `link` the old file first gets the
// name BACKUP as well; with `move` it is renamed to BACKUP first. Windows
// refuses a rename over a file that any handle holds open, so unless the old
// file has moved away it is let go before the rename. Windows has one kind
// of lock, so any KIND of the POSIX packer takes it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "support/windows/held_base.h"

namespace {

void LetGo(HANDLE file) {
  OVERLAPPED at{};
  UnlockFileEx(file, 0, 1, 0, &at);
  CloseHandle(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr,
                 "usage: packer KIND FILE NEWFILE [link|move BACKUP]\n");
    return 2;
  }
  HANDLE file = testing_support::OpenSharingAll(argv[2]);
  if (file == INVALID_HANDLE_VALUE || !testing_support::LockByte0(file))
    return 2;
  std::printf("locked\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  bool moved = false;
  if (argc == 6) {
    moved = std::strcmp(argv[4], "move") == 0;
    BOOL ok = moved ? MoveFileExA(argv[2], argv[5], 0)
                    : CreateHardLinkA(argv[5], argv[2], nullptr);
    if (!ok) {
      std::fprintf(stderr, "%s: %lu\n", argv[4], GetLastError());
      return 2;
    }
  }
  if (!moved) LetGo(file);
  if (!MoveFileExA(argv[3], argv[2], MOVEFILE_REPLACE_EXISTING)) {
    std::fprintf(stderr, "rename: %lu\n", GetLastError());
    return 2;
  }
  if (moved) LetGo(file);
  std::printf("replaced\n");
  std::fflush(stdout);
  return 0;
}
