// The least a run can do, in two variants. For every ECHOAREA line of
// squish.cfg a reset reads the stored limits (open, read, close the .sqd),
// then opens .sqd and .sqi, reads the header, locks byte 0, checks that the
// data file still has a name (fstat) and that its name still stands for the
// held file (one stat of its whole path: same device and inode), reads the
// header again, writes it with the configured limits, unlocks, closes both and
// writes the area's log lines out (one write): 15 calls. A report
// (--report) reads the stored limits and writes the area's log line out:
// 4 calls. No checks beyond what the calls need.
//
// The plain floor takes every base path in its on-disk spelling: BASES_DIR
// is the folder that squish.cfg spells in capitals at the start of each
// path, and everything below it is in lower case on disk. Its opens walk
// the whole path.
//
// The design floor (--design) does what the tool's own name rules require
// and no more: each folder on the way is listed once, at its first use,
// and held open; a name is matched against its folder's listing without
// regard to case; the bases are opened relative to their folder's
// descriptor, and the data file's name is looked at under the lock by its
// whole path (a folder may have moved since it was listed).
//
// The overlapped floor (--overlap) makes the design floor's calls with the
// reads overlapped: 16 threads go through the next 256 areas, each listing
// a folder at its first use (once, whichever thread comes first), opening
// the area's data file read-only and reading its first page, and hand the
// descriptor over; the main thread takes it at the area's turn, reads the
// stored limits through it, closes it, and does everything else in order,
// as the design floor does. Cold, the disk then serves many reads at once
// instead of one after another.
//
//   arlimat_bench_floor [--report] SQUISH_CFG BASES_DIR LOG
//   arlimat_bench_floor --design [--report] SQUISH_CFG LOG
//   arlimat_bench_floor --overlap [--report] SQUISH_CFG LOG
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "msgbase/header.h"

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr int kFileFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
constexpr int kWorkers = 16;
constexpr size_t kWindow = 256;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "arlimat_bench_floor: %s: %s\n", what.c_str(),
               std::strerror(errno));
  // The read-ahead threads may still be running: no exit handlers.
  std::_Exit(1);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

int LockByte0(int fd, bool lock) {
  struct flock fl {};
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl);
}

class Log {
 public:
  explicit Log(const std::string& path)
      : fd_(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                 0666)) {
    if (fd_ < 0) Die(path);
  }
  ~Log() {
    Flush();
    close(fd_);
  }
  void Line(const char* text, int n) {
    buf_.append(text, static_cast<size_t>(n));
    buf_ += "\r\n";
  }
  // Every area's lines reach the file before the next area is treated.
  void Flush() {
    if (!buf_.empty() && write(fd_, buf_.data(), buf_.size()) < 0) Die("log");
    buf_.clear();
  }

 private:
  int fd_;
  std::string buf_;
};

char Fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

uint32_t FoldedHash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<uint8_t>(Fold(c))) * 16777619u;
  return h;
}

bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// A folder as listed at its first use, held open for the opens below it.
// Its names lie in one buffer, found by their folded hash in an open table
// of offsets built once the listing is whole: a hub's folder of 400,000
// names costs one probe and one comparison per lookup, which a map of
// nodes spread over the heap does not give.
class Folder {
 public:
  std::mutex guard;  // held over the listing, so that it happens once
  std::atomic<bool> listed{false};
  int fd = -1;
  std::string disk;  // its whole path, on-disk spelling, with a last '/'

  void Add(std::string_view name) {
    starts_.push_back(static_cast<uint32_t>(names_.size()));
    names_.append(name);
    names_ += '\0';
  }

  // Among case variants the first in byte order wins (the exact spelling,
  // which the tool prefers, has no variant beside it in these folders).
  void Index() {
    size_t size = 16;
    while (size < 2 * starts_.size()) size *= 2;
    table_.assign(size, 0);
    mask_ = size - 1;
    for (uint32_t start : starts_) {
      std::string_view name = At(start + 1);
      size_t i = FoldedHash(name) & mask_;
      for (; table_[i] != 0; i = (i + 1) & mask_) {
        if (!FoldedEqual(At(table_[i]), name)) continue;
        if (name < At(table_[i])) table_[i] = start + 1;
        break;
      }
      if (table_[i] == 0) table_[i] = start + 1;
    }
    starts_ = {};
  }

  // The on-disk spelling of `name`, ended by a NUL.
  std::string_view Match(std::string_view name) const {
    std::string_view found = Find(name);
    if (found.empty()) {
      errno = ENOENT;
      Die(std::string(name));
    }
    return found;
  }

  // The same, or "" when the folder has no such name.
  std::string_view Find(std::string_view name) const {
    for (size_t i = FoldedHash(name) & mask_; table_[i] != 0;
         i = (i + 1) & mask_)
      if (FoldedEqual(At(table_[i]), name)) return At(table_[i]);
    return {};
  }

 private:
  // Table entries hold a name's start plus one, so that 0 is free.
  std::string_view At(uint32_t entry) const {
    return std::string_view(names_.data() + entry - 1);
  }

  std::string names_;
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> table_;
  size_t mask_ = 0;
};

// The folders of the configured base paths, by their configured spelling,
// shared by the threads of the overlapped floor: the map under one mutex,
// each folder's listing under its own guard.
class Folders {
 public:
  const Folder& Find(const std::string& dir) {
    Folder* folder;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      auto [it, fresh] = cache_.try_emplace(dir);
      if (fresh) it->second = std::make_unique<Folder>();
      folder = it->second.get();
    }
    if (folder->listed) return *folder;
    std::lock_guard<std::mutex> hold(folder->guard);
    if (!folder->listed) {
      Open(folder, dir);
      folder->listed = true;
    }
    return *folder;
  }

 private:
  void Open(Folder* folder, const std::string& dir) {
    if (dir.empty()) {
      folder->fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder->disk = "/";
    } else {
      size_t slash = dir.rfind('/');
      // The floor walks from the root: a relative path has no parent here.
      if (slash == std::string::npos) {
        errno = EINVAL;
        Die(dir + ": the design floor takes absolute base paths only");
      }
      const Folder& parent = Find(dir.substr(0, slash));
      std::string_view name = parent.Match(dir.substr(slash + 1));
      folder->fd = openat(parent.fd, name.data(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
      folder->disk = parent.disk + std::string(name) + "/";
    }
    if (folder->fd < 0) Die(dir.empty() ? "/" : dir);
    List(folder, dir);
  }

  static void List(Folder* f, const std::string& dir) {
    alignas(8) thread_local char buf[kChunk];
    for (;;) {
      ssize_t got = getdents64(f->fd, buf, sizeof buf);
      if (got < 0) Die(dir);
      if (got == 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* ent = reinterpret_cast<const dirent64*>(buf + at);
        at += ent->d_reclen;
        std::string_view name(ent->d_name);
        if (name == "." || name == "..") continue;
        f->Add(name);
      }
    }
    f->Index();
  }

  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<Folder>> cache_;
};

// One thread's way into the folders, through a map of its own (the shared
// one only at its first sight of a folder, so that the threads do not meet
// at its mutex for every area); consecutive areas of one folder skip both.
class Recent {
 public:
  explicit Recent(Folders& folders) : folders_(folders) {}

  // The folder that `dir` (absolute, '/'-separated, "" for the root) names.
  const Folder& Get(std::string_view dir) {
    if (last_ != nullptr && dir == last_dir_) return *last_;
    last_dir_ = dir;
    auto [it, fresh] = seen_.try_emplace(last_dir_);
    if (fresh) it->second = &folders_.Find(last_dir_);
    last_ = it->second;
    return *last_;
  }

 private:
  Folders& folders_;
  std::unordered_map<std::string, const Folder*> seen_;
  std::string last_dir_;
  const Folder* last_ = nullptr;
};

struct Area {
  std::string path;  // as configured
  uint32_t max = 0, skip = 0, days = 0;
};

// Where an area's files are, for the calls: names relative to a folder,
// and the data file's whole path for the look at its name.
struct Place {
  int dir = AT_FDCWD;
  std::string sqd, sqi;
  std::string whole;
};

struct Stored {
  uint32_t skip, max, days;
};

// `fd` is the data file opened read-only by a read-ahead thread, or -1.
Stored ReadStored(const Place& at, int fd = -1) {
  uint8_t h[256];
  if (fd < 0) fd = openat(at.dir, at.sqd.c_str(), O_RDONLY | kFileFlags);
  if (fd < 0 || pread(fd, h, sizeof h, 0) != sizeof h) Die(at.sqd);
  close(fd);
  return {msgbase::GetLe32(h + msgbase::kOffSkipCount),
          msgbase::GetLe32(h + msgbase::kOffMsgLimit),
          msgbase::GetLe16(h + msgbase::kOffAgeLimit)};
}

void ReportArea(const Area& a, const Place& at, Log& log, int ahead = -1) {
  Stored was = ReadStored(at, ahead);
  char line[256];
  int n = std::snprintf(line, sizeof line, "   %s %u/%u/%u", a.path.c_str(),
                        was.skip, was.max, was.days);
  log.Line(line, n < static_cast<int>(sizeof line) ? n : 0);
  log.Flush();
}

void ResetArea(const Area& a, const Place& at, Log& log, int ahead = -1) {
  uint8_t h[256];
  Stored was = ReadStored(at, ahead);

  int fd = openat(at.dir, at.sqd.c_str(), O_RDWR | kFileFlags);
  int fi = openat(at.dir, at.sqi.c_str(), O_RDWR | kFileFlags);
  if (fd < 0 || fi < 0) Die(a.path);
  if (pread(fd, h, sizeof h, 0) != sizeof h) Die(at.sqd);
  if (LockByte0(fd, true) != 0) Die(at.sqd);
  struct stat held {
  }, named{};
  if (fstat(fd, &held) != 0 || held.st_nlink == 0) Die(at.sqd);
  if (stat(at.whole.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino)
    Die(at.sqd);
  if (pread(fd, h, sizeof h, 0) != sizeof h) Die(at.sqd);
  msgbase::PutLe32(h + msgbase::kOffSkipCount, a.skip);
  msgbase::PutLe32(h + msgbase::kOffMsgLimit, a.max);
  msgbase::PutLe16(h + msgbase::kOffAgeLimit, static_cast<uint16_t>(a.days));
  if (pwrite(fd, h, sizeof h, 0) != sizeof h) Die(at.sqd);
  LockByte0(fd, false);
  close(fi);
  close(fd);

  char line[256];
  int n = std::snprintf(line, sizeof line, "   %s was %u/%u/%u now %u/%u/%u",
                        a.path.c_str(), was.skip, was.max, was.days, a.skip,
                        a.max, a.days);
  log.Line(line, n < static_cast<int>(sizeof line) ? n : 0);
  log.Flush();
}

// "ECHOAREA TAG /PATH/NAME -$ -$M500 -$S10 -$D30".
bool ParseArea(std::string_view line, Area* a) {
  if (line.substr(0, 9) != "ECHOAREA ") return false;
  size_t path = line.find(' ', 9);
  if (path == std::string_view::npos) return false;
  size_t end = line.find(' ', ++path);
  a->path = line.substr(path, end - path);
  for (size_t f = line.find("-$", end); f != std::string_view::npos;
       f = line.find("-$", f + 2)) {
    uint32_t v = static_cast<uint32_t>(std::atoi(line.data() + f + 3));
    switch (line[f + 2]) {
      case 'M':
        a->max = v;
        break;
      case 'S':
        a->skip = v;
        break;
      case 'D':
        a->days = v;
        break;
      default:
        break;
    }
  }
  return true;
}

// The plain floor's place: the configured path with BASES_DIR, which is
// on-disk already, in place of its capitals, and the rest in lower case.
Place OnDisk(const Area& a, const std::string& bases_dir) {
  std::string stem =
      bases_dir + Lower(std::string_view(a.path).substr(bases_dir.size()));
  return {AT_FDCWD, stem + ".sqd", stem + ".sqi", stem + ".sqd"};
}

// The design floor's place; a report looks up only the data file.
Place Listed(const Area& a, bool report, Recent& folders) {
  std::string_view path = a.path;
  size_t slash = path.rfind('/');
  const Folder& f = folders.Get(path.substr(0, slash));
  std::string name(path.substr(slash + 1));
  Place at{f.fd, std::string(f.Match(name + ".SQD")), "", ""};
  if (!report) {
    at.sqi = f.Match(name + ".SQI");
    at.whole = f.disk + at.sqd;
  }
  return at;
}

// The overlapped floor's read-ahead threads. They take the areas in order,
// at most a window ahead of the main thread's turn, and hand over each data
// file's descriptor (-1 when its open failed: the main thread then opens it
// itself).
class ReadAhead {
 public:
  ReadAhead(const std::vector<Area>& areas, Folders& folders)
      : areas_(areas), folders_(folders), fds_(areas.size()) {
    for (auto& fd : fds_) fd.store(kPending, std::memory_order_relaxed);
    for (int i = 0; i < kWorkers; ++i)
      threads_.emplace_back([this] { Work(); });
  }
  // Every area is taken before this runs, so no thread waits any more.
  ~ReadAhead() {
    for (auto& t : threads_) t.join();
  }

  // Area k's turn: its descriptor, once a thread has it.
  int Take(size_t k) {
    int fd = fds_[k].load();
    if (fd == kPending) {
      std::unique_lock<std::mutex> hold(mutex_);
      // The threads may be asleep on a window that is no longer full.
      room_.notify_all();
      main_waits_for_ = k;
      handed_.wait(hold, [&] { return (fd = fds_[k].load()) != kPending; });
      main_waits_for_ = kNone;
    }
    done_ = k + 1;
    // Waking the threads for every area would cost a wake-up each; a batch
    // of areas at a time keeps the window nearly full.
    if ((k + 1) % kBatch == 0 && sleepers_ > 0) {
      std::lock_guard<std::mutex> hold(mutex_);
      room_.notify_all();
    }
    return fd;
  }

 private:
  static constexpr int kPending = -2;
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr size_t kBatch = 64;

  void Work() {
    Recent recent(folders_);
    std::string name;
    alignas(8) char page[4096];
    for (size_t k; (k = next_.fetch_add(1)) < areas_.size();) {
      if (k >= done_ + kWindow) {
        std::unique_lock<std::mutex> hold(mutex_);
        ++sleepers_;
        room_.wait(hold, [&] { return k < done_ + kWindow; });
        --sleepers_;
      }
      std::string_view path = areas_[k].path;
      size_t slash = path.rfind('/');
      const Folder& f = recent.Get(path.substr(0, slash));
      name.assign(path.substr(slash + 1));
      name += ".SQD";
      std::string_view disk = f.Find(name);
      int fd =
          disk.empty() ? -1 : openat(f.fd, disk.data(), O_RDONLY | kFileFlags);
      if (fd >= 0 && pread(fd, page, sizeof page, 0) < 0) {
        // The main thread's own read meets the same error.
      }
      fds_[k] = fd;
      if (main_waits_for_ == k) {
        std::lock_guard<std::mutex> hold(mutex_);
        handed_.notify_one();
      }
    }
  }

  const std::vector<Area>& areas_;
  Folders& folders_;
  std::vector<std::atomic<int>> fds_;
  std::atomic<size_t> next_{0};  // the next area a thread takes
  std::atomic<size_t> done_{0};  // the areas whose turn has come
  // The sleeps, without spinning: a sleeper is counted (or flagged) before
  // it looks at what it waits for, and every store is sequentially
  // consistent, so a wake-up is never lost and none is made for nobody.
  std::mutex mutex_;
  std::condition_variable room_;    // the window has room again
  std::condition_variable handed_;  // the main thread's area is ready
  std::atomic<int> sleepers_{0};
  std::atomic<size_t> main_waits_for_{kNone};  // the area it sleeps on
  std::vector<std::thread> threads_;
};

// Calls `each` for every ECHOAREA line of squish.cfg, in order.
template <typename Each>
void ForEachArea(const char* path, Each each) {
  int cfg = open(path, O_RDONLY | O_CLOEXEC);
  if (cfg < 0) Die(path);
  std::string pending;
  static char chunk[kChunk];
  for (;;) {
    ssize_t got = read(cfg, chunk, sizeof chunk);
    if (got < 0) Die(path);
    if (got == 0) break;
    pending.append(chunk, static_cast<size_t>(got));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos;
         start = nl + 1) {
      Area a;
      if (ParseArea(std::string_view(pending).substr(start, nl - start), &a))
        each(a);
    }
    pending.erase(0, start);
  }
  close(cfg);
}

// A spread hub holds more folders than the usual soft limit of descriptors.
void RaiseDescriptorLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool report = false, design = false, overlap = false;
  for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
    if (std::strcmp(argv[1], "--report") == 0)
      report = true;
    else if (std::strcmp(argv[1], "--design") == 0)
      design = true;
    else if (std::strcmp(argv[1], "--overlap") == 0)
      design = overlap = true;
    else
      argc = 0;
  }
  if (argc != (design ? 3 : 4)) {
    std::fprintf(stderr,
                 "usage: arlimat_bench_floor [--report] SQUISH_CFG BASES_DIR "
                 "LOG\n"
                 "       arlimat_bench_floor --design [--report] SQUISH_CFG "
                 "LOG\n"
                 "       arlimat_bench_floor --overlap [--report] SQUISH_CFG "
                 "LOG\n");
    return 2;
  }
  std::string bases_dir = design ? "" : argv[2];
  Log log(argv[design ? 2 : 3]);
  Folders folders;
  Recent recent(folders);
  if (design) RaiseDescriptorLimit();
  auto treat = [&](const Area& a, int ahead) {
    Place at = design ? Listed(a, report, recent) : OnDisk(a, bases_dir);
    if (report)
      ReportArea(a, at, log, ahead);
    else
      ResetArea(a, at, log, ahead);
  };
  if (!overlap) {
    ForEachArea(argv[1], [&](const Area& a) { treat(a, -1); });
    return 0;
  }
  // The threads need the areas ahead of the main thread's turn.
  std::vector<Area> areas;
  ForEachArea(argv[1], [&](const Area& a) { areas.push_back(a); });
  ReadAhead ahead(areas, folders);
  for (size_t k = 0; k < areas.size(); ++k) treat(areas[k], ahead.Take(k));
  return 0;
}
