#include "msgbase/base_lock.h"

#include <cerrno>

#include "msgbase/header.h"
#include "msgbase/header_io.h"
#include "msgbase/sharing.h"
#include "msgbase/squish_area.h"
#include "platform/os.h"
#include "platform/signals.h"

namespace msgbase {
namespace {

// A file system that gives no record locks at all refuses every attempt the
// same way; waiting five seconds per area would change nothing.
bool LockNeverGiven(int err) {
  switch (err) {
    case ENOLCK:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case ENOSYS:
      return true;
    default:
      return false;
  }
}

// A packer may have renamed a new data file over the base while we waited;
// the descriptor then holds the old file, which no longer has a name, and an
// update written there would be lost.
bool DataFileStillNamed(AreaHandle* ha) {
  platform::FileStat st = platform::CurrentOs().StatFd(ha->apidata->hDataFile);
  if (st.err != 0) {
    apiError = ReadErrorCode(st.err);
    return false;
  }
  if (st.links == 0) {
    apiError = E_SHARE;
    return false;
  }
  return true;
}

}  // namespace

// The lock goes on hDataFile itself. With classic record locks, closing any
// other descriptor to the same file would drop it, so nothing here opens or
// closes the data file while the lock is held.
int HoldBaseLock(AreaHandle* ha) {
  SQDATA* sq = ha->apidata;
  if (sq->cBaseLockHolds != 0) {
    ++sq->cBaseLockHolds;
    return 1;
  }
  if (LayerSettings().fSharePresent == 0) {
    sq->cBaseLockHolds = 1;
    return 1;
  }
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    platform::IoResult r = platform::CurrentOs().LockByte0(sq->hDataFile, true);
    if (r.ok()) {
      sq->cBaseLockHolds = 1;
      return 1;
    }
    // A stop signal cuts the wait short; the area is left as it is.
    if (LockNeverGiven(r.err) || platform::StopSignal() != 0) break;
    PauseMs(kLockPauseMs);
    if (platform::StopSignal() != 0) break;
  }
  apiError = E_SHARE;
  sq->fHaveExclusive = 0;
  return 0;
}

int DropBaseLock(AreaHandle* ha) {
  SQDATA* sq = ha->apidata;
  --sq->cBaseLockHolds;
  if (sq->cBaseLockHolds == 0 && LayerSettings().fSharePresent != 0)
    platform::CurrentOs().LockByte0(sq->hDataFile, false);
  return 1;
}

int EnterExclusive(AreaHandle* ha) {
  SQDATA* sq = ha->apidata;
  if (sq->fHaveExclusive) {
    apiError = E_SHARE;
    return 0;
  }
  if (!HoldBaseLock(ha)) return 0;
  if (!DataFileStillNamed(ha)) {
    DropBaseLock(ha);
    return 0;
  }
  uint8_t buf[kHeaderSize];
  if (!LoadHeader(ha, buf)) {
    DropBaseLock(ha);
    return 0;
  }
  // Counters and frame offsets written by others since the open come along,
  // so the write-back keeps their updates.
  HeaderToMemory(ha, buf);
  sq->fHaveExclusive = 1;
  return 1;
}

int LeaveExclusive(AreaHandle* ha) {
  SQDATA* sq = ha->apidata;
  if (!sq->fHaveExclusive) {
    apiError = E_NOTLOCKED;
    return 0;
  }
  uint8_t buf[kHeaderSize];
  MemoryToHeader(ha, buf);
  int written = StoreHeader(ha, buf);
  DropBaseLock(ha);
  sq->fHaveExclusive = 0;
  return written;
}

}  // namespace msgbase
