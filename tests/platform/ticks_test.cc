/*
 * Checks the tick count and its conversion to milliseconds against a clock the test moves itself.
 * TickCount takes no clock, so the ScopedPlatform must be in place first; SleepMs on the fake then
 * moves the time it sees.
 */
#include "platform/ticks.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/layer_fixture.h"

namespace platform {
namespace {

using testing_support::FaultyOs;

TEST(TickCountTest, CountsPcTimerTicksOfTheInstalledClock) {
  FaultyOs fake;
  ScopedPlatform guard(fake);
  // Elapsed milliseconds and the ticks of an 18.2065 Hz timer by then.
  struct Case {
    const char* name;
    int64_t elapsed_ms;
    int32_t ticks;
  };
  const Case cases[] = {
      {"start", 0, 0},
      {"just before the first tick", 54, 0},
      {"first tick", 55, 1},
      {"one second", 1000, 18},
      {"ten seconds", 10000, 182},
      {"an hour", 3600000, 65543},
  };
  int64_t elapsed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sleeps add up, so the rows must stay in rising order.
    fake.SleepMs(c.elapsed_ms - elapsed);
    elapsed = c.elapsed_ms;
    EXPECT_EQ(TickCount(), c.ticks);
  }
}

TEST(TicksToMsTest, RoundsUpSoASleepCoversTheTicks) {
  struct Case {
    int32_t ticks;
    int64_t ms;
  };
  // One tick lasts 1000 / 18.2065, about 54.93 ms, so 18 ticks are 988.66 ms and round up to 989;
  // a negative count gives 0.
  const Case cases[] = {{-5, 0}, {0, 0}, {1, 55}, {18, 989}, {182, 9997}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    EXPECT_EQ(TicksToMs(c.ticks), c.ms);
  }
  // From any point of the clock, sleeping that long passes that many ticks.
  FaultyOs fake;
  ScopedPlatform guard(fake);
  // The clock is not reset between rounds, so the extra 1 ms sleeps shift where in a tick the
  // starts fall.
  for (int offset = 0; offset < 60; ++offset) {
    for (int32_t ticks : {1, 18, 182}) {
      SCOPED_TRACE(offset);
      int32_t before = TickCount();
      fake.SleepMs(TicksToMs(ticks));
      EXPECT_GE(TickCount() - before, ticks);
      fake.SleepMs(1);
    }
  }
}

}  // namespace
}  // namespace platform
