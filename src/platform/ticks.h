// The PC timer tick clock (about 18.2 ticks a second since the program
// began) and the sleep that waits on it.
#ifndef ARLIMAT_PLATFORM_TICKS_H_
#define ARLIMAT_PLATFORM_TICKS_H_

#include <cstdint>

namespace platform {

// Ticks since the installed Os was made, on its monotonic clock.
int32_t TickCount();

// Milliseconds that `ticks` timer ticks last, rounded up.
int64_t TicksToMs(int32_t ticks);

// Os::SleepMs of the installed Os, after the hook that SetBeforeSleep
// installed: true when a stop stands as it returns.
bool SleepMs(int64_t ms);

// Installs what runs before each SleepMs (null: nothing): the tool writes
// out the console there, so that its reader sees every line before the
// process waits for a lock.
void SetBeforeSleep(void (*hook)());

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_TICKS_H_
