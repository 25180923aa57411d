// The real platform: its lock kind, seen from a second process, and the
// folders it lists and keeps open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <string>

#include "platform/os.h"
#include "support/byte0_lock.h"
#include "support/skips.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Byte0Holder;
using testing_support::LockKind;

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
    const int holder = probe < 0 ? -2 : Byte0Holder(probe, LockKind::kClassic);
    if (holder == -2) _exit(10);
    if (holder == 0) _exit(11);
    _exit(holder == -1 ? 0 : holder == getppid() ? 1 : 12);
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

// Makes this process's kernel answer F_OFD_SETLK as one before 3.15 does,
// with EINVAL; every other call goes through. False when the filter cannot
// be installed.
bool RefuseOfdLocks() {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLK, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Who holds byte 0 of `path` as another open sees it: 0 nobody, -1 an
// open-file-description lock, else the pid of a classic lock's holder.
int HolderOfByte0(const std::string& path) {
  int probe = open(path.c_str(), O_RDWR);
  // The OFD query, as it shows this process's own classic locks too.
  const int holder = probe < 0 ? -2 : Byte0Holder(probe, LockKind::kOfd);
  if (probe >= 0) close(probe);
  return holder;
}

// A kernel without open-file-description locks: the first lock of the run
// falls back to a classic one, and the unlock that follows (and every lock
// after it) stays with the classic kind.
TEST(PosixOsLock, KernelWithoutOfdLocksGetsClassicOnes) {
  testing_support::TempDir dir;
  const std::string path = dir.Path("base.sqd");
  testing_support::WriteFile(path, std::string(256, '\0'));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    // A fresh Os, as a run starts with one.
    char ok = RefuseOfdLocks() ? 1 : 0;
    if (write(ready[1], &ok, 1) != 1 || !ok) _exit(20);
    Os& os = SystemOs();
    IoResult fd = os.Open(path, OpenMode::kReadWriteExisting);
    if (!fd.ok()) _exit(21);
    int h = static_cast<int>(fd.value);
    for (int round = 0; round < 2; ++round) {
      if (!os.LockByte0(h, true).ok()) _exit(22);
      if (HolderOfByte0(path) != getpid()) _exit(23);
      if (!os.LockByte0(h, false).ok()) _exit(24);
      if (HolderOfByte0(path) != 0) _exit(25);
    }
    _exit(0);
  }
  close(ready[1]);
  char ok = 0;
  bool told = read(ready[0], &ok, 1) == 1;
  close(ready[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (!told || !ok)
    SKIP_REFUSED_HERE() << "a seccomp filter cannot be installed here";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "20s: 22 lock refused, 23 not a classic lock, 24 unlock refused, "
         "25 still locked";
}

using Entries = std::map<std::string, EntryType>;

// Descriptors this process has open now.
size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

// The kept descriptor is the folder itself, not a path: what is opened and
// described relative to it is found there after the folder moved, and no
// child process inherits it.
TEST(PosixOsFolders, KeptListingIsTheFolderItselfAndStaysInThisProcess) {
  testing_support::TempDir tmp;
  const std::string dir = tmp.Path("hub");
  testing_support::MakeDir(dir + "/sub");
  testing_support::WriteFile(dir + "/Base.sqd", "base");
  ASSERT_EQ(symlink("Base.sqd", (dir + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  Os& os = SystemOs();
  Entries listed, kept_listing;
  ASSERT_EQ(
      os.ListDir(dir, [&](std::string_view name, EntryType type,
                          uint64_t) { listed[std::string(name)] = type; }),
      0);
  int kept = -1;
  ASSERT_EQ(os.ListDirKept(
                dir,
                [&](std::string_view name, EntryType type, uint64_t) {
                  kept_listing[std::string(name)] = type;
                },
                &kept),
            0);
  ASSERT_GE(kept, 0);
  File folder(kept);
  EXPECT_EQ(listed, (Entries{{"Base.sqd", EntryType::kRegular},
                             {"sub", EntryType::kDirectory},
                             {"link", EntryType::kLink},
                             {"fifo", EntryType::kOther}}));
  EXPECT_EQ(kept_listing, listed);
  EXPECT_NE(fcntl(kept, F_GETFD) & FD_CLOEXEC, 0);

  ASSERT_EQ(std::rename(dir.c_str(), tmp.Path("moved").c_str()), 0);
  const size_t at = dir.size() + 1;
  IoResult r = os.OpenAt(kept, dir + "/Base.sqd", at, OpenMode::kReadOnly);
  ASSERT_TRUE(r.ok()) << r.err;
  File base(static_cast<int>(r.value));
  char buf[8];
  EXPECT_EQ(os.ReadAt(base.fd(), 0, buf, sizeof buf).value, 4);
  EXPECT_EQ(os.OpenAt(kept, dir + "/link", at, OpenMode::kReadOnly).err, ELOOP)
      << "a final link is not followed";
  EXPECT_TRUE(os.StatAt(kept, dir + "/link", at, false).is_link);
  FileStat through = os.StatAt(kept, dir + "/link", at, true);
  EXPECT_EQ(through.err, 0);
  EXPECT_EQ(through.ino, os.StatFd(base.fd()).ino);
  EXPECT_EQ(os.StatPath(dir + "/Base.sqd", true).err, ENOENT);
  EXPECT_EQ(os.OpenAt(-1, dir + "/Base.sqd", at, OpenMode::kReadOnly).err,
            ENOENT)
      << "no folder: the whole path";
}

TEST(PosixOsFolders, ListingThatFailsOrThrowsKeepsNothing) {
  testing_support::TempDir tmp;
  testing_support::MakeDir(tmp.Path("hub"));
  testing_support::WriteFile(tmp.Path("hub/a.sqd"), "");
  testing_support::WriteFile(tmp.Path("file"), "");
  struct Case {
    const char* name;
    std::string path;
    int err;
  };
  const Case cases[] = {
      {"missing folder", tmp.Path("none"), ENOENT},
      {"a file", tmp.Path("file"), ENOTDIR},
  };
  auto ignore = [](std::string_view, EntryType, uint64_t) {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int kept = 7;
    EXPECT_EQ(SystemOs().ListDirKept(c.path, ignore, &kept), c.err);
    EXPECT_EQ(kept, -1);
  }
  const size_t before = OpenDescriptors();
  int kept = 7;
  EXPECT_THROW(
      SystemOs().ListDirKept(
          tmp.Path("hub"),
          [](std::string_view, EntryType, uint64_t) { throw std::bad_alloc(); },
          &kept),
      std::bad_alloc);
  EXPECT_EQ(kept, -1);
  EXPECT_EQ(OpenDescriptors(), before) << "the folder is closed";
}

}  // namespace
}  // namespace platform
