// The lock cases that need POSIX: a second process through fork or the
// lock holder, hard links and symbolic links, case-sensitive names, the
// real clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base_lock_fixture.h"
#include "msgbase/api.h"
#include "msgbase/base_lock.h"
#include "msgbase/header.h"
#include "msgbase/layer.h"
#include "msgbase/limits.h"
#include "platform/os.h"
#include "platform/ticks.h"
#include "support/byte0_lock.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/layer_fixture.h"
#include "support/lock_kinds.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace msgbase {
namespace {

using testing_support::Call;
using testing_support::Child;
using testing_support::FaultyOs;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::LayerTest;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Under the lock the held data file must still be the regular file that its
// path names: each way it can have stopped being so drops the lock and
// writes nothing anywhere, with the reason as the cause.
TEST_F(BaseLockTest, DataFileThatIsNoLongerTheNamedOneIsNotWritten) {
  using platform::FileStat;
  struct Case {
    const char* name;
    // Changes the files on disk after the open, or arms the fake.
    void (*change)(const std::string& sqd, FaultyOs& os);
    std::string reason;
    int stat_paths;  // StatPath calls the check makes
  };
  const std::string replaced = "replaced while waiting for its lock";
  const Case cases[] = {
      {"a new file renamed over it, the old one kept as a backup link",
       []([[maybe_unused]] const std::string& sqd,
          [[maybe_unused]] FaultyOs& os) {
         ASSERT_EQ(link(sqd.c_str(), (sqd + ".bak").c_str()), 0);
         WriteFile(sqd + ".new", HeaderBytes().Messages(1).Bytes());
         ASSERT_EQ(rename((sqd + ".new").c_str(), sqd.c_str()), 0);
       },
       "replaced while waiting for its lock", 1},
      {"the old file moved away, a new one in its place",
       []([[maybe_unused]] const std::string& sqd,
          [[maybe_unused]] FaultyOs& os) {
         ASSERT_EQ(rename(sqd.c_str(), (sqd + ".bak").c_str()), 0);
         WriteFile(sqd, HeaderBytes().Messages(1).Bytes());
       },
       "replaced while waiting for its lock", 1},
      {"the old file moved away, nothing in its place",
       []([[maybe_unused]] const std::string& sqd,
          [[maybe_unused]] FaultyOs& os) {
         ASSERT_EQ(rename(sqd.c_str(), (sqd + ".bak").c_str()), 0);
       },
       "replaced while waiting for its lock", 1},
      {"every name of the old file gone",
       []([[maybe_unused]] const std::string& sqd,
          [[maybe_unused]] FaultyOs& os) { ASSERT_EQ(unlink(sqd.c_str()), 0); },
       "replaced while waiting for its lock", 0},
      {"the path names a link to another file",
       []([[maybe_unused]] const std::string& sqd,
          [[maybe_unused]] FaultyOs& os) {
         WriteFile((sqd + ".other"), HeaderBytes().Messages(1).Bytes());
         ASSERT_EQ(link(sqd.c_str(), (sqd + ".bak").c_str()), 0);
         ASSERT_EQ(unlink(sqd.c_str()), 0);
         ASSERT_EQ(symlink((sqd + ".other").c_str(), sqd.c_str()), 0);
       },
       "replaced while waiting for its lock", 1},
      {"the held file is not a regular file",
       []([[maybe_unused]] const std::string& sqd,
          [[maybe_unused]] FaultyOs& os) {
         os.OnStat([](Call call, FileStat& st) {
           if (call == Call::kStatFd) st.type = platform::EntryType::kOther;
         });
       },
       "replaced while waiting for its lock", 0},
      {"same inode on another device",
       []([[maybe_unused]] const std::string& sqd,
          [[maybe_unused]] FaultyOs& os) {
         os.OnStat([](Call call, FileStat& st) {
           if (call == Call::kStatPath) ++st.dev;
         });
       },
       "replaced while waiting for its lock", 1},
      {"the stat of the path fails",
       []([[maybe_unused]] const std::string& sqd,
          [[maybe_unused]] FaultyOs& os) {
         os.FailNth(Call::kStatPath, 1, EACCES);
       },
       platform::ErrorText(EACCES), 1},
      {"the stat of the descriptor fails",
       []([[maybe_unused]] const std::string& sqd,
          [[maybe_unused]] FaultyOs& os) { os.FailNth(Call::kStatFd, 1, EIO); },
       platform::ErrorText(EIO), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaHandle* ha = OpenArea();
    ASSERT_NE(ha, nullptr);
    c.change(Sqd(), fake_);
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : testing_support::ListNames(dir_.path()))
      files.emplace_back(name, ReadFile(dir_.Path(name)));

    SetAreaLimits(ha, 1, 2, 3);
    EXPECT_EQ(apiError, E_SHARE);
    EXPECT_EQ(apiErrorCause.file, Sqd());
    EXPECT_EQ(apiErrorCause.reason, c.reason);
    EXPECT_EQ(fake_.count(Call::kLock), 1);
    EXPECT_EQ(fake_.count(Call::kUnlock), 1);
    EXPECT_EQ(fake_.count(Call::kStatFd), 1);
    EXPECT_EQ(fake_.count(Call::kStatPath), c.stat_paths);
    EXPECT_EQ(fake_.count(Call::kReadAt), 0);
    EXPECT_EQ(fake_.count(Call::kWriteAt), 0);
    EXPECT_EQ(fake_.count(Call::kOpen) + fake_.count(Call::kClose), 0)
        << "a close would drop a classic lock";
    EXPECT_EQ(fake_.locked_descriptors(), 0u);
    EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);
    EXPECT_EQ(ha->apidata->fHaveExclusive, 0);
    EXPECT_EQ(AreaClose(ha), 0);
    EXPECT_EQ(apiError, E_SHARE)
        << "nothing was written, so the close is quiet";
    for (const auto& [name, bytes] : files)
      EXPECT_EQ(ReadFile(dir_.Path(name)), bytes) << name;
    fake_.OnStat(nullptr);
    fake_.ResetCounts();
    for (const std::string& name : testing_support::ListNames(dir_.path()))
      ASSERT_EQ(unlink(dir_.Path(name).c_str()), 0);
  }
}

// Run as root, a data file of several links that does not belong to its
// folder's owner, in a folder that another user may write, may be that
// user's link to a file of root's: refused under the lock as missing, from
// the stats the check makes and one of the folder.
TEST_F(BaseLockTest, DataFileAnotherUserMayHaveLinkedIsRefusedAsMissing) {
  using platform::FileStat;
  AreaHandle* ha = OpenArea();
  ASSERT_NE(ha, nullptr);
  ASSERT_EQ(link(Sqd().c_str(), (Sqd() + ".bak").c_str()), 0);
  fake_.SetUserId(0);
  fake_.OnStat([](Call, FileStat& st) {
    st.uid = st.type == platform::EntryType::kDirectory ? 1000 : 0;
  });
  fake_.ResetCounts();
  SetAreaLimits(ha, 1, 2, 3);
  EXPECT_EQ(apiError, E_NOTFOUND);
  EXPECT_EQ(apiErrorCause.reason, "a hard link to a file of another user");
  EXPECT_EQ(fake_.count(Call::kWriteAt), 0);
  EXPECT_EQ(fake_.count(Call::kStatFd) + fake_.count(Call::kStatPath), 3)
      << "the held file, its name and its folder";
  EXPECT_EQ(fake_.locked_descriptors(), 0u);
  EXPECT_EQ(ha->apidata->fHaveExclusive, 0);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(ReadFile(Sqd()), before_);
  fake_.OnStat(nullptr);
  fake_.SetUserId(platform::kNoUser);
}

// The check costs one stat of the name beside the descriptor's, and asks
// the exact path the open used, not the name as configured.
TEST_F(BaseLockTest, UnchangedDataFileIsWrittenAfterOneStatOfItsOpenedPath) {
  HeaderBytes().Messages(2).WriteBase(Base());
  AreaHandle* ha = AreaOpen((dir_.path() + "/AREA").c_str(), AREA_MODE_EXISTING,
                            AREA_TYPE_SQUISH);
  ASSERT_NE(ha, nullptr);
  fake_.ResetCounts();
  apiError = E_NONE;
  SetAreaLimits(ha, 1, 2, 3);
  EXPECT_EQ(apiError, E_NONE);
  EXPECT_EQ(fake_.count(Call::kStatFd), 1);
  EXPECT_EQ(fake_.count(Call::kStatPath), 1);
  EXPECT_EQ(fake_.count(Call::kWriteAt), 1);
  EXPECT_EQ(fake_.count(Call::kOpen), 0);
  EXPECT_STREQ(ha->apidata->pszDataPath, Sqd().c_str());
  EXPECT_EQ(AreaClose(ha), 0);
}

// The lock byte held by another program, through the real lock call (the
// pauses still run on the fake clock).
TEST_F(BaseLockTest, LockHeldByAnotherProcessLeavesTheHeaderUnchanged) {
  for (const char* kind : testing_support::LockKinds()) {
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
    using testing_support::LockKind;
    bool classic = testing_support::TryByte0Lock(fd, LockKind::kClassic);
    if (classic) testing_support::Byte0Lock(fd, LockKind::kClassic, false);
    bool ofd = testing_support::TryByte0Lock(fd, LockKind::kOfd);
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
