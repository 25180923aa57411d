// How the Windows helper programs hold a base as other mail programs do: the
// data file opened sharing everything, and byte 0 locked with LockFileEx.
#ifndef ARLIMAT_TESTS_SUPPORT_WINDOWS_HELD_BASE_H_
#define ARLIMAT_TESTS_SUPPORT_WINDOWS_HELD_BASE_H_

#include <windows.h>

#include <cstdio>

namespace testing_support {

// `path` opened for reading and writing, sharing reading, writing and
// deleting; INVALID_HANDLE_VALUE, with the reason on stderr, when it fails.
inline HANDLE OpenSharingAll(const char* path) {
  HANDLE file =
      CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    std::fprintf(stderr, "open %s: %lu\n", path, GetLastError());
  return file;
}

// Waits for and takes the exclusive lock of byte 0; false, with the reason
// on stderr, when it fails.
inline bool LockByte0(HANDLE file) {
  OVERLAPPED at{};
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the byte.
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) return true;
  std::fprintf(stderr, "LockFileEx: %lu\n", GetLastError());
  return false;
}

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_WINDOWS_HELD_BASE_H_
