// WindowsOs, the Os of Windows: files through CreateFileW, ReadFile and
// WriteFile at an OVERLAPPED offset, GetFileInformationByHandle(Ex) and
// CloseHandle, behind small integer descriptors of its own; folders through
// FindFirstFileW/FindNextFileW; the lock byte through LockFileEx and
// UnlockFileEx; the clocks through GetTickCount64, GetSystemTimeAsFileTime
// and a wait on the stop event. Errors are the Win32 codes, tagged
// (Win32Error); every path goes to the system in the long form, spelled in
// the first code page that names an existing file (SystemPath). Hazards:
// byte-range locks are mandatory, so a read of a header locked elsewhere fails
// with a lock violation and is retried on the locked-read schedule; a directory
// or a device name opened as a file would read as "access denied" or block, so
// both are refused with reasons of their own (EISDIR, kErrNotRegular); the base
// files share delete, so a packer can still rename over a base this run holds,
// which StatFd reports as a file with no links. The workers that read ahead
// call it beside the run's thread: the table of descriptors has a lock of
// its own, held for no system call, and lives to the process's end, since a
// stopped run leaves to the exit a worker that may still be inside a call.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "platform/locked_read.h"
#include "platform/os.h"
#include "platform/signals.h"
#include "platform/win32.h"

namespace platform {

std::wstring WideName(std::string_view name) { return WideNames(name).front(); }

std::string NarrowName(std::wstring_view name) {
  if (name.empty()) return {};
  int len = static_cast<int>(name.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, name.data(), len, nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, name.data(), len, out.data(), n, nullptr,
                        nullptr);
  return out;
}

namespace {

int LastError() { return Win32Error(GetLastError()); }

constexpr int kBadHandle = Win32Error(ERROR_INVALID_HANDLE);

std::wstring CurrentFolderWide() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring folder(n, L'\0');
  n = GetCurrentDirectoryW(n, folder.data());
  if (n == 0 || n >= folder.size()) return {};
  folder.resize(n);
  return folder;
}

// The name the system is given for `path`: in the long form, so that no
// length limit applies, and in the first code page whose spelling names an
// existing file, or the first when none does (a log that is created).
std::wstring SystemPath(const std::string& path) {
  const std::wstring cwd = CurrentFolderWide();
  std::vector<std::wstring> names = WideNames(path);
  for (std::wstring& name : names) name = LongPathForm(name, cwd);
  if (names.size() > 1) {
    for (const std::wstring& name : names)
      if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES)
        return name;
  }
  return names.front();
}

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

DWORD Chunk(size_t left) {
  constexpr size_t kMaxChunk = 1u << 30;
  return static_cast<DWORD>(left < kMaxChunk ? left : kMaxChunk);
}

// The file behind an open handle, as the volume and the file system name it.
struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const FileId&) const = default;
};

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

int64_t FileTimeNs(const FILETIME& ft) {
  uint64_t ticks = uint64_t{ft.dwHighDateTime} << 32 | ft.dwLowDateTime;
  // 100 ns ticks since 1601; the Unix epoch is 11644473600 s later.
  constexpr uint64_t kEpochTicks = 116444736000000000u;
  return static_cast<int64_t>(ticks - kEpochTicks) * 100;
}

FileStat FromInfo(const BY_HANDLE_FILE_INFORMATION& info) {
  FileStat out;
  bool dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.type = dir ? EntryType::kDirectory : EntryType::kRegular;
  out.is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  out.dev = info.dwVolumeSerialNumber;
  out.ino = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  out.links = info.nNumberOfLinks;
  out.size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  out.mtime_ns = FileTimeNs(info.ftLastWriteTime);
  out.mode =
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  return out;
}

class WindowsOs final : public Os {
 public:
  // Nothing is probed at start: no file is made or locked before a base.
  WindowsOs() : start_ms_(GetTickCount64()) {}

  IoResult Open(const std::string& path, OpenMode mode) override {
    std::wstring wide = SystemPath(path);
    // A device name (CON, NUL, COM1) or a pipe is no file: refused before
    // the system is asked, whose open of one can fail for reasons of its own
    // or wait.
    if (wide.rfind(L"\\\\.\\", 0) == 0) return {-1, kErrNotRegular};
    // A directory is refused by its own reason; CreateFileW would refuse it
    // only with "access denied", which would read as a base held elsewhere.
    DWORD attrs = GetFileAttributesW(wide.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES &&
        (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return {-1, EISDIR};
    DWORD access = 0;
    // The base files deny nothing, delete sharing included, so that a packer
    // may move one away or delete it beside this run, and one renaming with
    // POSIX semantics (newer Windows) may replace it; a classic rename over
    // an open file is refused whatever it shares. A read-only open shares
    // as much: those the read-ahead workers hold for areas still to come
    // are read-only ones. The log shares reading and writing, as the C
    // runtime's default does.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
      case OpenMode::kReadOnly:
        access = GENERIC_READ;
        share |= FILE_SHARE_DELETE;
        break;
      case OpenMode::kReadWriteExisting:
        access = GENERIC_READ | GENERIC_WRITE;
        share |= FILE_SHARE_DELETE;
        break;
      case OpenMode::kAppendExisting:
        access = FILE_APPEND_DATA | SYNCHRONIZE;
        break;
      case OpenMode::kAppendCreate:
        access = FILE_APPEND_DATA | SYNCHRONIZE;
        disposition = OPEN_ALWAYS;
        break;
    }
    HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {-1, LastError()};
    // Only files on a disk: a device name (NUL, COM1, a pipe) is refused,
    // so that no read or write can wait on it.
    if (GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      return {-1, kErrNotRegular};
    }
    std::lock_guard<std::mutex> lock(mu_);
    int fd = next_fd_++;
    files_.emplace(fd, Entry{h, std::move(wide)});
    return {fd, 0};
  }

  int Close(int fd) override {
    HANDLE h = INVALID_HANDLE_VALUE;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = files_.find(fd);
      if (it == files_.end()) return kBadHandle;
      h = it->second.handle;
      files_.erase(it);
    }
    return CloseHandle(h) ? 0 : LastError();
  }

  IoResult ReadAt(int fd, uint64_t offset, void* buf, size_t n) override {
    HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return {-1, kBadHandle};
    return RetryLockedRead(*this, Win32Error(ERROR_LOCK_VIOLATION),
                           [&] { return ReadOnce(h, offset, buf, n); });
  }

  IoResult ReadAtOnce(int fd, uint64_t offset, void* buf, size_t n) override {
    HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return {-1, kBadHandle};
    return ReadOnce(h, offset, buf, n);
  }

  IoResult WriteAt(int fd, uint64_t offset, const void* buf,
                   size_t n) override {
    HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return {-1, kBadHandle};
    const auto* p = static_cast<const unsigned char*>(buf);
    size_t put = 0;
    while (put < n) {
      DWORD done = 0;
      BOOL ok;
      // A handle opened for appending only writes at the end, whatever
      // position it is given; the others are told where.
      if (offset == kAtEnd) {
        ok = WriteFile(h, p + put, Chunk(n - put), &done, nullptr);
      } else {
        OVERLAPPED ov = At(offset + put);
        ok = WriteFile(h, p + put, Chunk(n - put), &done, &ov);
      }
      if (!ok) return {static_cast<int64_t>(put), LastError()};
      if (done == 0)
        return {static_cast<int64_t>(put), Win32Error(ERROR_WRITE_FAULT)};
      put += done;
    }
    return {static_cast<int64_t>(put), 0};
  }

  // links is 0 once the file the handle holds is deleted, or its name now
  // stands for another file (one renamed over it).
  FileStat StatFd(int fd) override {
    FileStat out;
    Entry entry{INVALID_HANDLE_VALUE, {}};
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = files_.find(fd);
      if (it != files_.end()) entry = it->second;
    }
    if (entry.handle == INVALID_HANDLE_VALUE) {
      out.err = kBadHandle;
      return out;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(entry.handle, &info)) {
      out.err = LastError();
      return out;
    }
    out = FromInfo(info);
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(entry.handle, FileStandardInfo, &standard,
                                     sizeof standard) &&
        standard.DeletePending)
      out.links = 0;
    if (out.links != 0 && !StillNamed(entry.path, IdOf(info))) out.links = 0;
    return out;
  }

  // A handle with no access that shares everything disturbs no other
  // program, and byte-range locks belong to their own handle.
  FileStat StatPath(const std::string& path, bool follow) override {
    FileStat out;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h =
        CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      out.err = LastError();
      return out;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info))
      out = FromInfo(info);
    else
      out.err = LastError();
    CloseHandle(h);
    return out;
  }

  IoResult LockByte0(int fd, bool lock) override {
    HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return {-1, kBadHandle};
    OVERLAPPED ov = At(0);
    BOOL ok = lock ? LockFileEx(
                         h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                         0, 1, 0, &ov)
                   : UnlockFileEx(h, 0, 1, 0, &ov);
    if (ok) return {0, 0};
    return {-1, LastError()};
  }

  // The read-only attribute is what refuses a write on a local disk; rights
  // given by an access list show only at the open.
  int WriteAccess(const std::string& path) override {
    DWORD attrs = GetFileAttributesW(SystemPath(path).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return LastError();
    // A directory refuses a write open as a read-only file does.
    if ((attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
      return Win32Error(ERROR_ACCESS_DENIED);
    return 0;
  }

  // Links are not judged here: the system resolves them at the open.
  int ReadLink(const std::string&, std::string*) override {
    return Win32Error(ERROR_NOT_A_REPARSE_POINT);
  }

  uint32_t UserId() override { return kNoUser; }

  int ListDir(const std::string& path, const ListVisit& visit) override {
    std::wstring pattern = SystemPath(path.empty() ? "." : path);
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      return err == ERROR_FILE_NOT_FOUND ? 0 : Win32Error(err);
    }
    int err = 0;
    do {
      std::wstring_view name(found.cFileName);
      if (name == L"." || name == L"..") continue;
      bool dir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      visit(NarrowName(name), dir ? EntryType::kDirectory : EntryType::kRegular,
            0);
    } while (FindNextFileW(h, &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) err = LastError();
    FindClose(h);
    return err;
  }

  // Nothing is opened relative to a folder: the system ignores case itself,
  // so the lookup lists no folder to keep.
  int ListDirKept(const std::string& path, const ListVisit& visit,
                  int* kept) override {
    *kept = -1;
    return ListDir(path, visit);
  }

  IoResult OpenAt(int, const std::string& path, size_t,
                  OpenMode mode) override {
    return Open(path, mode);
  }

  FileStat StatAt(int, const std::string& path, size_t, bool follow) override {
    return StatPath(path, follow);
  }

  // A process's handles run to millions: no bound a run meets.
  uint64_t DescriptorLimit() override { return UINT64_MAX; }

  int64_t MonotonicMs() override {
    return static_cast<int64_t>(GetTickCount64() - start_ms_);
  }

  bool SleepMs(int64_t ms) override { return SleepUnlessStopped(ms); }

  int64_t WallClockNs() override {
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    return FileTimeNs(ft);
  }

  int StopRequest() override { return StopSignal(); }

  // Byte-range locks are a service of the system; whether a share gives them
  // shows at each base's own lock.
  bool RecordLocksWork() override { return true; }

 private:
  struct Entry {
    HANDLE handle;
    std::wstring path;
  };

  HANDLE HandleOf(int fd) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = files_.find(fd);
    return it == files_.end() ? INVALID_HANDLE_VALUE : it->second.handle;
  }

  static IoResult ReadOnce(HANDLE h, uint64_t offset, void* buf, size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    size_t got = 0;
    int err = 0;
    while (got < n) {
      DWORD done = 0;
      OVERLAPPED ov = At(offset + got);
      if (!ReadFile(h, p + got, Chunk(n - got), &done, &ov)) {
        DWORD e = GetLastError();
        if (e != ERROR_HANDLE_EOF) err = Win32Error(e);
        break;
      }
      if (done == 0) break;
      got += done;
    }
    std::memset(p + got, 0, n - got);
    return {static_cast<int64_t>(got), err};
  }

  // Opening the name again gives no access and shares everything, so it
  // disturbs no other program; byte-range locks belong to their own handle,
  // so this second handle leaves the base lock alone.
  static bool StillNamed(const std::wstring& path, const FileId& held) {
    HANDLE h = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A name whose file is deleted but still open refuses every open with
    // "access denied" until the last handle closes.
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND &&
             err != ERROR_ACCESS_DENIED && err != ERROR_DELETE_PENDING;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool same = !GetFileInformationByHandle(h, &info) || IdOf(info) == held;
    CloseHandle(h);
    return same;
  }

  ULONGLONG start_ms_;
  mutable std::mutex mu_;  // guards files_ and next_fd_
  std::map<int, Entry> files_;
  // The layer's descriptors are this table's keys, not the C runtime's
  // numbers; they start past the console's so that none is taken for it.
  int next_fd_ = 3;
};

}  // namespace

std::string CurrentFolder() { return NarrowName(CurrentFolderWide()); }

void LocalCalendarTime(std::time_t secs, std::tm* out) {
  localtime_s(out, &secs);
}

extern const bool kCloseMayDropOtherLocks = false;
extern const bool kDeletedNameLingersWhileOpen = true;

// Never destroyed: a worker left to the exit may still be inside a call when
// the exit runs the destructors of statics.
Os& SystemOs() {
  static WindowsOs& os = *new WindowsOs;
  return os;
}

}  // namespace platform
