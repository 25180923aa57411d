// Reading ahead of the run: a few worker threads list the folders and open
// the data files of the areas that come next, read-only, and read their
// first page, so that a cold run finds folders, inodes and headers in the
// caches. Nothing they do is an outcome: the run's thread still lists (taking
// a worker's listing of a folder in place of its own first listing of it),
// opens (on POSIX taking a worker's descriptor in place of its own open of
// the same path), reads the header, locks, writes and closes as a run
// without them does, in order.
//
// Rules the pool keeps, and why:
// - A worker never closes a descriptor of a base where a close may drop
//   another descriptor's lock (POSIX). With classic record locks any close
//   of any descriptor of a locked file drops the lock, and a base configured
//   twice or a hard-linked pair is one file under two names. The run's
//   thread closes every descriptor the workers opened, at an area's turn
//   before its layer open, or when the window is emptied at its own open,
//   and never while it holds a base lock: the layer's opens all come before
//   its lock.
// - A worker's failed open or read is dropped: the run's thread opens and
//   reads at its turn as it would without the pool. A worker's read never
//   waits: one that meets another program's lock (Windows, where such a lock
//   stops reads) fails. Descriptors or memory refused to a worker shrink the
//   window. An open of the run's thread that is refused descriptors while
//   the window holds some empties the window and is tried once more; only
//   then is the refusal the run's.
// - A folder is listed once: by a worker, whose entries the run's thread
//   replays at its first listing of that path, or by the run's thread. One
//   that a worker is listing is waited for, unless a stop comes; a worker's
//   failed or refused listing is dropped and the run's thread lists the
//   folder itself. A second listing of a folder is always the run's own.
//   The descriptor of a folder a worker listed counts in the window as a
//   data file's does until the run's thread takes it (keeping it for the
//   folder cache, or closing it: a folder's descriptor holds no lock), and
//   is closed as the window's others are when it is emptied or the pool
//   ends.
// - Workers start with the stop signals blocked, so a stop reaches the run's
//   thread (Windows: console events come on a thread of their own and set
//   what the run's thread reads between areas and what ends its waits). On
//   a stop or a fatal exit the process ends without waiting for a worker
//   inside a system call; the state workers touch is their own, or the
//   system Os's, and is never freed under them.
// - Where a file deleted under an open handle may keep its name and a close
//   drops no other handle's lock (Windows), the run's thread takes no
//   worker's descriptor and opens each name itself, and a worker closes its
//   own once it has read: kept, it would stand in the way of other programs
//   that open a base denying reading, or move, replace or delete it. While
//   open it shares reading, writing and deleting. The caches are warmed all
//   the same. No worker ends there before the process: one with nothing to
//   do, quiet or stopped, waits for work.
#ifndef ARLIMAT_TOOL_READ_AHEAD_H_
#define ARLIMAT_TOOL_READ_AHEAD_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os.h"
#include "platform/text_file.h"
#include "tool/config_scan.h"

namespace tool {

// How many areas may be read ahead with `limit` descriptors (what
// Os::DescriptorLimit gives; Windows sets no bound and gets the whole
// window): 0 leaves the run serial.
size_t ReadAheadWindow(uint64_t limit);

// The Os the run's thread uses while the pool reads ahead: it forwards every
// call to `inner`, except an open of a path a worker opened for the area
// whose turn it is, which gets that worker's descriptor. Workers call
// `inner` itself, which must take calls from several threads at once.
class ReadAheadOs final : public platform::Os {
 public:
  // A clock in nanoseconds that any thread may read; what tells fast reads
  // from slow ones. The default is the system's steady clock.
  using Clock = int64_t (*)();
  ReadAheadOs(platform::Os& inner, size_t window, int workers,
              Clock clock = nullptr);
  // Ends the workers, waits for the opens in hand and closes every
  // descriptor still held, unless LeaveToExit was called.
  ~ReadAheadOs() override;
  ReadAheadOs(const ReadAheadOs&) = delete;
  ReadAheadOs& operator=(const ReadAheadOs&) = delete;

  // Whether another area may be queued now, and how many are.
  bool HasRoom() const;
  size_t Queued() const;
  // Queues the data file `path` (as the lookup will open it) of the area at
  // squish.cfg's line `line`; lines come in increasing order.
  void Queue(uint64_t line, std::string path);
  // The same for each (line, path) of `batch`, with one wake of the
  // workers; empties `batch`.
  void Queue(std::vector<std::pair<uint64_t, std::string>>& batch);
  // The area at `line` has its turn; no base lock is held. Descriptors of
  // earlier lines are closed; this line's, once its worker is done, is the
  // one the next open of its path gets, and is closed by the next open of
  // any other path or by the next turn.
  void Turn(uint64_t line);
  // Queues a listing of the folder `path`, as the folder cache will pass
  // it to ListDirKept or ListDir; a path queued before, or once the window
  // is empty, is not queued again.
  void QueueListing(std::string path);
  // The same for each of `paths`, with one wake of the workers; empties it.
  void QueueListings(std::vector<std::string>& paths);
  // The folders whose listing a worker made since the last call, for the
  // run's thread to take (its next listing of each is the worker's).
  void Landed(std::vector<std::string>* paths);
  // Makes the workers stop taking work.
  void Abandon();
  // Abandon, and the destructor then waits for nothing and closes nothing:
  // for a process that ends next, whose exit closes the descriptors.
  void LeaveToExit();
  // How many areas may be queued at most now (shrinks on refusals).
  size_t window() const;
  // Whether the caches serve the run as fast as the workers could fill
  // them, so that nothing should be queued now: the workers' reads came
  // fast, and the run's own have not come slow since.
  bool Quiet() const;

  platform::IoResult Open(const std::string& path,
                          platform::OpenMode mode) override;
  platform::IoResult OpenAt(int folder, const std::string& path, size_t name_at,
                            platform::OpenMode mode) override;
  int Close(int fd) override { return inner_.Close(fd); }
  platform::IoResult ReadAt(int fd, uint64_t offset, void* buf,
                            size_t n) override;
  platform::IoResult ReadAtOnce(int fd, uint64_t offset, void* buf,
                                size_t n) override {
    return inner_.ReadAtOnce(fd, offset, buf, n);
  }
  platform::IoResult WriteAt(int fd, uint64_t offset, const void* buf,
                             size_t n) override {
    return inner_.WriteAt(fd, offset, buf, n);
  }
  platform::FileStat StatFd(int fd) override { return inner_.StatFd(fd); }
  platform::FileStat StatPath(const std::string& path, bool follow) override {
    return inner_.StatPath(path, follow);
  }
  platform::IoResult LockByte0(int fd, bool lock) override {
    return inner_.LockByte0(fd, lock);
  }
  int WriteAccess(const std::string& path) override {
    return inner_.WriteAccess(path);
  }
  int ReadLink(const std::string& path, std::string* target) override {
    return inner_.ReadLink(path, target);
  }
  uint32_t UserId() override { return inner_.UserId(); }
  int ListDir(const std::string& path, const ListVisit& visit) override;
  int ListDirKept(const std::string& path, const ListVisit& visit,
                  int* kept) override;
  platform::FileStat StatAt(int folder, const std::string& path, size_t name_at,
                            bool follow) override {
    return inner_.StatAt(folder, path, name_at, follow);
  }
  uint64_t DescriptorLimit() override { return inner_.DescriptorLimit(); }
  int64_t MonotonicMs() override { return inner_.MonotonicMs(); }
  bool SleepMs(int64_t ms) override { return inner_.SleepMs(ms); }
  int64_t WallClockNs() override { return inner_.WallClockNs(); }
  bool RecordLocksWork() override { return inner_.RecordLocksWork(); }
  int StopRequest() override { return inner_.StopRequest(); }

  struct Shared;  // what the workers share with the run's thread
  struct Listed;  // a folder a worker listed

 private:
  // The handed descriptor for an open of `path` (as OpenAt takes it), or -1
  // after closing one held for another path or for a file the name no
  // longer stands for.
  int TakeHanded(int folder, const std::string& path, size_t name_at,
                 platform::OpenMode mode);
  // The listing of `path` a worker made, once any worker at it is done;
  // false when there is none to take, and from then on.
  bool TakeListing(const std::string& path, Listed* taken);
  // Gives `taken`'s entries to `visit` and its descriptor to *kept (none:
  // closed).
  int Replay(Listed& taken, const ListVisit& visit, int* kept);
  // Closes every descriptor the window holds; false when it held none.
  bool EmptyWindow();
  bool Refused(int err) const;
  // At an area's turn: how fast the run's own open and reads of the area
  // before were (`*slow`), where no worker had read it; while quiet, enough
  // slow ones wake the pool. True when, awake, the turn is to be judged
  // with the workers' reads, under the lock the turn takes anyway.
  bool JudgeOwnTurn(bool* slow);
  // Starts workers up to `workers_`; under the lock.
  void StartWorkers();
  class OwnTimer;

  platform::Os& inner_;
  std::shared_ptr<Shared> shared_;
  std::string handed_path_;
  int handed_fd_ = -1;
  bool left_to_exit_ = false;
  const int workers_;
  uint64_t handed_dev_ = 0;
  uint64_t handed_ino_ = 0;
  int64_t own_ns_ = 0;     // the run's own opens and reads of this area
  bool own_read_ = false;  // it opened a file itself, read-only
  bool timing_ = true;     // this area's own opens and reads are timed
  // At the last turn no slot was left or in a worker's hands, and nothing
  // was queued since.
  bool idle_ = false;
  uint64_t quiet_turns_ = 0;
  int own_turns_ = 0;
  int own_slow_ = 0;
};

// The areas squish.cfg defines after the line the run is at, among the
// lines its reader has read and checked already, found by a scan of their
// own that has no effect at all: no warning, no log, no check, no stop. The
// run's scan still decides what each line is, and when.
class UpcomingAreas {
 public:
  UpcomingAreas(const platform::TextReader& config,
                const RunSettings& settings);
  ~UpcomingAreas();
  // The next accepted area's line and path; false at the end.
  bool Next(uint64_t* line, std::string* path);

 private:
  struct Silent;
  const platform::TextReader& config_;
  platform::TextReader::Peek peek_;
  const RunSettings& settings_;
  ScanBuffers buffers_;
  std::unique_ptr<Silent> silent_;
};

}  // namespace tool

#endif  // ARLIMAT_TOOL_READ_AHEAD_H_
