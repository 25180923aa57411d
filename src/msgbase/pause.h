// The layer's pause between two attempts at a lock.
#ifndef ARLIMAT_MSGBASE_PAUSE_H_
#define ARLIMAT_MSGBASE_PAUSE_H_

#include <cstdint>

namespace msgbase {

// Waits `ms` × 18 / 1000 ticks of the tick clock, sleeping, not spinning,
// unless a stop is asked before or during the wait: then it returns at once,
// with true.
bool PauseMs(int16_t ms);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_PAUSE_H_
