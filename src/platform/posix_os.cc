#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os.h"
#include "platform/signals.h"

namespace platform {
namespace {

int64_t ClockNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Classic record locks belong to the process: closing *any* descriptor to the
// locked file drops them. Open-file-description locks belong to the open, so
// they are preferred; the two kinds conflict with each other on Linux, which
// keeps us interlocked with programs that use either.
int SetLock(int fd, bool lock) {
  struct flock fl {};
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
#if defined(F_OFD_SETLK) && !defined(ARLIMAT_CLASSIC_LOCKS)
  static bool ofd_missing = false;
  if (!ofd_missing) {
    int rc;
    do {
      fl.l_pid = 0;
      rc = fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return 0;
    if (errno != EINVAL) return errno;
    ofd_missing = true;  // kernel older than 3.15
  }
#endif
  int rc;
  do {
    rc = fcntl(fd, F_SETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

FileStat FromStat(const struct stat& st) {
  FileStat out;
  out.exists = true;
  out.is_dir = S_ISDIR(st.st_mode);
  out.is_regular = S_ISREG(st.st_mode);
  out.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  out.inode = st.st_ino;
  out.links = st.st_nlink;
  return out;
}

class PosixOs final : public Os {
 public:
  IoResult Open(const std::string& path, OpenMode mode) override {
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (mode) {
      case OpenMode::kReadOnly:
        flags |= O_RDONLY | O_NONBLOCK;
        break;
      case OpenMode::kReadWriteExisting:
        flags |= O_RDWR | O_NONBLOCK;
        break;
      case OpenMode::kAppendCreate:
        flags |= O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK;
        break;
    }
    int fd;
    do {
      fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {-1, errno};
    // Read-only opens and the log refuse what is not a regular file: a log
    // on a FIFO or device could block every write. A read-write open of a
    // directory fails by itself, and a FIFO or device gives no header that
    // passes the layer's checks, so the layer's opens skip the fstat.
    if (mode == OpenMode::kReadOnly || mode == OpenMode::kAppendCreate) {
      struct stat st {};
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        close(fd);
        return {-1, err};
      }
    }
    return {fd, 0};
  }

  int Close(int fd) override { return close(fd) == 0 ? 0 : errno; }

  IoResult ReadAt(int fd, uint64_t offset, void* buf, size_t n) override {
    auto* p = static_cast<unsigned char*>(buf);
    size_t got = 0;
    int err = 0;
    while (got < n) {
      ssize_t r = pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    std::memset(p + got, 0, n - got);
    return {static_cast<int64_t>(got), err};
  }

  IoResult WriteAt(int fd, uint64_t offset, const void* buf,
                   size_t n) override {
    const auto* p = static_cast<const unsigned char*>(buf);
    bool append = offset == kAtEnd;
    size_t put = 0;
    while (put < n) {
      ssize_t w = append ? write(fd, p + put, n - put)
                         : pwrite(fd, p + put, n - put,
                                  static_cast<off_t>(offset + put));
      if (w < 0) {
        if (errno == EINTR) continue;
        return {static_cast<int64_t>(put), errno};
      }
      if (w == 0) return {static_cast<int64_t>(put), EIO};
      put += static_cast<size_t>(w);
    }
    return {static_cast<int64_t>(put), 0};
  }

  FileStat Stat(const std::string& path) override {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      FileStat out;
      out.err = errno;
      return out;
    }
    return FromStat(st);
  }

  IoResult OpenDirectory(const std::string& path) override {
    int fd;
    do {
      fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {-1, errno};
    return {fd, 0};
  }

  FileStat StatFd(int fd) override {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      FileStat out;
      out.err = errno;
      return out;
    }
    return FromStat(st);
  }

  IoResult LockByte0(int fd, bool lock) override {
    int err = SetLock(fd, lock);
    return {err == 0 ? 0 : -1, err};
  }

  // The effective ids decide, as they do for open().
  int WriteAccess(const std::string& path) override {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
  }

  int ListDir(const std::string& path,
              const std::function<void(std::string_view)>& visit) override {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return errno;
    int err = 0;
    for (;;) {
      errno = 0;
      dirent* ent = readdir(dir);
      if (ent == nullptr) {
        err = errno;
        break;
      }
      std::string_view name(ent->d_name);
      if (name == "." || name == "..") continue;
      visit(name);
    }
    closedir(dir);
    return err;
  }

  int64_t MonotonicMs() override { return ClockNs(CLOCK_MONOTONIC) / 1000000; }

  void SleepMs(int64_t ms) override {
    if (ms <= 0) return;
    timespec ts{static_cast<time_t>(ms / 1000),
                static_cast<long>((ms % 1000) * 1000000)};
    // A stop signal ends the sleep; any other one only interrupts it.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR && StopSignal() == 0) {
    }
  }

  int64_t WallClockNs() override { return ClockNs(CLOCK_REALTIME); }

  bool RecordLocksWork() override {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    int fd = -1;
#ifdef O_TMPFILE
    fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
      std::string name = std::string(dir) + "/arlimat-lock-XXXXXX";
      fd = mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) unlink(name.c_str());
    }
    // Without a scratch file the answer is unknown; saying "present" makes the
    // layer try the lock and give up rather than write unserialised.
    if (fd < 0) return true;
    bool works = SetLock(fd, true) == 0;
    if (works) SetLock(fd, false);
    close(fd);
    return works;
  }
};

}  // namespace

Os& SystemOs() {
  static PosixOs os;
  return os;
}

}  // namespace platform
