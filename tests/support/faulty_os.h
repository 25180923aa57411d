// The one fake of the platform: forwards to a real Os and, on request, fails
// the Nth call of a kind with an errno (once or from then on), cuts a read
// short, cuts a write short, or reports the lock byte as held. Its clock is
// fake and starts at 0 when the fake is made: sleeping advances it at once
// and is recorded, so lock retries run instantly and tests can see how long
// the code asked to wait. Calls from threads other than the one that made
// it (the workers that read ahead) are neither counted nor failed by the
// calls above: a test's Nth call stays the run's own Nth call. Only
// FailWorkerOpens and FailWorkerListings fail them, HoldWorkerListingsOf
// holds them, and worker_opens and worker_listings count them; listings_of
// counts every thread's.
#ifndef ARLIMAT_TESTS_SUPPORT_FAULTY_OS_H_
#define ARLIMAT_TESTS_SUPPORT_FAULTY_OS_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os.h"

namespace testing_support {

enum class Call {
  kOpen,
  kClose,
  kReadAt,
  kWriteAt,
  kLock,
  kUnlock,
  kListDir,
  kStatFd,
  kStatPath,
  kWriteAccess,
  kReadLink,
  kCount
};

class FaultyOs final : public platform::Os {
 public:
  explicit FaultyOs(platform::Os& real = platform::SystemOs());

  // Fails call number n (1-based, counted from now) of that kind with err;
  // with `from_then_on`, every later one too.
  void FailNth(Call call, int n, int err, bool from_then_on = false);
  // Every later open of exactly `path` fails with err (0: opens again).
  void FailOpensOf(const std::string& path, int err) {
    failing_opens_[path] = err;
  }
  // ReadAt number n (from now) returns only `bytes` bytes and no error.
  void ShortReadNth(int n, size_t bytes);
  // WriteAt number n (from now) writes only `bytes` bytes, then fails with err.
  void PartialWriteNth(int n, size_t bytes, int err);
  // The next `attempts` lock attempts fail with EAGAIN (-1: all of them).
  void HoldLock(int attempts);
  void SetRecordLocksWork(bool works) { locks_work_ = works; }
  // Lets `edit` change what every later successful StatFd or StatPath
  // reports (null: nothing), as a file swapped in by another program would.
  void OnStat(std::function<void(Call, platform::FileStat&)> edit) {
    on_stat_ = std::move(edit);
  }
  // UserId answers `uid` from now on, as a run by that user would see it.
  void SetUserId(uint32_t uid) { uid_ = uid; }
  // Every later listing of the folder `path` shows no entries at all, as
  // some network shares do while their files open.
  void ListNothing(const std::string& path) { list_nothing_.insert(path); }
  // ListDir number n (from now) throws std::bad_alloc from inside its
  // first visit, as a listing that runs out of memory would.
  void ThrowInListingNth(int n) {
    throw_in_listing_at_ = count(Call::kListDir) + n;
  }
  // SleepMs number n (from now) asks for a stop with `signo`, as a signal
  // that arrives while the code waits would; the first stop asked stays, and
  // a sleep begun after it returns at once, unrecorded.
  void StopAtSleep(int n, int signo) {
    stop_at_sleep_ = static_cast<int>(sleeps_.size()) + n;
    stop_signo_ = signo;
  }

  int count(Call call) const { return counts_[static_cast<size_t>(call)]; }
  void ResetCounts();
  // Opens for writing (any mode but kReadOnly) since the last ResetCounts.
  int write_opens() const { return write_opens_; }
  // Descriptors opened through this Os and not closed yet.
  size_t open_descriptors() const {
    std::lock_guard<std::mutex> lock(mu_);
    return open_fds_.size();
  }
  // Folder descriptors kept by ListDirKept and not closed yet.
  size_t folder_descriptors() const {
    std::lock_guard<std::mutex> lock(mu_);
    return folder_fds_.size();
  }
  // Opens and stats made relative to a folder descriptor since the last
  // ResetCounts.
  int relative_calls() const { return relative_calls_; }
  // Opens from other threads fail with `err` (0: none fail) once `after`
  // more of them have succeeded, as descriptors refused to the workers.
  void FailWorkerOpens(int err, int after = 0) {
    std::lock_guard<std::mutex> lock(mu_);
    worker_open_err_ = err;
    worker_opens_ok_left_ = after;
  }
  // Listings from other threads fail with `err` from now on (0: none fail).
  void FailWorkerListings(int err) {
    std::lock_guard<std::mutex> lock(mu_);
    worker_list_err_ = err;
  }
  // Listings of `path` from other threads wait, before they list, until
  // ReleaseWorkerListings; as a worker stuck on a slow disk would.
  void HoldWorkerListingsOf(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    held_listing_ = path;
  }
  void ReleaseWorkerListings();
  // Listings from other threads begun, and those waiting in a hold now.
  int worker_listings() const {
    std::lock_guard<std::mutex> lock(mu_);
    return worker_listings_;
  }
  int worker_listings_held() const {
    std::lock_guard<std::mutex> lock(mu_);
    return worker_listings_held_;
  }
  // StopRequest number n (from now) answers `signo`, and every later one
  // too, as a signal that arrives while the code waits would.
  void StopAtStopRequest(int n, int signo) {
    stop_at_request_ = stop_requests_ + n;
    stop_signo_ = signo;
  }
  // Opens asked for by other threads, and those refused.
  int worker_opens() const {
    std::lock_guard<std::mutex> lock(mu_);
    return worker_opens_;
  }
  int worker_refusals() const {
    std::lock_guard<std::mutex> lock(mu_);
    return worker_refusals_;
  }
  // ReadAt calls of other threads, which may wait for another program's
  // lock; a worker that reads ahead makes only ReadAtOnce calls.
  int worker_waiting_reads() const {
    std::lock_guard<std::mutex> lock(mu_);
    return worker_waiting_reads_;
  }
  // Closes asked for by other threads: none, where only the run's thread
  // may close a base's descriptor.
  int worker_closes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return worker_closes_;
  }
  // DescriptorLimit answers `limit` from now on.
  void SetDescriptorLimit(uint64_t limit) { descriptor_limit_ = limit; }
  // Descriptors that hold the lock byte now, as far as this Os saw.
  size_t locked_descriptors() const { return locked_fds_.size(); }
  const std::vector<int64_t>& sleeps() const { return sleeps_; }
  // Listings of the folder `path` since the last ResetCounts, by any
  // thread, and opens of `path` asked for (whether or not they succeeded).
  int listings_of(const std::string& path) const;
  // Every folder listed since the last ResetCounts, with its listings.
  std::map<std::string, int> listings() const {
    std::lock_guard<std::mutex> lock(mu_);
    return listings_;
  }
  int opens_of(const std::string& path) const;
  int64_t now_ms() const { return now_ms_; }
  // Readings of the monotonic clock so far.
  int clock_reads() const { return clock_reads_; }

  platform::IoResult Open(const std::string& path,
                          platform::OpenMode mode) override;
  int Close(int fd) override;
  platform::IoResult ReadAt(int fd, uint64_t offset, void* buf,
                            size_t n) override;
  // Counted, failed and cut short as ReadAt is; the workers' go through.
  platform::IoResult ReadAtOnce(int fd, uint64_t offset, void* buf,
                                size_t n) override;
  platform::IoResult WriteAt(int fd, uint64_t offset, const void* buf,
                             size_t n) override;
  platform::FileStat StatFd(int fd) override;
  platform::FileStat StatPath(const std::string& path, bool follow) override;
  platform::IoResult LockByte0(int fd, bool lock) override;
  int WriteAccess(const std::string& path) override;
  int ReadLink(const std::string& path, std::string* target) override;
  uint32_t UserId() override {
    return uid_ != platform::kNoUser ? uid_ : real_.UserId();
  }
  int ListDir(const std::string& path,
              const platform::Os::ListVisit& visit) override;
  // Counted and failed as ListDir, Open and StatPath are, by the whole path.
  int ListDirKept(const std::string& path, const platform::Os::ListVisit& visit,
                  int* kept) override;
  platform::IoResult OpenAt(int folder, const std::string& path, size_t name_at,
                            platform::OpenMode mode) override;
  platform::FileStat StatAt(int folder, const std::string& path, size_t name_at,
                            bool follow) override;
  uint64_t DescriptorLimit() override {
    return descriptor_limit_ != 0 ? descriptor_limit_ : real_.DescriptorLimit();
  }
  int64_t MonotonicMs() override {
    ++clock_reads_;
    return now_ms_;
  }
  bool SleepMs(int64_t ms) override;
  int64_t WallClockNs() override { return real_.WallClockNs(); }
  bool RecordLocksWork() override { return locks_work_; }
  // Only the stops this fake asks for: a signal the process catches does
  // not reach a test's fake.
  int StopRequest() override;

 private:
  struct Fault {
    int at = 0;  // call number that triggers
    int err = 0;
    bool from_then_on = false;
  };
  // ListDir, and ListDirKept when `kept` is given.
  int List(const std::string& path, const platform::Os::ListVisit& visit,
           int* kept);
  // Counts the call; the errno to fail it with, or 0.
  int Tick(Call call);
  // Whether the calling thread is another than the one that made this fake.
  bool Foreign() const { return std::this_thread::get_id() != owner_; }
  int ForeignList(const std::string& path, const platform::Os::ListVisit& visit,
                  int* kept);
  platform::IoResult ForeignOpenAt(int folder, const std::string& path,
                                   size_t name_at, platform::OpenMode mode);

  platform::Os& real_;
  const std::thread::id owner_ = std::this_thread::get_id();
  // Guards what other threads' calls touch: open_fds_, folder_fds_,
  // listings_ and the worker_ ones.
  mutable std::mutex mu_;
  int worker_open_err_ = 0;
  int worker_opens_ok_left_ = 0;
  int worker_opens_ = 0;
  int worker_refusals_ = 0;
  int worker_closes_ = 0;
  int worker_waiting_reads_ = 0;
  std::array<int, static_cast<size_t>(Call::kCount)> counts_{};
  std::map<Call, Fault> faults_;
  int short_read_at_ = 0;
  size_t short_read_bytes_ = 0;
  int partial_write_at_ = 0;
  size_t partial_write_bytes_ = 0;
  int partial_write_err_ = 0;
  int lock_held_for_ = 0;
  int write_opens_ = 0;
  bool locks_work_ = true;
  uint32_t uid_ = platform::kNoUser;
  std::set<std::string> list_nothing_;
  int throw_in_listing_at_ = 0;
  std::set<int> open_fds_;
  std::set<int> folder_fds_;
  int relative_calls_ = 0;
  uint64_t descriptor_limit_ = 0;
  std::set<int> locked_fds_;
  std::vector<int64_t> sleeps_;
  int stop_at_sleep_ = 0;
  int stop_signo_ = 0;
  std::atomic<int> stop_{0};
  int stop_requests_ = 0;
  int stop_at_request_ = 0;
  int worker_list_err_ = 0;
  std::string held_listing_;
  bool listings_released_ = false;
  std::condition_variable release_;
  int worker_listings_ = 0;
  int worker_listings_held_ = 0;
  std::function<void(Call, platform::FileStat&)> on_stat_;
  std::map<std::string, int> listings_;
  std::map<std::string, int> opens_;
  std::map<std::string, int> failing_opens_;
  int64_t now_ms_ = 0;
  int clock_reads_ = 0;
};

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_FAULTY_OS_H_
