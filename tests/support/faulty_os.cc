#include "support/faulty_os.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace testing_support {

FaultyOs::FaultyOs(platform::Os& real) : real_(real) {}

// n counts from now: after 3 reads, n = 2 hits the fifth. Each kind of call holds one fault, so a
// second FailNth for it replaces the first.
void FaultyOs::FailNth(Call call, int n, int err, bool from_then_on) {
  faults_[call] = Fault{count(call) + n, err, from_then_on};
}

void FaultyOs::ShortReadNth(int n, size_t bytes) {
  short_read_at_ = count(Call::kReadAt) + n;
  short_read_bytes_ = bytes;
}

// The first bytes really reach the file before err is reported, which leaves it half changed.
void FaultyOs::PartialWriteNth(int n, size_t bytes, int err) {
  partial_write_at_ = count(Call::kWriteAt) + n;
  partial_write_bytes_ = bytes;
  partial_write_err_ = err;
}

// A negative number holds the lock for good, since LockByte0 counts down only positive values.
void FaultyOs::HoldLock(int attempts) { lock_held_for_ = attempts; }

int FaultyOs::opens_of(const std::string& path) const {
  auto it = opens_.find(path);
  return it == opens_.end() ? 0 : it->second;
}

int FaultyOs::listings_of(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = listings_.find(path);
  return it == listings_.end() ? 0 : it->second;
}

void FaultyOs::ResetCounts() {
  counts_.fill(0);
  opens_.clear();
  {
    std::lock_guard<std::mutex> lock(mu_);
    listings_.clear();
  }
  faults_.clear();
  short_read_at_ = 0;
  partial_write_at_ = 0;
  throw_in_listing_at_ = 0;
  write_opens_ = 0;
  relative_calls_ = 0;
}

// A call is counted even when it is made to fail. With at = 5, call 5 fails, and calls 6 and up
// fail too only if from_then_on is set.
int FaultyOs::Tick(Call call) {
  int n = ++counts_[static_cast<size_t>(call)];
  auto it = faults_.find(call);
  if (it == faults_.end()) return 0;
  const Fault& f = it->second;
  if (n == f.at || (f.from_then_on && n > f.at)) return f.err;
  return 0;
}

platform::IoResult FaultyOs::Open(const std::string& path,
                                  platform::OpenMode mode) {
  return OpenAt(-1, path, 0, mode);
}

platform::IoResult FaultyOs::ForeignOpenAt(int folder, const std::string& path,
                                           size_t name_at,
                                           platform::OpenMode mode) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++worker_opens_;
    if (worker_open_err_ != 0 && worker_opens_ok_left_-- <= 0) {
      ++worker_refusals_;
      return {-1, worker_open_err_};
    }
  }
  platform::IoResult r = real_.OpenAt(folder, path, name_at, mode);
  std::lock_guard<std::mutex> lock(mu_);
  if (r.ok()) open_fds_.insert(static_cast<int>(r.value));
  return r;
}

platform::IoResult FaultyOs::OpenAt(int folder, const std::string& path,
                                    size_t name_at, platform::OpenMode mode) {
  if (Foreign()) return ForeignOpenAt(folder, path, name_at, mode);
  ++opens_[path];
  if (folder >= 0) ++relative_calls_;
  if (mode != platform::OpenMode::kReadOnly) ++write_opens_;
  if (int err = Tick(Call::kOpen)) return {-1, err};
  if (auto f = failing_opens_.find(path);
      f != failing_opens_.end() && f->second != 0)
    return {-1, f->second};
  platform::IoResult r = real_.OpenAt(folder, path, name_at, mode);
  std::lock_guard<std::mutex> lock(mu_);
  if (r.ok()) open_fds_.insert(static_cast<int>(r.value));
  return r;
}

int FaultyOs::Close(int fd) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    open_fds_.erase(fd);
    folder_fds_.erase(fd);
    if (Foreign()) ++worker_closes_;
  }
  locked_fds_.erase(fd);  // a lock never outlives its descriptor
  int err = Tick(Call::kClose);
  int real = real_.Close(fd);
  return err != 0 ? err : real;
}

platform::IoResult FaultyOs::ReadAt(int fd, uint64_t offset, void* buf,
                                    size_t n) {
  if (Foreign()) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++worker_waiting_reads_;
    }
    return real_.ReadAt(fd, offset, buf, n);
  }
  if (int err = Tick(Call::kReadAt)) {
    std::memset(buf, 0, n);
    return {0, err};
  }
  if (count(Call::kReadAt) == short_read_at_) {
    size_t take = short_read_bytes_ < n ? short_read_bytes_ : n;
    platform::IoResult r = real_.ReadAt(fd, offset, buf, take);
    std::memset(static_cast<char*>(buf) + take, 0, n - take);
    return {r.value, 0};
  }
  return real_.ReadAt(fd, offset, buf, n);
}

platform::IoResult FaultyOs::ReadAtOnce(int fd, uint64_t offset, void* buf,
                                        size_t n) {
  if (Foreign()) return real_.ReadAtOnce(fd, offset, buf, n);
  return ReadAt(fd, offset, buf, n);
}

platform::IoResult FaultyOs::WriteAt(int fd, uint64_t offset, const void* buf,
                                     size_t n) {
  if (int err = Tick(Call::kWriteAt)) return {0, err};
  if (count(Call::kWriteAt) == partial_write_at_) {
    size_t take = partial_write_bytes_ < n ? partial_write_bytes_ : n;
    platform::IoResult r = real_.WriteAt(fd, offset, buf, take);
    return {r.value, partial_write_err_};
  }
  return real_.WriteAt(fd, offset, buf, n);
}

platform::FileStat FaultyOs::StatFd(int fd) {
  if (Foreign()) return real_.StatFd(fd);
  if (int err = Tick(Call::kStatFd)) {
    platform::FileStat st;
    st.err = err;
    return st;
  }
  platform::FileStat st = real_.StatFd(fd);
  if (st.err == 0 && on_stat_) on_stat_(Call::kStatFd, st);
  return st;
}

platform::IoResult FaultyOs::LockByte0(int fd, bool lock) {
  Call call = lock ? Call::kLock : Call::kUnlock;
  // A scheduled fault comes first and does not use up one of the held attempts.
  if (int err = Tick(call)) return {-1, err};
  if (lock && lock_held_for_ != 0) {
    if (lock_held_for_ > 0) --lock_held_for_;
    return {-1, EAGAIN};
  }
  platform::IoResult r = real_.LockByte0(fd, lock);
  if (r.ok()) {
    if (lock)
      locked_fds_.insert(fd);
    else
      locked_fds_.erase(fd);
  }
  return r;
}

platform::FileStat FaultyOs::StatPath(const std::string& path, bool follow) {
  return StatAt(-1, path, 0, follow);
}

platform::FileStat FaultyOs::StatAt(int folder, const std::string& path,
                                    size_t name_at, bool follow) {
  if (folder >= 0) ++relative_calls_;
  if (int err = Tick(Call::kStatPath)) {
    platform::FileStat st;
    st.err = err;
    return st;
  }
  platform::FileStat st = real_.StatAt(folder, path, name_at, follow);
  if (st.err == 0 && on_stat_) on_stat_(Call::kStatPath, st);
  return st;
}

int FaultyOs::WriteAccess(const std::string& path) {
  if (int err = Tick(Call::kWriteAccess)) return err;
  return real_.WriteAccess(path);
}

int FaultyOs::ReadLink(const std::string& path, std::string* target) {
  if (int err = Tick(Call::kReadLink)) return err;
  return real_.ReadLink(path, target);
}

int FaultyOs::ListDir(const std::string& path,
                      const platform::Os::ListVisit& visit) {
  return List(path, visit, nullptr);
}

int FaultyOs::ListDirKept(const std::string& path,
                          const platform::Os::ListVisit& visit, int* kept) {
  *kept = -1;
  return List(path, visit, kept);
}

void FaultyOs::ReleaseWorkerListings() {
  std::lock_guard<std::mutex> lock(mu_);
  listings_released_ = true;
  release_.notify_all();
}

int FaultyOs::StopRequest() {
  if (!Foreign() && stop_at_request_ != 0 &&
      ++stop_requests_ >= stop_at_request_)
    stop_ = stop_signo_;
  return stop_;
}

int FaultyOs::ForeignList(const std::string& path,
                          const platform::Os::ListVisit& visit, int* kept) {
  {
    std::unique_lock<std::mutex> lock(mu_);
    ++listings_[path];
    ++worker_listings_;
    if (path == held_listing_) {
      ++worker_listings_held_;
      release_.wait(lock, [this] { return listings_released_; });
      --worker_listings_held_;
    }
    if (worker_list_err_ != 0) return worker_list_err_;
  }
  int err = kept != nullptr ? real_.ListDirKept(path, visit, kept)
                            : real_.ListDir(path, visit);
  std::lock_guard<std::mutex> lock(mu_);
  if (kept != nullptr && *kept >= 0) folder_fds_.insert(*kept);
  return err;
}

int FaultyOs::List(const std::string& path,
                   const platform::Os::ListVisit& visit, int* kept) {
  if (Foreign()) return ForeignList(path, visit, kept);
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++listings_[path];
  }
  if (int err = Tick(Call::kListDir)) return err;
  if (list_nothing_.contains(path)) return 0;
  platform::Os::ListVisit shown = visit;
  if (count(Call::kListDir) == throw_in_listing_at_) {
    shown = [&](std::string_view name, platform::EntryType type, uint64_t ino) {
      visit(name, type, ino);
      throw std::bad_alloc();
    };
  }
  if (kept == nullptr) return real_.ListDir(path, shown);
  int err = real_.ListDirKept(path, shown, kept);
  std::lock_guard<std::mutex> lock(mu_);
  if (*kept >= 0) folder_fds_.insert(*kept);
  return err;
}

bool FaultyOs::SleepMs(int64_t ms) {
  // A sleep begun after a stop returns at once: it waits for nothing.
  if (stop_ != 0) return true;
  sleeps_.push_back(ms);
  if (static_cast<int>(sleeps_.size()) == stop_at_sleep_) stop_ = stop_signo_;
  if (ms > 0) now_ms_ += ms;
  return stop_ != 0;
}

}  // namespace testing_support
