// The one seam between Arlimat and the operating system. Everything above it
// (name lookup, text files, the tick clock) is ordinary code, so tests can
// swap the answers through a fake without touching the real disk layout.
#ifndef ARLIMAT_PLATFORM_OS_H_
#define ARLIMAT_PLATFORM_OS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// A call's outcome with the system's code (errno; on Windows a tagged Win32
// code) saved at the moment of failure; `value` is a descriptor or a byte
// count, -1 when the call failed before doing anything. ClassifyError tells
// what a code means.
struct IoResult {
  int64_t value = -1;
  int err = 0;
  bool ok() const { return value >= 0 && err == 0; }
};

// What a call that failed was doing: a code means different things at
// different operations (a refusal at a read is a share that is held, at a
// lock a lock held elsewhere).
enum class FileOp { kOpen, kRead, kWrite, kLock, kClose, kStat, kList };

// The few kinds of failure that the code above the seam tells apart. Each
// platform sorts its own codes into them, in its own file; the code's own
// text stays for the messages (ErrorText).
enum class ErrorKind {
  kNone,         // no failure: the code was 0
  kAbsent,       // no such file
  kNotAFolder,   // a folder on the path is something else
  kNotRegular,   // the name stands for a folder, FIFO, device or socket: no
                 // file to open, taken for an absent one with its own reason
  kHeld,         // another program holds the file or its lock
  kRefused,      // refused to this process, or its device or share failed:
                 // the file is there but cannot be had now
  kNoLocks,      // a lock: the file system gives no record locks
  kNoResources,  // the system refused descriptors or memory
  kOther,        // anything else
};

// The kind of the code `err` that the operation `op` failed with.
ErrorKind ClassifyError(FileOp op, int err);

// The system's own codes for failures found above the seam: a name longer
// than any open takes, an allocation that failed, and a file refused by a
// check of its owner or mode.
extern const int kErrNameTooLong;
extern const int kErrNoMemory;
extern const int kErrNotPermitted;

// Every open is non-blocking, so that no FIFO or device that takes a name
// after the folder was listed can make a run wait, and never follows a
// symbolic link as the last component (ELOOP on POSIX), so that a link put in
// after the listing is caught by the open. The name lookup decides which
// names stand for regular files and which links may be followed; only the
// log's opens check again, after the open, and refuse anything else.
enum class OpenMode {
  kReadOnly,           // an existing file, read only
  kReadWriteExisting,  // an existing file, never created
  kAppendExisting,     // text log: appended to, never created
  kAppendCreate,       // text log: appended to, created when absent
};

// What a folder's entry is. A symbolic link is kLink, whatever it leads to:
// the lookup judges a link before anything is opened through it, and a
// listing costs no look at what its links lead to.
enum class EntryType { kRegular, kDirectory, kOther, kLink };

// Not an errno of any system: the lookup refused a symbolic link that belongs
// neither to this process's user nor to the owner of the file it leads to.
// Callers take it for an absent name; ErrorText gives its reason.
inline constexpr int kErrForeignLink = 0x4c4e4b;

// Not an errno either: the name stands for a FIFO, a device or a socket (on
// Windows a device name or a pipe), which no open of a file takes. A folder
// gives EISDIR. ErrorText gives "not a regular file".
inline constexpr int kErrNotRegular = 0x4e5247;

// Not an errno either: a run as root refused to write a file that may be
// another user's hard link to a file of root's or of a third user (see
// NameLookup::JudgeWritten). Callers take it for an absent name too.
inline constexpr int kErrForeignHardLink = 0x484c4e;

// The user id of no file's owner: what UserId() answers where the system has
// no such ids.
inline constexpr uint32_t kNoUser = ~uint32_t{0};

// What the system says of a file: of an open descriptor (StatFd), or of a
// name (StatPath). err is 0 or the errno of a failed call, and then nothing
// else is filled.
struct FileStat {
  int err = 0;
  EntryType type = EntryType::kOther;
  bool is_link = false;  // StatPath without following: the name is a link
  uint64_t dev = 0;      // device and inode together name the file
  uint64_t ino = 0;
  uint64_t links = 0;  // 0 once every name of an open file is gone
  uint64_t size = 0;
  int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
  uint32_t uid = 0;      // owner
  uint32_t mode = 0;     // permission bits (07777)
};

// The offset of WriteAt that appends.
inline constexpr uint64_t kAtEnd = ~uint64_t{0};

// Every call returns at once unless it says otherwise, and never prints.
// Errors come back as the system's code: an errno on POSIX, a Win32 code on
// Windows, tagged so that it equals no errno (platform/win32.h); an errno
// named below for Windows stands for the Win32 codes of its kind. No call
// throws, except ListDir where `visit` throws.
class Os {
 public:
  virtual ~Os() = default;

  // value is a descriptor of this Os, err is 0; or value -1 and err the
  // errno. A missing name gives ENOENT (kAppendCreate creates it instead,
  // mode 0666 less the umask on POSIX), a symbolic link ELOOP on POSIX (on
  // Windows the system follows it). A directory: POSIX gives a read-only
  // open of it and EISDIR for the other modes; Windows gives EISDIR, and
  // kErrNotRegular for a device name or a pipe, since its own refusal reads
  // as access denied. The append modes refuse anything but a regular file
  // (POSIX: EISDIR or kErrNotRegular). Windows: a base opened elsewhere without
  // sharing gives EBUSY; a read-only open and a kReadWriteExisting one
  // share reading, writing and deleting, so that another program may still
  // rename or delete the file beside it.
  virtual IoResult Open(const std::string& path, OpenMode mode) = 0;
  // 0 or the errno of the failed close (EIO on a network file system, where
  // a write can fail only at its close); the descriptor is gone either way,
  // so a close is never retried. POSIX: closing any descriptor to a file
  // drops the classic record locks this process holds on it.
  virtual int Close(int fd) = 0;
  // Reads up to n bytes at offset; the rest of buf is zero-filled. value is
  // the count read (0 at or past the end of the file); err is set when a
  // read failed before n bytes arrived (EIO; EISDIR for a directory on
  // POSIX). POSIX retries EINTR; Windows retries a read that meets a lock
  // held elsewhere on the locked-read schedule and then gives EAGAIN.
  virtual IoResult ReadAt(int fd, uint64_t offset, void* buf, size_t n) = 0;
  // ReadAt that never waits: a read that meets a lock held elsewhere fails
  // at once (Windows: with the lock violation), for a reader to whom such a
  // read is worth nothing. POSIX record locks never stop a read, so there it
  // is ReadAt.
  virtual IoResult ReadAtOnce(int fd, uint64_t offset, void* buf, size_t n) = 0;
  // Writes n bytes at offset, or at the end of the file for kAtEnd (the log,
  // opened for appending). value is the count written; err is set when fewer
  // than n went out (ENOSPC, EFBIG, EIO; EIO too when the system wrote
  // nothing and gave no reason). POSIX retries EINTR.
  virtual IoResult WriteAt(int fd, uint64_t offset, const void* buf,
                           size_t n) = 0;
  // For the checks made on a descriptor after its open. Windows gives links
  // 0 once the file is deleted or its name stands for another file, uid 0
  // and mode 0444 or 0666 from the read-only attribute.
  virtual FileStat StatFd(int fd) = 0;
  // The file a name stands for now, without opening it (an open and close
  // would drop a classic record lock held on it). `follow`: a symbolic link
  // is taken as what it leads to; otherwise the link itself is described.
  // A missing name gives err ENOENT. Windows looks through a handle that
  // asks no access and shares everything, so it disturbs no other program.
  virtual FileStat StatPath(const std::string& path, bool follow) = 0;
  // Locks or unlocks the single byte at offset 0, never waiting. A failure
  // classifies as kHeld when another process holds it, kNoLocks when the
  // file system gives no such locks. POSIX takes open-file-description locks
  // where the kernel has them, classic ones otherwise.
  virtual IoResult LockByte0(int fd, bool lock) = 0;
  // 0 when this process may open the file for writing, else the errno that
  // says why not (EACCES, EROFS; EPERM for an append-only or immutable file
  // on POSIX; ENOENT for a missing one; EACCES for a directory on Windows).
  // Asked of the system by name, never by an open for writing (POSIX reads
  // the append-only or immutable mark through a read-only open); only for
  // files of which no lock is held.
  virtual int WriteAccess(const std::string& path) = 0;
  // Where the symbolic link `path` leads, as stored in the link (a relative
  // target is relative to the link's folder). 0 or errno (EINVAL: not a
  // link; ENAMETOOLONG: a target that may have been cut); Windows: EINVAL.
  virtual int ReadLink(const std::string& path, std::string* target) = 0;
  // The user this process acts as in permission checks (the effective uid);
  // kNoUser on Windows.
  virtual uint32_t UserId() = 0;
  // Calls visit for every entry except "." and "..", with its type and its
  // inode number as the listing gives it (POSIX: d_ino; Windows: 0, none).
  // Returns 0 or errno: ENOENT for a missing folder, ENOTDIR (Windows: ENOENT
  // or EINVAL) for a file. Windows reports only kRegular and kDirectory. An
  // exception thrown by visit closes the folder on its way out.
  using ListVisit =
      std::function<void(std::string_view name, EntryType type, uint64_t ino)>;
  virtual int ListDir(const std::string& path, const ListVisit& visit) = 0;
  // ListDir that also leaves in *kept a descriptor of the folder it listed,
  // for OpenAt and StatAt (the caller closes it), or -1 when none is kept:
  // the listing failed, or the platform opens nothing relative to a folder
  // (Windows). The descriptor is the listing's own and is not inherited by
  // child processes.
  virtual int ListDirKept(const std::string& path, const ListVisit& visit,
                          int* kept) = 0;
  // Open and StatPath of `path` with its part from name_at on taken relative
  // to the folder descriptor `folder` from ListDirKept, which spares the
  // system the walk of the folders before it; `folder` -1 or a platform
  // without such calls (Windows) takes the whole path. The results are
  // those of Open and StatPath.
  virtual IoResult OpenAt(int folder, const std::string& path, size_t name_at,
                          OpenMode mode) = 0;
  virtual FileStat StatAt(int folder, const std::string& path, size_t name_at,
                          bool follow) = 0;
  // How many descriptors this process may hold open at once (POSIX: the
  // soft RLIMIT_NOFILE), asked anew at each call; UINT64_MAX when the
  // system sets no bound (Windows, whose handles have none a run could
  // meet), 0 where none is known.
  virtual uint64_t DescriptorLimit() = 0;
  // Milliseconds since this Os was made, on a monotonic clock; never fails.
  virtual int64_t MonotonicMs() = 0;
  // Waits ms milliseconds (not at all for ms <= 0), unless a stop is asked
  // before or during the wait: then it returns at once. True when a stop
  // request stands as it returns, so a caller that waits needs no look of
  // its own at StopRequest.
  virtual bool SleepMs(int64_t ms) = 0;
  // Nanoseconds since 1970-01-01 UTC on the system's clock, which can jump;
  // for the log's time stamps only, never for measuring a wait.
  virtual int64_t WallClockNs() = 0;
  // True when this system has exclusive record locks; asks nothing of any
  // file (whether a file system gives them shows at the lock itself).
  virtual bool RecordLocksWork() = 0;
  // The first stop asked of the process so far, as its signal's number (a
  // console event gives the number of the signal it stands for), or 0. Reads
  // a flag that the catching of stop signals sets: no system call, so a run
  // can ask between any two steps.
  virtual int StopRequest() = 0;
};

// Whether closing a descriptor can drop a lock held through another one of
// the same file: POSIX's classic record locks can; a Windows lock belongs to
// its handle alone.
extern const bool kCloseMayDropOtherLocks;

// Whether a file deleted while a descriptor holds it may keep its name until
// that descriptor closes, so that StatPath of the name still finds it: on
// Windows (where Wine shows no pending delete at all, and opens of the name
// still succeed); POSIX removes the name at once.
extern const bool kDeletedNameLingersWhileOpen;

// The system's own text for a code that one of these calls returned, as
// messages to the sysop quote it: for a Win32 code FormatMessage's, on one
// line in the console's code page; for an errno the C runtime's.
// kErrForeignLink, kErrNotRegular and kErrForeignHardLink have their own.
std::string ErrorText(int err);

// The process's working folder, as messages to the sysop name it; empty when
// the system cannot tell.
std::string CurrentFolder();

// The real operating system, made at the first call.
Os& SystemOs();

// The Os of the installed platform (platform/platform.h): SystemOs() unless
// a run or a test installed another.
Os& CurrentOs();

// Move-only owner of a descriptor from CurrentOs() at the time it is handed
// over, which is the Os that opened it; closes it through that Os at scope
// end, whatever is installed by then.
class File {
 public:
  File() = default;
  explicit File(int fd) : os_(&CurrentOs()), fd_(fd) {}
  File(File&& other) noexcept : os_(other.os_), fd_(other.Release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Reset(); }

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

 private:
  Os* os_ = nullptr;
  int fd_ = -1;
};

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_OS_H_
