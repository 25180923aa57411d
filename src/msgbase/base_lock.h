// The base lock (byte 0 of the data file) and the exclusive hold built on it.
#ifndef ARLIMAT_MSGBASE_BASE_LOCK_H_
#define ARLIMAT_MSGBASE_BASE_LOCK_H_

#include <cstdint>

#include "msgbase/api.h"

namespace msgbase {

// 1 when the area holds the base lock; 0 with E_SHARE and its cause after
// the attempts of platform::kHeldFileSchedule, each followed by its pause, at
// once when the file system gives no record locks, or early when a stop signal
// arrives while it waits.
int HoldBaseLock(AreaHandle* ha);

// Drops one hold; the platform lock goes with the last one. Always 1.
int DropBaseLock(AreaHandle* ha);

// Takes the base lock and reads the header afresh into the area's records.
// 1 on success; 0 with apiError and its cause when not: E_SHARE, also when
// the held data file is no regular file any more, has lost every name, or is
// not the file its path names now (the lock is then dropped, nothing read or
// written); E_NOTFOUND when a run as root finds it may be another user's
// hard link (the same); or LoadHeader's code.
int EnterExclusive(AreaHandle* ha);

// Writes the header back from memory and ends the hold. 1 when written; 0
// with E_WRITE (hold ended all the same) or E_NOTLOCKED (nothing held), and
// the cause.
int LeaveExclusive(AreaHandle* ha);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_BASE_LOCK_H_
