// The real platform's lock kind, seen from a second process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/os.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

// F_GETLK names the holder of a classic lock by its pid; an open-file-
// description lock belongs to no process and shows as pid -1. The product
// takes OFD locks; the classic-locks build takes classic ones everywhere.
TEST(PosixOsLock, TakesTheKindOfLockThisBuildChose) {
  testing_support::TempDir dir;
  const std::string path = dir.Path("base.sqd");
  testing_support::WriteFile(path, std::string(256, '\0'));
  IoResult fd = SystemOs().Open(path, OpenMode::kReadWriteExisting);
  ASSERT_TRUE(fd.ok());
  ASSERT_TRUE(SystemOs().LockByte0(static_cast<int>(fd.value), true).ok());

  pid_t child = fork();
  if (child == 0) {
    int probe = open(path.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    if (probe < 0 || fcntl(probe, F_GETLK, &fl) != 0) _exit(10);
    if (fl.l_type == F_UNLCK) _exit(11);
    _exit(fl.l_pid == -1 ? 0 : fl.l_pid == getppid() ? 1 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
#ifdef ARLIMAT_CLASSIC_LOCKS
  EXPECT_EQ(WEXITSTATUS(status), 1) << "a classic lock, held by this process";
#else
  EXPECT_EQ(WEXITSTATUS(status), 0) << "an open-file-description lock";
#endif
  SystemOs().LockByte0(static_cast<int>(fd.value), false);
  SystemOs().Close(static_cast<int>(fd.value));
}

}  // namespace
}  // namespace platform
