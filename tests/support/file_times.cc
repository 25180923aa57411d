/*
 * Sets and reads a file's modification time by converting between the system clock and the file
 * clock.
 */
#include "support/file_times.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace testing_support {

void SetMtimeSec(const std::string& path, int64_t sec) {
  std::error_code ec;
  std::filesystem::last_write_time(
      path,
      std::chrono::file_clock::from_sys(
          std::chrono::sys_seconds(std::chrono::seconds(sec))),
      ec);
  ASSERT_FALSE(ec) << path << ": " << ec.message();
}

int64_t MtimeSec(const std::string& path) {
  std::error_code ec;
  auto t = std::filesystem::last_write_time(path, ec);
  if (ec) return -1;
  // Rounds down, not toward zero: half a second before the epoch gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(
             std::chrono::file_clock::to_sys(t))
      .time_since_epoch()
      .count();
}

}  // namespace testing_support
