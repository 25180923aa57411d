#include "tool/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "msgbase/header.h"
#include "platform/signals.h"

namespace tool {

namespace {

// Descriptors left to the run beside the window: squish.cfg, the log, a
// base's data and index files, the console and the kept folders' margin.
constexpr uint64_t kReserve = 64;
constexpr size_t kMaxWindow = 256;

// An open and first read the page cache serves take a few microseconds; one
// that waits for the disk or a server takes a hundred or more. A worker
// whose reads all come that fast only doubles the run's own: the pool goes
// quiet once nearly all of a stretch of them did, and wakes when the run's
// own opens and reads of an area come slow again.
constexpr int64_t kSlowNs = 50'000;
constexpr int kJudgedAtOnce = 64;          // worker reads judged together
constexpr int kSlowForQuiet = 4;           // at most this many of them slow
constexpr int kTurnsJudged = 32;           // quiet: the run's own areas judged
constexpr int kSlowTurnsToWake = 4;        // at least this many of them slow
constexpr uint64_t kQuietSampleEvery = 4;  // quiet: one area in so many timed
enum class SlotState { kQueued, kClaimed, kDone, kDropped };

// Whether a worker's descriptor may serve the run's own open of its path at
// the area's turn: not where a deleted file's name lingers while a handle
// holds it, as the name would then seem to stand for a file that an open at
// the turn does not find (there the look at the name costs as much as the
// open it spares).
bool HandsOver() { return !platform::kDeletedNameLingersWhileOpen; }

// Whether a worker closes its descriptor once it has read: where it serves
// no later open and a close drops no other descriptor's lock, keeping it
// would only stand in the way of other programs (one that opens a base
// denying reading, moves, replaces or deletes it) until the area's turn.
bool WorkersClose() {
  return !HandsOver() && !platform::kCloseMayDropOtherLocks;
}

struct Slot {
  uint64_t line = 0;
  std::string path;
  SlotState state = SlotState::kQueued;
  int fd = -1;       // kDone: the descriptor opened; else -1
  uint64_t dev = 0;  // and the file it stands for
  uint64_t ino = 0;
  bool abandoned = false;  // the run passed it while a worker had it
};

enum class ListState { kQueued, kListing, kDone, kGone };

// How long the run's thread waits for a worker's listing between two looks
// at a stop request, which no condition variable sees.
constexpr auto kStopLook = std::chrono::milliseconds(10);

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// A folder a worker lists for the run: its entries as the listing gave them,
// in one buffer of names, and the folder's descriptor. Lives only until the
// run's thread takes it.
struct ReadAheadOs::Listed {
  struct Entry {
    uint32_t end;  // where the name ends in `names`
    platform::EntryType type;
    uint64_t ino;
  };
  ListState state = ListState::kQueued;
  int fd = -1;  // kDone: the folder's descriptor, kept for the run
  std::string names;
  std::vector<Entry> entries;

  // Taken or dropped: what it held is let go of, and only its path stays.
  void Forget() {
    *this = Listed{};
    state = ListState::kGone;
  }
};

struct ReadAheadOs::Shared {
  Shared(platform::Os& inner, size_t size, Clock c)
      : os(inner), clock(c != nullptr ? c : SteadyNs), window(size) {}
  platform::Os& os;
  const Clock clock;
  // Guards everything below. Held only for bookkeeping, never across a
  // system call, and never by the run's thread while it waits on a lock.
  std::mutex mu;
  std::condition_variable work;    // a slot was queued, or stopping
  std::condition_variable done;    // a claimed slot was settled
  std::condition_variable listed;  // a worker's listing was settled
  std::deque<Slot> slots;          // in line order
  std::deque<uint64_t> todo;       // the lines of the kQueued slots, in order
  std::vector<int> orphans;        // opened for slots the run had passed
  // Every folder queued for listing this run, by the path the run lists it
  // by; an entry stays, kGone, once it is taken or dropped, so that no
  // folder is queued twice. Entries are never erased: workers read keys.
  std::unordered_map<std::string, ReadAheadOs::Listed> listings;
  std::deque<const std::string*> list_todo;  // keys of kQueued listings
  std::vector<const std::string*> landed;    // kDone since the run looked
  size_t listings_in_hand = 0;
  size_t window;
  size_t held = 0;  // descriptors in slots, listings and orphans
  // Lines and listings that workers claimed and have not settled yet,
  // whether or not the run still wants them: it may have passed them.
  size_t in_hand = 0;
  bool stopping = false;
  bool closing = false;  // the run's thread waits on `done`
  // Nothing is queued while quiet: the caches serve the run as fast as a
  // worker would fill them. Written under the lock, read by the run's
  // thread without it.
  std::atomic<bool> quiet{false};
  int alive = 0;   // workers started and not ending
  int judged = 0;  // worker reads since the last judgement, and how many
  int slow = 0;    // of them were slow
};

namespace {

// The slot of `line`, or null; under the lock.
Slot* FindSlot(ReadAheadOs::Shared& s, uint64_t line) {
  auto it =
      std::lower_bound(s.slots.begin(), s.slots.end(), line,
                       [](const Slot& x, uint64_t l) { return x.line < l; });
  return it != s.slots.end() && it->line == line ? &*it : nullptr;
}

// What a worker found for one claimed line.
struct Opened {
  uint64_t line = 0;
  std::string path;
  platform::IoResult r;
  platform::FileStat st;
  bool read = false;
  int64_t ns = 0;  // how long the open and the read took
};

// A worker claims a few lines at a time and settles them together: one
// lock for several areas keeps the workers from queueing at it.
constexpr size_t kClaimAtOnce = 8;

// One more open and first read, by a worker or by the run's thread itself,
// judged while awake; under the lock.
void Judge(ReadAheadOs::Shared& s, bool slow) {
  if (s.quiet.load(std::memory_order_relaxed)) return;
  if (slow) ++s.slow;
  if (++s.judged < kJudgedAtOnce) return;
  if (s.slow <= kSlowForQuiet) {
    s.quiet.store(true, std::memory_order_relaxed);
    s.work.notify_all();
  }
  s.judged = s.slow = 0;
}

void Settle(ReadAheadOs::Shared& s, Opened& o) {
  const int fd = o.r.ok() ? static_cast<int>(o.r.value) : -1;
  if (fd >= 0) ++s.held;
  // Refused descriptors or memory: fewer at once from now on.
  if (!o.r.ok() && platform::ClassifyError(platform::FileOp::kOpen, o.r.err) ==
                       platform::ErrorKind::kNoResources)
    s.window = std::min(s.window, s.held);
  Slot* slot = FindSlot(s, o.line);
  if (slot == nullptr || slot->abandoned || !o.read) {
    // Only the run's thread closes a base's descriptor.
    if (fd >= 0) s.orphans.push_back(fd);
    if (slot != nullptr) slot->state = SlotState::kDropped;
  } else {
    slot->state = SlotState::kDone;
    slot->fd = fd;
    slot->dev = o.st.dev;
    slot->ino = o.st.ino;
  }
  if (o.read && !s.quiet.load(std::memory_order_relaxed)) {
    if (o.ns > kSlowNs) ++s.slow;
    if (++s.judged == kJudgedAtOnce) {
      if (s.slow <= kSlowForQuiet)
        s.quiet.store(true, std::memory_order_relaxed);
      s.judged = s.slow = 0;
    }
  }
}

// Lists the folder `path` for the run, under the lock, which it lets go of
// while it lists.
void ListFor(ReadAheadOs::Shared& s, const std::string& path,
             std::unique_lock<std::mutex>& lock) {
  ReadAheadOs::Listed& listing = s.listings.find(path)->second;
  // The folder's descriptor counts in the window as a data file's does.
  if (s.held + s.listings_in_hand >= s.window) {
    listing.state = ListState::kGone;  // the run lists it itself
    return;
  }
  listing.state = ListState::kListing;
  ++s.in_hand;
  ++s.listings_in_hand;
  lock.unlock();
  ReadAheadOs::Listed got;
  int kept = -1;
  int err = 0;
  try {
    err = s.os.ListDirKept(
        path,
        [&got](std::string_view name, platform::EntryType type, uint64_t ino) {
          got.names.append(name);
          got.entries.push_back(
              {static_cast<uint32_t>(got.names.size()), type, ino});
        },
        &kept);
  } catch (const std::bad_alloc&) {
    err = platform::kErrNoMemory;
  }
  lock.lock();
  --s.in_hand;
  --s.listings_in_hand;
  if (kept >= 0) ++s.held;
  if (err != 0 && platform::ClassifyError(platform::FileOp::kList, err) ==
                      platform::ErrorKind::kNoResources)
    s.window = std::min(s.window, s.held);
  // The run's thread may have given up on it, or emptied the window.
  if (err != 0 || listing.state != ListState::kListing) {
    if (kept >= 0) s.orphans.push_back(kept);
    listing.state = ListState::kGone;
  } else {
    got.state = ListState::kDone;
    got.fd = kept;
    listing = std::move(got);
    s.landed.push_back(&path);
  }
  s.listed.notify_all();
  if (s.closing) s.done.notify_all();
}

void Work(std::shared_ptr<ReadAheadOs::Shared> shared) {
  ReadAheadOs::Shared& s = *shared;
  uint8_t page[msgbase::kHeaderSize];
  std::vector<Opened> claimed;
  std::unique_lock<std::mutex> lock(s.mu);
  for (;;) {
    s.work.wait(lock, [&s] {
      return s.stopping || !s.todo.empty() || !s.list_todo.empty() ||
             s.quiet.load(std::memory_order_relaxed);
    });
    // Quiet, the workers end: threads that share the descriptor table
    // make each growth of it wait for the kernel (see RaiseDescriptorLimit).
    // The run's thread starts them again when it wakes the pool.
    if (s.stopping || (s.todo.empty() && s.list_todo.empty() &&
                       s.quiet.load(std::memory_order_relaxed))) {
      // Where a thread may not end before the process does, it waits for
      // work, which a stopped pool never gives again.
      if (!platform::kThreadsMayEnd) {
        s.work.wait(lock, [&s] {
          return !s.stopping && (!s.todo.empty() || !s.list_todo.empty());
        });
        continue;
      }
      --s.alive;
      return;
    }
    // A folder first: its listing is what lets the areas in it be read.
    if (!s.list_todo.empty()) {
      const std::string& path = *s.list_todo.front();
      s.list_todo.pop_front();
      if (s.listings.find(path)->second.state == ListState::kQueued)
        ListFor(s, path, lock);
      continue;
    }
    claimed.clear();
    while (!s.todo.empty() && claimed.size() < kClaimAtOnce) {
      const uint64_t line = s.todo.front();
      s.todo.pop_front();
      Slot* slot = FindSlot(s, line);
      if (slot == nullptr || slot->state != SlotState::kQueued) continue;
      slot->state = SlotState::kClaimed;
      Opened& o = claimed.emplace_back();
      o.line = line;
      o.path = slot->path;
    }
    s.in_hand += claimed.size();
    lock.unlock();
    for (Opened& o : claimed) {
      const int64_t start = s.clock();
      o.r = s.os.Open(o.path, platform::OpenMode::kReadOnly);
      if (!o.r.ok()) continue;
      // What the run's thread compares with what the name stands for at
      // the area's turn, where it takes the descriptor; no file but a
      // regular one is read. Elsewhere nothing is compared, and the open
      // itself refuses all but a regular file (Windows).
      if (HandsOver())
        o.st = s.os.StatFd(static_cast<int>(o.r.value));
      else
        o.st.type = platform::EntryType::kRegular;
      // The header's page comes into the cache whole; the run reads it.
      if (o.st.err == 0 && o.st.type == platform::EntryType::kRegular)
        o.read =
            s.os.ReadAtOnce(static_cast<int>(o.r.value), 0, page, sizeof page)
                .err == 0;
      o.ns = s.clock() - start;
      if (WorkersClose()) {
        s.os.Close(static_cast<int>(o.r.value));
        o.r.value = -1;
      }
    }
    lock.lock();
    for (Opened& o : claimed) Settle(s, o);
    s.in_hand -= claimed.size();
    if (s.closing) s.done.notify_all();
  }
}

}  // namespace

size_t ReadAheadWindow(uint64_t limit) {
  if (limit == UINT64_MAX) return kMaxWindow;
  if (limit <= kReserve) return 0;
  return static_cast<size_t>(
      std::min<uint64_t>(kMaxWindow, (limit - kReserve) / 4));
}

ReadAheadOs::ReadAheadOs(platform::Os& inner, size_t window, int workers,
                         Clock clock)
    : inner_(inner),
      shared_(std::make_shared<Shared>(inner, window, clock)),
      workers_(workers) {
  std::lock_guard<std::mutex> lock(shared_->mu);
  StartWorkers();
}

void ReadAheadOs::StartWorkers() {
  Shared& s = *shared_;
  // Started with the stop signals blocked, each worker keeps them blocked.
  platform::BlockStopSignals(true);
  while (s.alive < workers_) {
    try {
      std::thread(Work, shared_).detach();
    } catch (const std::system_error&) {
      break;  // fewer workers; the run's thread does the rest itself
    }
    ++s.alive;
  }
  platform::BlockStopSignals(false);
}

ReadAheadOs::~ReadAheadOs() {
  Abandon();
  if (left_to_exit_) return;
  if (handed_fd_ >= 0) inner_.Close(handed_fd_);
  // A run that ends well waits for the opens in hand, also those of slots
  // the run has passed (their descriptors come back as orphans), so that
  // every descriptor a worker opened is closed here, by this thread.
  {
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mu);
    s.closing = true;
    s.done.wait(lock, [&s] { return s.in_hand == 0; });
  }
  EmptyWindow();
}

void ReadAheadOs::LeaveToExit() {
  Abandon();
  left_to_exit_ = true;
}

void ReadAheadOs::Abandon() {
  std::lock_guard<std::mutex> lock(shared_->mu);
  shared_->stopping = true;
  shared_->work.notify_all();
}

bool ReadAheadOs::HasRoom() const {
  std::lock_guard<std::mutex> lock(shared_->mu);
  return !shared_->stopping && shared_->slots.size() < shared_->window;
}

size_t ReadAheadOs::Queued() const {
  std::lock_guard<std::mutex> lock(shared_->mu);
  return shared_->slots.size();
}

size_t ReadAheadOs::window() const {
  std::lock_guard<std::mutex> lock(shared_->mu);
  return shared_->window;
}

void ReadAheadOs::Queue(uint64_t line, std::string path) {
  std::vector<std::pair<uint64_t, std::string>> one;
  one.emplace_back(line, std::move(path));
  Queue(one);
}

void ReadAheadOs::Queue(std::vector<std::pair<uint64_t, std::string>>& batch) {
  if (batch.empty()) return;
  idle_ = false;
  Shared& s = *shared_;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    for (auto& [line, path] : batch) {
      // A name found only once its folder was walked comes after later ones.
      const uint64_t at_line = line;
      auto at =
          std::find_if(s.slots.rbegin(), s.slots.rend(),
                       [at_line](const Slot& x) { return x.line < at_line; });
      Slot& slot = *s.slots.emplace(at.base());
      slot.line = line;
      slot.path = std::move(path);
      s.todo.push_back(line);
    }
  }
  // One wake for a batch: a wake for each area costs the run a system call.
  if (batch.size() == 1)
    s.work.notify_one();
  else
    s.work.notify_all();
  batch.clear();
}

bool ReadAheadOs::Quiet() const {
  return shared_->quiet.load(std::memory_order_relaxed);
}

bool ReadAheadOs::JudgeOwnTurn(bool* slow) {
  const bool own = own_read_;
  *slow = own_ns_ > kSlowNs;
  own_read_ = false;
  own_ns_ = 0;
  if (!own) return false;
  // Awake, an area no worker read counts as a worker's read would: a run
  // whose window never fills, as where every area's folder is new, still
  // learns that the caches are warm.
  if (!Quiet()) return true;
  if (*slow) ++own_slow_;
  if (++own_turns_ < kTurnsJudged && own_slow_ < kSlowTurnsToWake) return false;
  if (own_slow_ >= kSlowTurnsToWake) {
    Shared& s = *shared_;
    std::lock_guard<std::mutex> lock(s.mu);
    s.judged = s.slow = 0;
    s.quiet.store(false, std::memory_order_relaxed);
    if (!s.stopping) StartWorkers();
  }
  own_turns_ = own_slow_ = 0;
  return false;
}

void ReadAheadOs::Turn(uint64_t line) {
  Shared& s = *shared_;
  std::vector<int> to_close;
  if (handed_fd_ >= 0) inner_.Close(std::exchange(handed_fd_, -1));
  bool slow = false;
  const bool judge = JudgeOwnTurn(&slow);
  // Quiet, a clock read for each open and read would cost the run more
  // than the few areas a sample lets pass before the pool wakes.
  timing_ = !Quiet() || ++quiet_turns_ % kQuietSampleEvery == 0;
  // Nothing queued is left and none can come back: quiet, the turn costs
  // the run no lock.
  if (idle_ && Quiet()) return;
  {
    std::unique_lock<std::mutex> lock(s.mu);
    if (judge) Judge(s, slow);
    to_close.insert(to_close.end(), s.orphans.begin(), s.orphans.end());
    s.orphans.clear();
    while (!s.slots.empty() && s.slots.front().line <= line) {
      Slot& front = s.slots.front();
      // A worker still at it is not waited for: the run opens itself, as
      // fast as any worker would, and the worker's descriptor comes back.
      if (front.state == SlotState::kClaimed) {
        front.abandoned = true;
      } else if (front.fd >= 0) {
        if (front.line == line && HandsOver()) {
          handed_fd_ = front.fd;
          handed_dev_ = front.dev;
          handed_ino_ = front.ino;
          handed_path_ = std::move(front.path);
          --s.held;
        } else {
          to_close.push_back(front.fd);
        }
      }
      s.slots.pop_front();
    }
    s.held -= std::min(s.held, to_close.size());
    idle_ = s.slots.empty() && s.in_hand == 0;
  }
  // No base lock is held between two areas.
  for (int fd : to_close) inner_.Close(fd);
}

int ReadAheadOs::TakeHanded(int folder, const std::string& path, size_t name_at,
                            platform::OpenMode mode) {
  if (handed_fd_ < 0) return -1;
  const int fd = std::exchange(handed_fd_, -1);
  if (mode == platform::OpenMode::kReadOnly && path == handed_path_) {
    // The worker's file is the one an open now would give: the name, as
    // the open would take it (no link followed), still stands for it.
    const platform::FileStat now = inner_.StatAt(folder, path, name_at, false);
    if (now.err == 0 && !now.is_link && now.dev == handed_dev_ &&
        now.ino == handed_ino_)
      return fd;
  }
  // The area's first open is its read-only look at the header, before any
  // lock: closing here drops none.
  inner_.Close(fd);
  return -1;
}

bool ReadAheadOs::EmptyWindow() {
  Shared& s = *shared_;
  std::vector<int> to_close;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    to_close.swap(s.orphans);
    for (Slot& slot : s.slots)
      if (slot.fd >= 0) to_close.push_back(std::exchange(slot.fd, -1));
    std::erase_if(s.slots,
                  [](const Slot& x) { return x.state != SlotState::kClaimed; });
    s.todo.clear();
    for (Slot& slot : s.slots) slot.abandoned = true;
    for (auto& [path, listing] : s.listings) {
      if (listing.state == ListState::kListing) continue;  // comes back
      if (listing.fd >= 0) to_close.push_back(listing.fd);
      if (listing.state != ListState::kGone) listing.Forget();
    }
    s.list_todo.clear();
    s.landed.clear();
    s.held -= std::min(s.held, to_close.size());
    // What the system refused the run is not lent to workers again.
    s.window = 0;
  }
  for (int fd : to_close) inner_.Close(fd);
  return !to_close.empty();
}

bool ReadAheadOs::Refused(int err) const {
  return err == platform::kErrNoMemory ||
         platform::ClassifyError(platform::FileOp::kOpen, err) ==
             platform::ErrorKind::kNoResources;
}

// The run's own read-only opens and first reads are timed, not those through
// a worker's descriptor (quiet, those of one area in four): quiet, they are
// what tells that the caches went cold. Reading the clock costs no system
// call.
class ReadAheadOs::OwnTimer {
 public:
  OwnTimer(ReadAheadOs& pool, bool timed)
      : pool_(timed && pool.timing_ ? &pool : nullptr) {
    if (pool_ != nullptr) start_ = pool_->shared_->clock();
  }
  ~OwnTimer() {
    if (pool_ != nullptr) pool_->own_ns_ += pool_->shared_->clock() - start_;
  }
  // The area's own open of its data file: its time is judged at the turn.
  void MarkOwnOpen() {
    if (pool_ != nullptr) pool_->own_read_ = true;
  }
  OwnTimer(const OwnTimer&) = delete;
  OwnTimer& operator=(const OwnTimer&) = delete;

 private:
  ReadAheadOs* pool_;
  int64_t start_ = 0;
};

platform::IoResult ReadAheadOs::Open(const std::string& path,
                                     platform::OpenMode mode) {
  if (int fd = TakeHanded(-1, path, 0, mode); fd >= 0) return {fd, 0};
  OwnTimer timer(*this, mode == platform::OpenMode::kReadOnly);
  timer.MarkOwnOpen();
  platform::IoResult r = inner_.Open(path, mode);
  if (!r.ok() && Refused(r.err) && EmptyWindow()) r = inner_.Open(path, mode);
  return r;
}

platform::IoResult ReadAheadOs::OpenAt(int folder, const std::string& path,
                                       size_t name_at,
                                       platform::OpenMode mode) {
  if (int fd = TakeHanded(folder, path, name_at, mode); fd >= 0) return {fd, 0};
  OwnTimer timer(*this, mode == platform::OpenMode::kReadOnly);
  timer.MarkOwnOpen();
  platform::IoResult r = inner_.OpenAt(folder, path, name_at, mode);
  if (!r.ok() && Refused(r.err) && EmptyWindow())
    r = inner_.OpenAt(folder, path, name_at, mode);
  return r;
}

platform::IoResult ReadAheadOs::ReadAt(int fd, uint64_t offset, void* buf,
                                       size_t n) {
  OwnTimer timer(*this, offset == 0);
  return inner_.ReadAt(fd, offset, buf, n);
}

void ReadAheadOs::QueueListing(std::string path) {
  std::vector<std::string> one;
  one.push_back(std::move(path));
  QueueListings(one);
}

void ReadAheadOs::QueueListings(std::vector<std::string>& paths) {
  if (paths.empty()) return;
  Shared& s = *shared_;
  size_t queued = 0;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.stopping && s.window > 0) {
      for (std::string& path : paths) {
        auto [it, added] = s.listings.try_emplace(std::move(path));
        if (!added) continue;  // each folder at most once a run
        s.list_todo.push_back(&it->first);
        ++queued;
      }
    }
  }
  paths.clear();
  if (queued == 1)
    s.work.notify_one();
  else if (queued > 1)
    s.work.notify_all();
}

void ReadAheadOs::Landed(std::vector<std::string>* paths) {
  paths->clear();
  Shared& s = *shared_;
  std::lock_guard<std::mutex> lock(s.mu);
  for (const std::string* path : s.landed)
    if (s.listings.find(*path)->second.state == ListState::kDone)
      paths->push_back(*path);
  s.landed.clear();
}

bool ReadAheadOs::TakeListing(const std::string& path, Listed* taken) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mu);
  if (s.listings.empty()) return false;
  auto it = s.listings.find(path);
  if (it == s.listings.end()) return false;
  Listed& listing = it->second;
  // The folder is listed once: a worker at it now is waited for, unless a
  // stop comes, which must not wait for a listing of a slow disk.
  while (listing.state == ListState::kListing) {
    if (inner_.StopRequest() != 0) {
      listing.state = ListState::kGone;  // its descriptor comes back
      return false;
    }
    s.listed.wait_for(lock, kStopLook);
  }
  if (listing.state != ListState::kDone) {
    listing.state = ListState::kGone;  // the run lists it, now or again
    return false;
  }
  *taken = std::move(listing);
  listing.Forget();
  --s.held;
  return true;
}

int ReadAheadOs::Replay(Listed& taken, const ListVisit& visit, int* kept) {
  try {
    uint32_t from = 0;
    for (const Listed::Entry& e : taken.entries) {
      visit(std::string_view(taken.names).substr(from, e.end - from), e.type,
            e.ino);
      from = e.end;
    }
  } catch (...) {
    inner_.Close(taken.fd);
    throw;
  }
  // A folder's descriptor holds no lock: closing it drops none.
  if (kept != nullptr)
    *kept = taken.fd;
  else
    inner_.Close(taken.fd);
  return 0;
}

int ReadAheadOs::ListDir(const std::string& path, const ListVisit& visit) {
  if (Listed taken; TakeListing(path, &taken))
    return Replay(taken, visit, nullptr);
  int err = inner_.ListDir(path, visit);
  if (err != 0 && Refused(err) && EmptyWindow())
    err = inner_.ListDir(path, visit);
  return err;
}

int ReadAheadOs::ListDirKept(const std::string& path, const ListVisit& visit,
                             int* kept) {
  if (Listed taken; TakeListing(path, &taken))
    return Replay(taken, visit, kept);
  int err = inner_.ListDirKept(path, visit, kept);
  if (err != 0 && Refused(err) && EmptyWindow())
    err = inner_.ListDirKept(path, visit, kept);
  return err;
}

struct UpcomingAreas::Silent final : ScanTarget {
  bool LogIsOpen() override { return true; }
  void OpenLog(std::string_view, std::string_view) override {}
  void PrintAndLog(std::string_view) override {}
  void ProcessArea(const AreaEntry& entry) override {
    found = true;
    line = entry.line;
    path = &entry.path;
  }
  void Warn(std::string_view) override {}
  bool found = false;
  uint64_t line = 0;
  const std::string* path = nullptr;
};

UpcomingAreas::UpcomingAreas(const platform::TextReader& config,
                             const RunSettings& settings)
    : config_(config),
      settings_(settings),
      silent_(std::make_unique<Silent>()) {}

UpcomingAreas::~UpcomingAreas() = default;

bool UpcomingAreas::Next(uint64_t* line, std::string* path) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  std::string_view text;
  while (config_.PeekLine(&peek_, &text)) {
    if (peek_.line == 1 && text.starts_with(kUtf8Mark))
      text.remove_prefix(kUtf8Mark.size());
    silent_->found = false;
    ScanLine(text, LinePlace{{}, peek_.line - 1}, settings_, *silent_,
             &buffers_);
    if (silent_->found) {
      *line = silent_->line;
      *path = *silent_->path;
      return true;
    }
  }
  return false;
}

}  // namespace tool
