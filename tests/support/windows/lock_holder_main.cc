// Holds the lock byte of a data file from a second process, as other mail
// programs on Windows do.
//   lock_holder KIND FILE
// Takes an exclusive LockFileEx lock of byte 0 (waiting for it), prints
// "locked", then reads commands from stdin until it ends: "write SOURCE"
// copies SOURCE's bytes over the start of FILE through the locked handle, as
// the holder adding messages would, and prints "written". At the end of
// stdin it unlocks, prints "released" and exits. Windows has one kind of
// lock, so any KIND of the POSIX holder takes it. Two kinds hold the file by
// its share mode instead, as programs that open a base for themselves do:
// "deny-all" opens it sharing nothing, "deny-write" sharing only reading;
// either prints "held", then "released" at the end of stdin.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "support/windows/held_base.h"

namespace {

bool CopyOver(HANDLE file, const std::string& source) {
  std::ifstream in(source, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string data = bytes.str();
  OVERLAPPED at{};
  DWORD done = 0;
  return in &&
         WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &done,
                   &at) &&
         done == data.size();
}

}  // namespace

// Holds FILE open with the share mode `share` until stdin ends.
int HoldShared(const char* path, DWORD share) {
  HANDLE file = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "open %s: %lu\n", path, GetLastError());
    return 2;
  }
  std::printf("held\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
  }
  CloseHandle(file);
  std::printf("released\n");
  std::fflush(stdout);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lock_holder KIND FILE\n");
    return 2;
  }
  const std::string kind = argv[1];
  if (kind == "deny-all") return HoldShared(argv[2], 0);
  if (kind == "deny-write") return HoldShared(argv[2], FILE_SHARE_READ);
  HANDLE file = testing_support::OpenSharingAll(argv[2]);
  if (file == INVALID_HANDLE_VALUE || !testing_support::LockByte0(file))
    return 2;
  std::printf("locked\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("write ", 0) != 0) continue;
    std::printf(CopyOver(file, line.substr(6)) ? "written\n" : "failed\n");
    std::fflush(stdout);
  }
  OVERLAPPED at{};
  UnlockFileEx(file, 0, 1, 0, &at);
  std::printf("released\n");
  std::fflush(stdout);
  CloseHandle(file);
  return 0;
}
