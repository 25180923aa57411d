// Stands in for the mail processor adding messages to a base on Windows.
//   mailproc_sim KIND FILE COUNT [HOLD_US [GAP_US]]
// COUNT times: waits for and takes the exclusive LockFileEx lock of byte 0,
// reads the header, adds 1 to dwMsgCount, dwHighMsg and dwNextId, keeps the
// lock HOLD_US microseconds longer, writes the whole header back, unlocks,
// and rests GAP_US microseconds. KIND is one of the lock kinds the tests run
// over; Windows has one. Prints "done COUNT" at the end; exits 1 on any
// failure, and when the header it read changed before its write.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "msgbase/header.h"
#include "support/lock_kinds.h"
#include "support/windows/held_base.h"

namespace {

bool KnownKind(const char* name) {
  for (const char* kind : testing_support::LockKinds())
    if (std::strcmp(kind, name) == 0) return true;
  return false;
}

void Bump(uint8_t* buf, size_t offset) {
  msgbase::PutLe32(buf + offset, msgbase::GetLe32(buf + offset) + 1);
}

// Reads or writes the header through `file`: the lock is mandatory, so only
// the handle that holds it may touch byte 0.
bool HeaderIo(HANDLE file, uint8_t* buf, bool write) {
  OVERLAPPED at{};
  DWORD done = 0;
  const DWORD size = static_cast<DWORD>(msgbase::kHeaderSize);
  BOOL ok = write ? WriteFile(file, buf, size, &done, &at)
                  : ReadFile(file, buf, size, &done, &at);
  return ok && done == size;
}

int Fail(const char* what) {
  std::fprintf(stderr, "mailproc_sim: %s: %lu\n", what, GetLastError());
  return 1;
}

void Pause(long us) {
  if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || !KnownKind(argv[1])) {
    std::fprintf(stderr,
                 "usage: mailproc_sim KIND FILE COUNT [HOLD_US [GAP_US]]\n");
    return 2;
  }
  int count = std::atoi(argv[3]);
  long hold_us = argc > 4 ? std::atol(argv[4]) : 0;
  long gap_us = argc > 5 ? std::atol(argv[5]) : 0;
  HANDLE file = testing_support::OpenSharingAll(argv[2]);
  if (file == INVALID_HANDLE_VALUE) return 1;
  for (int i = 0; i < count; ++i) {
    if (!testing_support::LockByte0(file)) return 1;
    uint8_t buf[msgbase::kHeaderSize];
    if (!HeaderIo(file, buf, false)) return Fail("read");
    uint8_t read[msgbase::kHeaderSize];
    std::memcpy(read, buf, sizeof read);
    Bump(buf, msgbase::kOffMsgCount);
    Bump(buf, msgbase::kOffHighMsg);
    Bump(buf, msgbase::kOffNextId);
    Pause(hold_us);
    // Another writer that went past the lock loses one of the two updates.
    uint8_t now[msgbase::kHeaderSize];
    if (!HeaderIo(file, now, false)) return Fail("read");
    if (std::memcmp(now, read, sizeof now) != 0) {
      std::fprintf(stderr,
                   "mailproc_sim: the header changed while byte 0 was "
                   "locked\n");
      return 1;
    }
    if (!HeaderIo(file, buf, true)) return Fail("write");
    OVERLAPPED byte0{};
    if (!UnlockFileEx(file, 0, 1, 0, &byte0)) return Fail("unlock");
    Pause(gap_us);
  }
  CloseHandle(file);
  std::printf("done %d\n", count);
  std::fflush(stdout);
  return 0;
}
