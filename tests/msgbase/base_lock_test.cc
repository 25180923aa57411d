/*
 * Drives the lock on an open area's data file through SetAreaLimits, the hold and drop calls and
 * the exclusive calls, on a fake system where waits are recorded and lock calls counted. Two
 * fields carry the state: cBaseLockHolds counts nested holds, with the byte locked by the first
 * and unlocked by the last, and fHaveExclusive marks the exclusive hold, which takes one of those
 * holds. The header is read and written under the lock, so a lock that is refused must leave both
 * counts at zero.
 */
#include "msgbase/base_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "base_lock_fixture.h"
#include "msgbase/api.h"
#include "msgbase/header.h"
#include "msgbase/layer.h"
#include "msgbase/limits.h"
#include "platform/os.h"
#include "platform/ticks.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/layer_fixture.h"

namespace msgbase {
namespace {

using testing_support::Call;
using testing_support::HeaderBytes;
using testing_support::ReadFile;

TEST_F(BaseLockTest, LockHeldThroughAllAttemptsGivesUpWithEShare) {
  AreaHandle* ha = OpenArea();
  ASSERT_NE(ha, nullptr);
  // -1 keeps the lock refused for as long as it is set, a positive number refuses that many
  // attempts, and 0 frees it.
  fake_.HoldLock(-1);
  SetAreaLimits(ha, 1, 2, 3);
  EXPECT_EQ(apiError, E_SHARE);
  EXPECT_EQ(fake_.count(Call::kLock), 5);
  // Five pauses of 18 ticks each, slept, not spun.
  EXPECT_EQ(fake_.sleeps(), std::vector<int64_t>(5, platform::TicksToMs(18)));
  // A lock that was never taken must not be unlocked, and the header must not be touched without
  // it.
  EXPECT_EQ(fake_.count(Call::kUnlock), 0);
  EXPECT_EQ(fake_.count(Call::kReadAt), 0);
  EXPECT_EQ(fake_.count(Call::kWriteAt), 0);
  EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);
  EXPECT_EQ(ha->apidata->fHaveExclusive, 0);
  // The area in memory keeps the limit of 100 it was opened with, not the refused 1.
  EXPECT_EQ(ha->apidata->dwLimitMsgs, 100u);
  // With the lock free the close could write, so unchanged bytes show that the refused limits were
  // not left pending.
  fake_.HoldLock(0);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(ReadFile(Sqd()), before_);
}

TEST_F(BaseLockTest, LockTakenOnAttemptN) {
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    AreaHandle* ha = OpenArea();
    ASSERT_NE(ha, nullptr);
    // A pause follows each refusal: with n = 3, two attempts are refused, two pauses pass and the
    // third attempt takes the lock. n = 5 is the last attempt that can still succeed.
    fake_.HoldLock(n - 1);
    // The list of sleeps runs on from one round to the next, so its growth is compared, not its
    // size.
    const size_t slept = fake_.sleeps().size();
    SetAreaLimits(ha, 1, 2, 3);
    EXPECT_EQ(apiError, E_NONE);
    EXPECT_EQ(fake_.count(Call::kLock), n);
    EXPECT_EQ(fake_.sleeps().size() - slept, static_cast<size_t>(n - 1));
    EXPECT_EQ(fake_.count(Call::kUnlock), 1);
    EXPECT_EQ(fake_.count(Call::kWriteAt), 1);
    EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);
    EXPECT_EQ(AreaClose(ha), 0);
    const std::string after = ReadFile(Sqd());
    EXPECT_EQ(
        DecodeHeader(reinterpret_cast<const uint8_t*>(after.data())).dwMsgLimit,
        1u);
  }
}

TEST_F(BaseLockTest, NestedHoldsLockTheByteOnce) {
  AreaHandle* ha = OpenArea();
  ASSERT_NE(ha, nullptr);
  EXPECT_EQ(HoldBaseLock(ha), 1);
  EXPECT_EQ(HoldBaseLock(ha), 1);
  EXPECT_EQ(ha->apidata->cBaseLockHolds, 2);
  EXPECT_EQ(fake_.count(Call::kLock), 1);
  // The first drop lowers the count from 2 to 1 and leaves the byte locked. Unlocking here would
  // take the lock from under the outer holder.
  EXPECT_EQ(DropBaseLock(ha), 1);
  EXPECT_EQ(fake_.count(Call::kUnlock), 0);
  EXPECT_EQ(fake_.locked_descriptors(), 1u);
  EXPECT_EQ(DropBaseLock(ha), 1);
  EXPECT_EQ(fake_.count(Call::kUnlock), 1);
  EXPECT_EQ(fake_.locked_descriptors(), 0u);
  EXPECT_EQ(AreaClose(ha), 0);
}

TEST_F(BaseLockTest, WithoutFileSharingHoldsOnlyCount) {
  // Starts the layer without file sharing. Holds are still counted, so callers pair their calls in
  // the same way, but no lock call reaches the system.
  StartLayer(false);
  AreaHandle* ha = OpenArea();
  ASSERT_NE(ha, nullptr);
  EXPECT_EQ(EnterExclusive(ha), 1);
  EXPECT_EQ(ha->apidata->cBaseLockHolds, 1);
  EXPECT_EQ(ha->apidata->fHaveExclusive, 1);
  EXPECT_EQ(LeaveExclusive(ha), 1);
  EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);
  EXPECT_EQ(fake_.count(Call::kLock) + fake_.count(Call::kUnlock), 0);
  EXPECT_EQ(AreaClose(ha), 0);
}

TEST_F(BaseLockTest, SecondEnterExclusiveFailsAndKeepsTheFirstHold) {
  AreaHandle* ha = OpenArea();
  ASSERT_NE(ha, nullptr);
  ASSERT_EQ(EnterExclusive(ha), 1);
  // Exclusive holds do not nest as plain holds do. The second call fails before it locks or reads
  // anything, and the hold count must stay at 1, or the single LeaveExclusive below would not free
  // the byte.
  EXPECT_EQ(EnterExclusive(ha), 0);
  EXPECT_EQ(apiError, E_SHARE);
  EXPECT_EQ(ha->apidata->fHaveExclusive, 1);
  EXPECT_EQ(ha->apidata->cBaseLockHolds, 1);
  EXPECT_EQ(fake_.count(Call::kLock), 1);
  EXPECT_EQ(fake_.count(Call::kReadAt), 1);
  EXPECT_EQ(fake_.locked_descriptors(), 1u);
  EXPECT_EQ(LeaveExclusive(ha), 1);
  EXPECT_EQ(ha->apidata->fHaveExclusive, 0);
  EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);
  EXPECT_EQ(fake_.locked_descriptors(), 0u);
  EXPECT_EQ(AreaClose(ha), 0);
}

TEST_F(BaseLockTest, LeaveExclusiveWithoutTheHold) {
  AreaHandle* ha = OpenArea();
  ASSERT_NE(ha, nullptr);
  // Refused before the header is written, since that write would happen outside the lock.
  EXPECT_EQ(LeaveExclusive(ha), 0);
  EXPECT_EQ(apiError, E_NOTLOCKED);
  EXPECT_EQ(fake_.count(Call::kWriteAt) + fake_.count(Call::kUnlock), 0);
  EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(ReadFile(Sqd()), before_);
}

// The causes of the lock's own failures.
TEST_F(BaseLockTest, LockFailuresSayWhy) {
  struct Case {
    const char* name;
    // A lock held elsewhere is worth waiting for, so it gets 5 attempts. The other errors mean
    // that locking does not work here at all, and they end the wait after one.
    int err;  // 0: held throughout
    int attempts;
    std::string reason;
  };
  const Case cases[] = {
      {"held through every attempt", 0, 5,
       "held by another program through 5 attempts"},
      {"no locks on this file system", ENOLCK, 1, platform::ErrorText(ENOLCK)},
      {"locks not supported", EOPNOTSUPP, 1, platform::ErrorText(EOPNOTSUPP)},
      {"no lock call", ENOSYS, 1, platform::ErrorText(ENOSYS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaHandle* ha = OpenArea();
    ASSERT_NE(ha, nullptr);
    if (c.err == 0)
      fake_.HoldLock(-1);
    else
      fake_.FailNth(Call::kLock, 1, c.err, true);
    SetAreaLimits(ha, 1, 2, 3);
    EXPECT_EQ(apiError, E_SHARE);
    EXPECT_EQ(apiErrorCause.file, Sqd());
    EXPECT_EQ(apiErrorCause.reason, c.reason);
    EXPECT_EQ(fake_.count(Call::kLock), c.attempts);
    // Whether the data file is still the one its path names is asked under the lock, so without it
    // neither stat is made.
    EXPECT_EQ(fake_.count(Call::kStatFd) + fake_.count(Call::kStatPath), 0);
    fake_.HoldLock(0);
    fake_.ResetCounts();
    EXPECT_EQ(AreaClose(ha), 0);
    EXPECT_EQ(ReadFile(Sqd()), before_);
  }
}

// A stop asked for while the lock is held elsewhere ends the wait after the
// attempt in progress: no further pause, no write.
TEST_F(BaseLockTest, StopRequestCutsTheLockWaitShort) {
  AreaHandle* ha = OpenArea();
  ASSERT_NE(ha, nullptr);
  fake_.HoldLock(-1);
  // The stop arrives during the first pause, which leaves one attempt and one pause in place of
  // five of each.
  fake_.StopAtSleep(1, SIGTERM);
  SetAreaLimits(ha, 1, 2, 3);
  EXPECT_EQ(fake_.StopRequest(), SIGTERM);
  EXPECT_EQ(apiError, E_SHARE);
  EXPECT_EQ(fake_.count(Call::kLock), 1);
  EXPECT_EQ(fake_.sleeps().size(), 1u);
  EXPECT_EQ(fake_.count(Call::kWriteAt), 0);
  EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);
  EXPECT_EQ(apiErrorCause.reason, "the wait for its lock was cut short");

  // With the stop already asked for, a held lock is tried once, not waited
  // for.
  fake_.ResetCounts();
  SetAreaLimits(ha, 1, 2, 3);
  EXPECT_EQ(fake_.count(Call::kLock), 1);
  // ResetCounts does not clear the list of sleeps, so a size of 1 is still the earlier pause and
  // no new one was made.
  EXPECT_EQ(fake_.sleeps().size(), 1u);
  fake_.HoldLock(0);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(ReadFile(Sqd()), before_);
}

}  // namespace
}  // namespace msgbase
