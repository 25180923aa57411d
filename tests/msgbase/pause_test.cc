#include "msgbase/pause.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/os.h"
#include "platform/platform.h"
#include "platform/ticks.h"
#include "support/faulty_os.h"
#include "support/layer_fixture.h"

namespace msgbase {
namespace {

using testing_support::FaultyOs;

TEST(PauseMsTest, SleepsUntilTheTickDeadline) {
  struct Case {
    const char* name;
    int16_t ms;
    int32_t ticks;                // ms * 18 / 1000, truncated
    std::vector<int64_t> sleeps;  // what the pause asks of the clock
  };
  const Case cases[] = {
      {"one second is 18 ticks", 1000, 18, {989}},
      {"56 ms is the shortest pause", 56, 1, {55}},
      {"55 ms is no pause", 55, 0, {}},
      {"0 ms", 0, 0, {}},
      {"negative", -1000, 0, {}},
      {"most negative", INT16_MIN, 0, {}},
      {"longest", INT16_MAX, 589, {32352}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyOs fake;
    platform::ScopedPlatform guard(fake);
    const int32_t start = platform::TickCount();
    const int reads_before = fake.clock_reads();
    PauseMs(c.ms);
    const int reads = fake.clock_reads() - reads_before;
    EXPECT_EQ(fake.sleeps(), c.sleeps);
    EXPECT_GE(platform::TickCount() - start, c.ticks);
    // A wait that sleeps reads the clock a few times, never in a spin; one
    // without ticks returns after a single further reading.
    if (c.sleeps.empty()) {
      EXPECT_EQ(reads, 2);
    } else {
      EXPECT_LE(reads, 4);
    }
  }
}

TEST(PauseMsTest, ADeadlineBetweenTicksIsStillReached) {
  // Starting late in a tick, the first sleep may end just short of the
  // deadline tick; the pause must go on sleeping, not return early.
  for (int64_t offset = 0; offset < 60; offset += 7) {
    SCOPED_TRACE(offset);
    FaultyOs fake;
    platform::ScopedPlatform guard(fake);
    fake.SleepMs(offset);
    const int64_t before_ms = fake.now_ms();
    const int32_t start = platform::TickCount();
    PauseMs(1000);
    EXPECT_GE(platform::TickCount() - start, 18);
    EXPECT_LE(fake.now_ms() - before_ms, 1100);
  }
}

// The pause says whether a stop ended it: one asked before it ends it with
// no sleep at all, one asked during its first sleep ends it there.
TEST(PauseMsTest, AStopBeforeOrDuringThePauseEndsItAtOnce) {
  struct Case {
    const char* name;
    int stop_at_sleep;  // 0: no stop; -1: one asked before the pause
    bool stopped;
    size_t sleeps;
  };
  const Case cases[] = {
      {"no stop", 0, false, 1},
      {"a stop during the first sleep", 1, true, 1},
      {"a stop before the pause", -1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyOs fake;
    platform::ScopedPlatform guard(fake);
    if (c.stop_at_sleep < 0) {
      fake.StopAtSleep(1, 15);
      ASSERT_TRUE(fake.SleepMs(0));
    } else if (c.stop_at_sleep > 0) {
      fake.StopAtSleep(c.stop_at_sleep, 15);
    }
    const size_t before = fake.sleeps().size();
    EXPECT_EQ(PauseMs(1000), c.stopped);
    EXPECT_EQ(fake.sleeps().size() - before, c.sleeps);
  }
}

}  // namespace
}  // namespace msgbase
