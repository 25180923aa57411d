// The PC timer tick clock: about 18.2 ticks a second since the program began.
#ifndef ARLIMAT_PLATFORM_TICKS_H_
#define ARLIMAT_PLATFORM_TICKS_H_

#include <cstdint>
#include <string>

namespace platform {

// Ticks since the installed Os was made, on its monotonic clock.
int32_t TickCount();

// Milliseconds that `ticks` timer ticks last, rounded up.
int64_t TicksToMs(int32_t ticks);

// Sleeps through the Os for `ms` milliseconds, after the hook that
// SetBeforeSleep installed.
void SleepMs(int64_t ms);

// Installs what runs before each SleepMs (null: nothing): the tool writes
// out the console there, so that its reader sees every line before the
// process waits for a lock.
void SetBeforeSleep(void (*hook)());

struct LocalDateTime {
  int day = 0;    // 1..31
  int month = 0;  // 1..12
  int year = 0;   // in full
  int hour = 0;   // 0..23
  int minute = 0;
  int second = 0;
};

// The current local date and time of day.
LocalDateTime LocalNow();

// The local date and time of day of a wall-clock reading (nanoseconds since
// the epoch) in the system's time zone; each platform's Os file gives it.
LocalDateTime LocalDateTimeAt(int64_t wall_ns);

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_TICKS_H_
