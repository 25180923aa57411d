#include "msgbase/base_lock.h"

#include <string>

#include "msgbase/header.h"
#include "msgbase/header_io.h"
#include "msgbase/layer.h"
#include "msgbase/layer_errors.h"
#include "msgbase/pause.h"
#include "msgbase/squish_area.h"
#include "platform/locked_read.h"
#include "platform/names.h"
#include "platform/os.h"

namespace msgbase {
namespace {

constexpr const char* kHeldThroughout =
    "held by another program through 5 attempts";
constexpr const char* kWaitCutShort = "the wait for its lock was cut short";
constexpr const char* kReplaced = "replaced while waiting for its lock";
constexpr platform::HeldFileSchedule kSchedule = platform::kHeldFileSchedule;
static_assert(kSchedule.attempts == 5,
              "the reason names the number of attempts");

// A file system that gives no record locks at all refuses every attempt the
// same way; waiting five seconds per area would change nothing.
bool LockNeverGiven(int err) {
  return platform::ClassifyError(platform::FileOp::kLock, err) ==
         platform::ErrorKind::kNoLocks;
}

// A packer may have renamed a new data file over the base while we waited:
// the descriptor then holds the old file, which may still have another name
// (a backup link, a .bak) and would take the update in the new one's place.
// So may a folder on the way, moved away while its files stay open here.
// The name is asked by a stat of the whole path, never by an open: closing a
// second descriptor would drop a classic lock.
bool HoldsTheNamedFile(AreaHandle* ha) {
  SQDATA* sq = ha->apidata;
  platform::Os& os = platform::CurrentOs();
  const std::string& path = LayerPathBuffers().stat_path.assign(DataPathOf(sq));
  platform::FileStat held = os.StatFd(sq->hDataFile);
  if (held.err != 0) {
    FailWith(E_SHARE, path, held.err);
    return false;
  }
  if (held.type != platform::EntryType::kRegular || held.links == 0) {
    FailWith(E_SHARE, path, kReplaced);
    return false;
  }
  platform::FileStat named = platform::StatOpenedName(path);
  const bool gone =
      platform::ClassifyError(platform::FileOp::kStat, named.err) ==
      platform::ErrorKind::kAbsent;
  if (named.err != 0 && !gone) {
    FailWith(E_SHARE, path, named.err);
    return false;
  }
  if (named.err != 0 || named.dev != held.dev || named.ino != held.ino) {
    FailWith(E_SHARE, path, kReplaced);
    return false;
  }
  // Run as root, another user may have linked the name to a file of root's.
  if (int err = platform::JudgeWrittenName(path, held); err != 0) {
    FailWith(err == platform::kErrForeignHardLink ? E_NOTFOUND : E_SHARE, path,
             err);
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
  const char* reason = kHeldThroughout;
  for (int attempt = 0; attempt < kSchedule.attempts; ++attempt) {
    platform::IoResult r = platform::CurrentOs().LockByte0(sq->hDataFile, true);
    if (r.ok()) {
      sq->cBaseLockHolds = 1;
      return 1;
    }
    if (LockNeverGiven(r.err)) {
      FailWith(LayerError(BaseStep::kLock, r.err), DataPathOf(sq), r.err);
      sq->fHaveExclusive = 0;
      return 0;
    }
    // The pause is counted in ticks: 1000 ms make 18 of them, 989 ms. A
    // stop cuts the wait short, unless every attempt was made; the area is
    // left as it is.
    if (PauseMs(kSchedule.pause_ms)) {
      if (attempt + 1 < kSchedule.attempts) reason = kWaitCutShort;
      break;
    }
  }
  FailWith(E_SHARE, DataPathOf(sq), reason);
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
    FailWith(E_SHARE, DataPathOf(sq), "already held by this program");
    return 0;
  }
  if (!HoldBaseLock(ha)) return 0;
  if (!HoldsTheNamedFile(ha)) {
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
    FailWith(E_NOTLOCKED, DataPathOf(sq), "the base lock is not held");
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
