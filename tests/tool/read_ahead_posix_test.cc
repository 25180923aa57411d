// The read-ahead pool through the fake platform: whatever the workers are
// refused, and wherever the run stops, every header the run's thread reads
// is the file's own, every descriptor a worker opened is closed by the run's
// thread and by no worker, and a refused open of the run's thread empties
// the window and succeeds when tried again.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "msgbase/header.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/temp_dir.h"
#include "tool/read_ahead.h"

namespace {

using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::HeaderBytes;
using testing_support::TempDir;

constexpr int kAreas = 40;

class ReadAheadPool : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= kAreas; ++i) {
      HeaderBytes h = HeaderBytes().Messages(static_cast<uint32_t>(i));
      h.MaxMsgs(static_cast<uint32_t>(1000 + i)).WriteBase(Base(i), false);
      bytes_.push_back(h.Bytes());
    }
  }
  std::string Base(int i) const {
    return dir_.Path("area" + std::to_string(i));
  }
  std::string Data(int i) const { return Base(i) + ".sqd"; }

  // Queues the areas after `at` that the window has room for.
  void Fill(tool::ReadAheadOs& pool, int at, int* queued) {
    while (*queued < kAreas && *queued < at + kAreas && pool.HasRoom()) {
      ++*queued;
      pool.Queue(static_cast<uint64_t>(*queued), Data(*queued));
    }
  }

  // The area's turn as the run's thread takes it: the header read through
  // the pool's Os, then closed.
  std::string Treat(tool::ReadAheadOs& pool, int i) {
    pool.Turn(static_cast<uint64_t>(i));
    platform::IoResult r =
        pool.OpenAt(-1, Data(i), 0, platform::OpenMode::kReadOnly);
    EXPECT_TRUE(r.ok()) << Data(i) << ": " << r.err;
    if (!r.ok()) return {};
    std::string header(msgbase::kHeaderSize, '\0');
    pool.ReadAt(static_cast<int>(r.value), 0, header.data(), header.size());
    pool.Close(static_cast<int>(r.value));
    return header;
  }

  TempDir dir_;
  std::vector<std::string> bytes_;
};

TEST_F(ReadAheadPool, RefusalsAndStopsChangeNoHeaderAndLeaveNoDescriptor) {
  struct Case {
    const char* name;
    size_t window;
    int refuse_after;  // worker opens that succeed before refusals; -1 none
    int stop_after;    // turns before the run stops; kAreas: none
  };
  const Case cases[] = {
      {"a whole run", 16, -1, kAreas},
      {"a window of one", 1, -1, kAreas},
      {"every worker open refused", 16, 0, kAreas},
      {"refused after 5", 16, 5, kAreas},
      {"a stop after 3 areas", 16, -1, 3},
      {"a stop at the first area", 32, -1, 1},
      {"refused and stopped", 8, 2, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyOs fake;
    if (c.refuse_after >= 0) fake.FailWorkerOpens(EMFILE, c.refuse_after);
    int queued = 0;
    {
      tool::ReadAheadOs pool(fake, c.window, 4);
      Fill(pool, 0, &queued);
      for (int i = 1; i <= c.stop_after; ++i) {
        EXPECT_EQ(Treat(pool, i), bytes_[static_cast<size_t>(i - 1)])
            << "area " << i;
        Fill(pool, i, &queued);
      }
      if (c.refuse_after >= 0 && fake.worker_refusals() > 0) {
        EXPECT_LE(pool.window(), static_cast<size_t>(c.refuse_after));
      }
      if (c.stop_after < kAreas) pool.Abandon();
    }
    EXPECT_EQ(fake.open_descriptors(), 0u);
    EXPECT_EQ(fake.worker_closes(), 0);
  }
}

TEST_F(ReadAheadPool, ARefusedOpenOfTheRunEmptiesTheWindowAndIsTriedAgain) {
  FaultyOs fake;
  tool::ReadAheadOs pool(fake, 8, 4);
  for (int i = 2; i <= 9; ++i) pool.Queue(static_cast<uint64_t>(i), Data(i));
  // Waits for the workers to hold the window, however long they take.
  while (fake.worker_opens() < 8 || fake.open_descriptors() < 8)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  fake.FailNth(Call::kOpen, 1, EMFILE);
  platform::IoResult r =
      pool.OpenAt(-1, Data(1), 0, platform::OpenMode::kReadOnly);
  ASSERT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(fake.opens_of(Data(1)), 2);
  EXPECT_EQ(fake.open_descriptors(), 1u);  // the run's own
  EXPECT_EQ(pool.window(), 0u);
  pool.Close(static_cast<int>(r.value));
  EXPECT_EQ(fake.worker_closes(), 0);
}

TEST_F(ReadAheadPool, ARefusedOpenWithAnEmptyWindowStaysRefused) {
  FaultyOs fake;
  tool::ReadAheadOs pool(fake, 8, 4);
  fake.FailNth(Call::kOpen, 1, EMFILE);
  platform::IoResult r =
      pool.OpenAt(-1, Data(1), 0, platform::OpenMode::kReadOnly);
  EXPECT_EQ(r.err, EMFILE);
  EXPECT_EQ(fake.opens_of(Data(1)), 1);
}

// A clock on which every read of any thread comes `g_step` nanoseconds
// after that thread's read before: an open and a read take as long as the
// test says, however busy the machine.
std::atomic<int64_t> g_step{1'000};
int64_t StepClock() {
  thread_local int64_t now = 0;
  return now += g_step.load();
}

TEST_F(ReadAheadPool, GoesQuietWhileReadsComeFastAndWakesWhenTheRunsComeSlow) {
  FaultyOs fake;
  g_step = 1'000;
  tool::ReadAheadOs pool(fake, 16, 4, StepClock);
  uint64_t line = 0;
  int queued = 0;  // lines queued so far
  // A turn: the window filled unless quiet and every worker done with it,
  // then the area treated; the bases repeat on later lines.
  auto turn = [&] {
    ++line;
    while (!pool.Quiet() && pool.HasRoom() &&
           static_cast<uint64_t>(queued) < line + 16) {
      ++queued;
      pool.Queue(static_cast<uint64_t>(queued),
                 Data((queued - 1) % kAreas + 1));
    }
    while (fake.worker_opens() < queued && !pool.Quiet())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int i = static_cast<int>((line - 1) % kAreas) + 1;
    pool.Turn(line);
    platform::IoResult r =
        pool.OpenAt(-1, Data(i), 0, platform::OpenMode::kReadOnly);
    ASSERT_TRUE(r.ok()) << r.err;
    std::string header(msgbase::kHeaderSize, '\0');
    pool.ReadAt(static_cast<int>(r.value), 0, header.data(), header.size());
    pool.Close(static_cast<int>(r.value));
    EXPECT_EQ(header, bytes_[static_cast<size_t>(i - 1)]) << "line " << line;
  };
  while (!pool.Quiet() && line < 200) turn();
  ASSERT_TRUE(pool.Quiet()) << "fast reads never made the pool quiet";
  // Quiet, the run opens and reads alone.
  const int opened = fake.worker_opens();
  for (int k = 0; k < 100; ++k) turn();
  EXPECT_TRUE(pool.Quiet());
  EXPECT_EQ(fake.worker_opens(), opened);
  // The run's own reads come slow: the window fills again and the workers
  // read ahead, and stay at it while theirs come slow too.
  g_step = 200'000;
  for (int k = 0; k < 5; ++k) turn();
  EXPECT_FALSE(pool.Quiet());
  for (int k = 0; k < 200; ++k) turn();
  EXPECT_FALSE(pool.Quiet());
  EXPECT_GT(fake.worker_opens(), opened + 100);
  EXPECT_EQ(fake.worker_closes(), 0);
}

}  // namespace
