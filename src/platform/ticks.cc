#include "platform/ticks.h"

#include "platform/os.h"

namespace platform {
namespace {
// 1193182 Hz input clock divided by 65536: the 18.2065 Hz of the PC timer.
constexpr int64_t kTimerHz = 1193182;
constexpr int64_t kTimerDivisor = 65536;

void (*before_sleep)() = nullptr;
}  // namespace

int32_t TickCount() {
  int64_t elapsed = CurrentOs().MonotonicMs();
  return static_cast<int32_t>(elapsed * kTimerHz / (kTimerDivisor * 1000));
}

int64_t TicksToMs(int32_t ticks) {
  if (ticks <= 0) return 0;
  int64_t num = int64_t{ticks} * kTimerDivisor * 1000;
  return (num + kTimerHz - 1) / kTimerHz;
}

bool SleepMs(int64_t ms) {
  if (before_sleep != nullptr) before_sleep();
  return CurrentOs().SleepMs(ms);
}

void SetBeforeSleep(void (*hook)()) { before_sleep = hook; }

}  // namespace platform
