// What another process holds open, as Linux's /proc shows it: how a test
// tells that a run has reached a given base without timing it.
#ifndef ARLIMAT_TESTS_SUPPORT_OPEN_FILES_H_
#define ARLIMAT_TESTS_SUPPORT_OPEN_FILES_H_

#include <fcntl.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testing_support {

// True when process `pid` holds `path` open for reading and writing, as the
// layer's open does (the read of the stored limits opens it read-only).
inline bool HoldsOpenForWriting(pid_t pid, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (const auto& e : fs::directory_iterator(proc + "/fd", ec)) {
    std::error_code ec2;
    if (fs::read_symlink(e.path(), ec2).string() != path) continue;
    std::ifstream info(proc + "/fdinfo/" + e.path().filename().string());
    for (std::string key; info >> key;) {
      if (key != "flags:") continue;
      std::string octal;
      info >> octal;
      if ((std::stoi(octal, nullptr, 8) & O_ACCMODE) == O_RDWR) return true;
    }
  }
  return false;
}

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_OPEN_FILES_H_
