// Holds the lock byte of a data file from a second process, as other mail
// programs on Windows do.
//   lock_holder KIND FILE
// Takes an exclusive LockFileEx lock of byte 0 (waiting for it), prints
// "locked", then reads commands from stdin until it ends: "write SOURCE"
// copies SOURCE's bytes over the start of FILE through the locked handle, as
// the holder adding messages would, and prints "written". At the end of
// stdin it unlocks, prints "released" and exits. KIND is accepted for the
// POSIX holder's sake; Windows has one kind of lock.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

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

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lock_holder KIND FILE\n");
    return 2;
  }
  HANDLE file =
      CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "open %s: %lu\n", argv[2], GetLastError());
    return 2;
  }
  OVERLAPPED at{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    std::fprintf(stderr, "LockFileEx: %lu\n", GetLastError());
    return 2;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("write ", 0) != 0) continue;
    std::printf(CopyOver(file, line.substr(6)) ? "written\n" : "failed\n");
    std::fflush(stdout);
  }
  UnlockFileEx(file, 0, 1, 0, &at);
  std::printf("released\n");
  std::fflush(stdout);
  CloseHandle(file);
  return 0;
}
