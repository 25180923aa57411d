// The layer's view of the platform's file sharing and its pause.
#ifndef ARLIMAT_MSGBASE_PAUSE_H_
#define ARLIMAT_MSGBASE_PAUSE_H_

#include <cstdint>

namespace msgbase {

// Nonzero when the system has byte-range locks, 0 when not. Nothing is
// probed: whether a file system gives them shows at each base's own lock.
uint16_t DetectFileSharing();

// Waits `ms` × 18 / 1000 ticks of the tick clock, sleeping, not spinning.
void PauseMs(int16_t ms);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_PAUSE_H_
