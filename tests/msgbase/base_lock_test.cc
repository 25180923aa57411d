#include "msgbase/base_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "msgbase/api.h"
#include "msgbase/header.h"
#include "msgbase/limits.h"
#include "platform/signals.h"
#include "platform/ticks.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/layer_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace msgbase {
namespace {

using testing_support::Call;
using testing_support::Child;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::LayerTest;
using testing_support::ReadFile;
using testing_support::WriteFile;

class BaseLockTest : public LayerTest {
 protected:
  AreaHandle* OpenArea() {
    return OpenStored(
        HeaderBytes().Messages(2).MaxMsgs(100).SkipMsgs(3).Days(9).BaseName(
            "X"),
        std::string(64, 'M'));
  }
};

TEST_F(BaseLockTest, LockHeldThroughAllAttemptsGivesUpWithEShare) {
  AreaHandle* ha = OpenArea();
  ASSERT_NE(ha, nullptr);
  fake_.HoldLock(-1);
  SetAreaLimits(ha, 1, 2, 3);
  EXPECT_EQ(apiError, E_SHARE);
  EXPECT_EQ(fake_.count(Call::kLock), 5);
  // Five pauses of 18 ticks each, slept, not spun.
  EXPECT_EQ(fake_.sleeps(), std::vector<int64_t>(5, platform::TicksToMs(18)));
  EXPECT_EQ(fake_.count(Call::kUnlock), 0);
  EXPECT_EQ(fake_.count(Call::kReadAt), 0);
  EXPECT_EQ(fake_.count(Call::kWriteAt), 0);
  EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);
  EXPECT_EQ(ha->apidata->fHaveExclusive, 0);
  EXPECT_EQ(ha->apidata->dwLimitMsgs, 100u);
  fake_.HoldLock(0);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(ReadFile(Sqd()), before_);
}

TEST_F(BaseLockTest, LockTakenOnAttemptN) {
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    AreaHandle* ha = OpenArea();
    ASSERT_NE(ha, nullptr);
    fake_.HoldLock(n - 1);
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
  EXPECT_EQ(DropBaseLock(ha), 1);
  EXPECT_EQ(fake_.count(Call::kUnlock), 0);
  EXPECT_EQ(fake_.locked_descriptors(), 1u);
  EXPECT_EQ(DropBaseLock(ha), 1);
  EXPECT_EQ(fake_.count(Call::kUnlock), 1);
  EXPECT_EQ(fake_.locked_descriptors(), 0u);
  EXPECT_EQ(AreaClose(ha), 0);
}

TEST_F(BaseLockTest, WithoutFileSharingHoldsOnlyCount) {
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
  EXPECT_EQ(LeaveExclusive(ha), 0);
  EXPECT_EQ(apiError, E_NOTLOCKED);
  EXPECT_EQ(fake_.count(Call::kWriteAt) + fake_.count(Call::kUnlock), 0);
  EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(ReadFile(Sqd()), before_);
}

// A packer renamed a new data file over the base after the open: the area's
// descriptor holds the old file, which has no name left, so nothing is
// written anywhere.
TEST_F(BaseLockTest, DataFileReplacedSinceTheOpenIsNotWritten) {
  AreaHandle* ha = OpenArea();
  ASSERT_NE(ha, nullptr);
  const std::string packed = HeaderBytes().Messages(1).MaxMsgs(7).Bytes();
  WriteFile(Sqd() + ".tmp", packed);
  ASSERT_EQ(rename((Sqd() + ".tmp").c_str(), Sqd().c_str()), 0);

  SetAreaLimits(ha, 1, 2, 3);
  EXPECT_EQ(apiError, E_SHARE);
  EXPECT_EQ(fake_.count(Call::kLock), 1);
  EXPECT_EQ(fake_.count(Call::kUnlock), 1);
  EXPECT_EQ(fake_.count(Call::kWriteAt), 0);
  EXPECT_EQ(fake_.locked_descriptors(), 0u);
  EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);
  EXPECT_EQ(ha->apidata->fHaveExclusive, 0);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(ReadFile(Sqd()), packed);
}

// A stop signal that arrives while the lock is held elsewhere ends the wait
// after the attempt in progress: no further pause, no write.
TEST_F(BaseLockTest, StopSignalCutsTheLockWaitShort) {
  AreaHandle* ha = OpenArea();
  ASSERT_NE(ha, nullptr);
  platform::CatchStopSignals();
  struct RestoreSignals {
    ~RestoreSignals() {
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      signal(SIGHUP, SIG_DFL);
      platform::ClearStopSignal();
    }
  } restore;
  fake_.HoldLock(-1);
  fake_.OnSleep([] { raise(SIGTERM); });
  SetAreaLimits(ha, 1, 2, 3);
  EXPECT_EQ(platform::StopSignal(), SIGTERM);
  EXPECT_EQ(apiError, E_SHARE);
  EXPECT_EQ(fake_.count(Call::kLock), 1);
  EXPECT_EQ(fake_.sleeps().size(), 1u);
  EXPECT_EQ(fake_.count(Call::kWriteAt), 0);
  EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);

  // With the signal already caught, a held lock is tried once, not waited for.
  fake_.OnSleep(nullptr);
  fake_.ResetCounts();
  SetAreaLimits(ha, 1, 2, 3);
  EXPECT_EQ(fake_.count(Call::kLock), 1);
  EXPECT_EQ(fake_.sleeps().size(), 1u);
  fake_.HoldLock(0);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(ReadFile(Sqd()), before_);
}

// The lock byte held by another program, through the real lock call (the
// pauses still run on the fake clock).
TEST_F(BaseLockTest, LockHeldByAnotherProcessLeavesTheHeaderUnchanged) {
  for (const char* kind : {"classic", "ofd"}) {
    SCOPED_TRACE(kind);
    AreaHandle* ha = OpenArea();
    ASSERT_NE(ha, nullptr);
    {
      Child holder(HelperPath("lock_holder"), {kind, Sqd()});
      ASSERT_EQ(holder.ReadLine(), "locked");
      const size_t slept = fake_.sleeps().size();
      SetAreaLimits(ha, 1, 2, 3);
      EXPECT_EQ(apiError, E_SHARE);
      EXPECT_EQ(fake_.count(Call::kLock), 5);
      EXPECT_EQ(fake_.sleeps().size() - slept, 5u);
      EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);
      EXPECT_EQ(ReadFile(Sqd()), before_);
      holder.CloseInput();
      EXPECT_EQ(holder.ReadLine(), "released");
      EXPECT_EQ(holder.Wait(), 0);
    }
    // Once it is released the same area is updated.
    apiError = E_NONE;
    SetAreaLimits(ha, 1, 2, 3);
    EXPECT_EQ(apiError, E_NONE);
    EXPECT_EQ(AreaClose(ha), 0);
    EXPECT_NE(ReadFile(Sqd()), before_);
  }
}

// On the real clock: the holder lets go after 1.5 s, during the pauses, and
// a later attempt takes the lock.
TEST(RealBaseLockTest, LockReleasedBeforeTheLastAttemptIsTaken) {
  testing_support::TempDir dir;
  const std::string base = dir.Path("area");
  HeaderBytes().Messages(1).MaxMsgs(8).WriteBase(base);
  ApiInitInfo info{};
  info.wVersion = 1;
  ApiStartup(&info);
  AreaHandle* ha = AreaOpen(base.c_str(), AREA_MODE_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(ha, nullptr);
  Child holder(HelperPath("lock_holder"), {"classic", base + ".sqd", "1500"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  apiError = E_NONE;
  SetAreaLimits(ha, 99, 1, 1);
  EXPECT_EQ(apiError, E_NONE);
  EXPECT_EQ(holder.ReadLine(), "released");
  EXPECT_EQ(AreaClose(ha), 0);
  const std::string after = ReadFile(base + ".sqd");
  EXPECT_EQ(
      DecodeHeader(reinterpret_cast<const uint8_t*>(after.data())).dwMsgLimit,
      99u);
  EXPECT_EQ(holder.Wait(), 0);
}

// What a second process sees when it tries the lock byte: 0 when both kinds
// of lock could be taken, 1 when both were refused, else 2 or more.
int ProbeFromAnotherProcess(const std::string& path) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) _exit(9);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    bool classic = fcntl(fd, F_SETLK, &fl) == 0;
    if (classic) {
      fl.l_type = F_UNLCK;
      fcntl(fd, F_SETLK, &fl);
      fl.l_type = F_WRLCK;
    }
    fl.l_pid = 0;
    bool ofd = fcntl(fd, F_OFD_SETLK, &fl) == 0;
    if (classic && ofd) _exit(0);
    if (!classic && !ofd) _exit(1);
    _exit(classic ? 2 : 3);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Through the real platform: the hold keeps the byte locked against either
// kind of lock from elsewhere until LeaveExclusive, so nothing on the way
// (such as closing another descriptor to the file) drops it early.
TEST(RealBaseLockTest, ExclusiveHoldKeepsOtherProcessesOut) {
  testing_support::TempDir dir;
  const std::string base = dir.Path("area");
  HeaderBytes().Messages(1).WriteBase(base);
  ApiInitInfo info{};
  info.wVersion = 1;
  ApiStartup(&info);
  ASSERT_NE(info.fSharePresent, 0);
  AreaHandle* ha = AreaOpen(base.c_str(), AREA_MODE_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(ha, nullptr);
  EXPECT_EQ(ProbeFromAnotherProcess(base + ".sqd"), 0);
  ASSERT_EQ(EnterExclusive(ha), 1);
  EXPECT_EQ(ProbeFromAnotherProcess(base + ".sqd"), 1);
  // A second open and close of the same base while the hold stands. An
  // open-file-description lock survives it; a classic lock belongs to the
  // process and goes with any descriptor of the file that is closed, which is
  // why the layer opens nothing of a base while it holds its lock.
  AreaHandle* other =
      AreaOpen(base.c_str(), AREA_MODE_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(AreaClose(other), 0);
#ifdef ARLIMAT_CLASSIC_LOCKS
  EXPECT_EQ(ProbeFromAnotherProcess(base + ".sqd"), 0);
#else
  EXPECT_EQ(ProbeFromAnotherProcess(base + ".sqd"), 1);
#endif
  ha->apidata->dwLimitMsgs = 12;
  EXPECT_EQ(LeaveExclusive(ha), 1);
  EXPECT_EQ(ProbeFromAnotherProcess(base + ".sqd"), 0);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(ApiShutdown(), 0);
}

}  // namespace
}  // namespace msgbase
