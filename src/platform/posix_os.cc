// PosixOs, the Os of Linux and the other POSIX systems: files through
// open/openat, pread, pwrite, fstat, lstat/stat/fstatat and close, all
// retried on EINTR but close; folders through open and getdents64 where the
// C library has it (the descriptor can then be kept for opens relative to
// it), else opendir/readdir; the lock byte through fcntl
// (F_OFD_SETLK where the kernel has it, else F_SETLK); the clocks through
// clock_gettime, and the sleep through posix_signals.cc; write access through
// faccessat and, on Linux, the FS_IOC_GETFLAGS marks. Hazards: classic record
// locks belong to the process, so closing any descriptor to a locked file drops
// its lock (see SetLock); a descriptor is closed once, never retried, since a
// failed close has freed it already; every open is non-blocking and follows no
// final link, so a FIFO or a link put in after the listing cannot stall or
// redirect a run.
#include <dirent.h>
#include <fcntl.h>
#ifdef __linux__
#include <linux/fs.h>
#endif
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/local_time.h"
#include "platform/os.h"
#include "platform/signals.h"

// getdents64 came with glibc 2.30.
#if defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30))
#define ARLIMAT_HAVE_GETDENTS64 1
#else
#define ARLIMAT_HAVE_GETDENTS64 0
#endif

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
int SetLock(int fd, bool lock, bool ofd) {
  struct flock fl {};
  fl.l_type = static_cast<short>(lock ? F_WRLCK : F_UNLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  int cmd = F_SETLK;
#ifdef F_OFD_SETLK
  if (ofd) cmd = F_OFD_SETLK;
#else
  (void)ofd;
#endif
  int rc;
  do {
    fl.l_pid = 0;
    rc = fcntl(fd, cmd, &fl);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

#if ARLIMAT_HAVE_GETDENTS64
// Closes a descriptor at scope end unless it is released.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};
#endif

EntryType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::kRegular;
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  return EntryType::kOther;
}

FileStat FromStat(const struct stat& st) {
  FileStat out;
  out.type = TypeOf(st.st_mode);
  out.is_link = S_ISLNK(st.st_mode);
  out.dev = static_cast<uint64_t>(st.st_dev);
  out.ino = static_cast<uint64_t>(st.st_ino);
  out.links = st.st_nlink;
  out.size = static_cast<uint64_t>(st.st_size);
  out.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  out.uid = st.st_uid;
  out.mode = st.st_mode & 07777;
  return out;
}

class PosixOs final : public Os {
 public:
  // Nothing is probed at start: no file is made or locked before a base.
  PosixOs() : start_ns_(ClockNs(CLOCK_MONOTONIC)) {}

  IoResult Open(const std::string& path, OpenMode mode) override {
    return OpenIn(AT_FDCWD, path.c_str(), mode);
  }

  IoResult OpenAt(int folder, const std::string& path, size_t name_at,
                  OpenMode mode) override {
    if (folder < 0) return Open(path, mode);
    return OpenIn(folder, path.c_str() + name_at, mode);
  }

  // O_NOFOLLOW costs nothing where there is no link; where one is, the open
  // fails with ELOOP and the lookup judges the link before following it.
  static IoResult OpenIn(int folder, const char* name, OpenMode mode) {
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    switch (mode) {
      case OpenMode::kReadOnly:
        flags |= O_RDONLY;
        break;
      case OpenMode::kReadWriteExisting:
        flags |= O_RDWR;
        break;
      case OpenMode::kAppendExisting:
        flags |= O_WRONLY | O_APPEND;
        break;
      case OpenMode::kAppendCreate:
        flags |= O_WRONLY | O_APPEND | O_CREAT;
        break;
    }
    int fd;
    do {
      fd = openat(folder, name, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {-1, errno};
    // The log refuses what is not a regular file: a log on a FIFO or device
    // could block every write. The lookup keeps every other open off such
    // files, so they need no fstat of their own.
    if (mode == OpenMode::kAppendCreate || mode == OpenMode::kAppendExisting) {
      struct stat st {};
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : kErrNotRegular;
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

  // A record lock never stops a read here.
  IoResult ReadAtOnce(int fd, uint64_t offset, void* buf, size_t n) override {
    return ReadAt(fd, offset, buf, n);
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

  FileStat StatFd(int fd) override {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      FileStat out;
      out.err = errno;
      return out;
    }
    return FromStat(st);
  }

  FileStat StatPath(const std::string& path, bool follow) override {
    return StatAt(-1, path, 0, follow);
  }

  FileStat StatAt(int folder, const std::string& path, size_t name_at,
                  bool follow) override {
    struct stat st {};
    const char* name = path.c_str();
    if (folder < 0)
      folder = AT_FDCWD;
    else
      name += name_at;
    if (fstatat(folder, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
      FileStat out;
      out.err = errno;
      return out;
    }
    return FromStat(st);
  }

  // A kernel without open-file-description locks (before 3.15) refuses the
  // command with EINVAL; the run's first lock finds that out, and classic
  // locks are taken from then on.
  IoResult LockByte0(int fd, bool lock) override {
    int err = SetLock(fd, lock, ofd_);
    if (err == EINVAL && ofd_) {
      ofd_ = false;
      err = SetLock(fd, lock, false);
    }
    return {err == 0 ? 0 : -1, err};
  }

  // The effective ids decide, as they do for open(). An append-only or
  // immutable file passes faccessat but refuses open(O_RDWR) with EPERM; its
  // flags are read through a read-only open that neither waits nor follows a
  // link (a name that is a link keeps faccessat's word). This runs only where
  // no lock is held: the close would drop one.
  int WriteAccess(const std::string& path) override {
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
#if defined(FS_IOC_GETFLAGS)
    int fd = open(path.c_str(),
                  O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    int flags = 0;
    bool marked = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                  (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
    close(fd);
    if (marked) return EPERM;
#endif
    return 0;
  }

  int ReadLink(const std::string& path, std::string* target) override {
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) return errno;
    // A target that fills the buffer may have been cut short.
    if (static_cast<size_t>(n) == sizeof buf) return ENAMETOOLONG;
    target->assign(buf, static_cast<size_t>(n));
    return 0;
  }

  uint32_t UserId() override { return geteuid(); }

#if ARLIMAT_HAVE_GETDENTS64
  // The listing reads the folder's own descriptor, which is then kept or
  // closed: no stat of the folder and no second descriptor, as opendir
  // and fdopendir would cost.
  int ListDir(const std::string& path, const ListVisit& visit) override {
    int kept = -1;
    int err = ListDirKept(path, visit, &kept);
    if (kept >= 0) close(kept);
    return err;
  }

  int ListDirKept(const std::string& path, const ListVisit& visit,
                  int* kept) override {
    *kept = -1;
    int fd;
    do {
      fd = open(path.c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    ScopedFd folder(fd);  // closed when visit throws or the listing fails
    alignas(dirent64) char buf[32 * 1024];
    for (;;) {
      ssize_t got = getdents64(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      if (got == 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* ent = reinterpret_cast<const dirent64*>(buf + at);
        at += ent->d_reclen;
        std::string_view name(ent->d_name);
        if (name == "." || name == "..") continue;
        visit(name, EntryTypeOf(fd, ent->d_name, ent->d_type),
              static_cast<uint64_t>(ent->d_ino));
      }
    }
    *kept = folder.Release();
    return 0;
  }
#else
  int ListDir(const std::string& path, const ListVisit& visit) override {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
    if (dir == nullptr) return errno;
    for (;;) {
      errno = 0;
      dirent* ent = readdir(dir.get());
      if (ent == nullptr) return errno;
      std::string_view name(ent->d_name);
      if (name == "." || name == "..") continue;
      visit(name, EntryTypeOf(dirfd(dir.get()), ent->d_name, ent->d_type),
            static_cast<uint64_t>(ent->d_ino));
    }
  }

  // Without a way to list a descriptor and keep it, nothing is kept.
  int ListDirKept(const std::string& path, const ListVisit& visit,
                  int* kept) override {
    *kept = -1;
    return ListDir(path, visit);
  }
#endif

  uint64_t DescriptorLimit() override {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY)
      return UINT64_MAX;
    return static_cast<uint64_t>(lim.rlim_cur);
  }

  int64_t MonotonicMs() override {
    return (ClockNs(CLOCK_MONOTONIC) - start_ns_) / 1000000;
  }

  bool SleepMs(int64_t ms) override { return SleepUnlessStopped(ms); }

  int64_t WallClockNs() override { return ClockNs(CLOCK_REALTIME); }

  int StopRequest() override { return StopSignal(); }

  // Record locks are a service of the kernel; whether a file system gives
  // them shows at each base's own lock.
  bool RecordLocksWork() override { return true; }

 private:
  // Entry types come with the listing; only a file system that does not
  // give them costs a look at the entry itself, never following a link.
  static EntryType EntryTypeOf(int folder, const char* name,
                               unsigned char d_type) {
    switch (d_type) {
      case DT_REG:
        return EntryType::kRegular;
      case DT_DIR:
        return EntryType::kDirectory;
      case DT_LNK:
        return EntryType::kLink;
      case DT_UNKNOWN:
        break;
      default:
        return EntryType::kOther;
    }
    struct stat st {};
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return EntryType::kOther;
    return S_ISLNK(st.st_mode) ? EntryType::kLink : TypeOf(st.st_mode);
  }

  int64_t start_ns_;
  // Open-file-description locks unless the build asks for classic ones or
  // the kernel turns out to lack them.
#if defined(F_OFD_SETLK) && !defined(ARLIMAT_CLASSIC_LOCKS)
  bool ofd_ = true;
#else
  bool ofd_ = false;
#endif
};

}  // namespace

std::string CurrentFolder() {
  std::string folder(256, '\0');
  while (getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return {};
    folder.resize(folder.size() * 2);
  }
  folder.resize(std::strlen(folder.c_str()));
  return folder;
}

void LocalCalendarTime(std::time_t secs, std::tm* out) {
  localtime_r(&secs, out);
}

extern const bool kCloseMayDropOtherLocks = true;
extern const bool kDeletedNameLingersWhileOpen = false;

Os& SystemOs() {
  static PosixOs os;
  return os;
}

}  // namespace platform
