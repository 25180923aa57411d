// Faults of the file system during a reset, injected through the fake
// platform: whatever fails, the base is left unchanged or fully updated and
// the area gives back every descriptor and its lock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "msgbase/api.h"
#include "msgbase/layer.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/layer_fixture.h"
#include "support/temp_dir.h"
#include "tool/config_scan.h"
#include "tool/output.h"
#include "tool/report.h"
#include "tool/reset.h"

namespace {

using testing_support::Call;
using testing_support::HeaderBytes;
using testing_support::ReadFile;
using testing_support::Stats;
using testing_support::WriteFile;

HeaderBytes Old() {
  return HeaderBytes().Messages(3).BaseName("OLD").MaxMsgs(100).Days(9);
}
HeaderBytes New() {
  return HeaderBytes().Messages(3).MaxMsgs(500).SkipMsgs(10).Days(30);
}

class ResetFaults : public testing_support::LayerTest {
 protected:
  // A fresh base holding Old() and counts from zero, with no fault armed.
  void FreshBase(const std::string& rel = "area") {
    Old().WriteBase(Base(rel));
    fake_.HoldLock(0);
    fake_.ResetCounts();
  }
  // One area reset as the default mode does it, without a log; what it shows
  // on the console.
  std::string Reset(const std::string& rel = "area") {
    tool::AreaEntry entry;
    entry.path = Base(rel);
    entry.maxText = "500";
    entry.skipText = "10";
    entry.daysText = "30";
    tool::Limits stored{0, 100, 9};
    char* text = nullptr;
    size_t size = 0;
    std::FILE* console = open_memstream(&text, &size);
    {
      tool::Output out(console);
      tool::ResetArea(entry, stored, out);
    }
    std::fclose(console);
    std::string shown(text, size);
    std::free(text);
    return shown;
  }
  std::string Sqd(const std::string& rel = "area") {
    return ReadFile(Base(rel) + ".sqd");
  }
};

constexpr const char* kShareLine =
    "      Not written: the base is in use by another program\n";
constexpr const char* kReadLine =
    "      Not written: the base header could not be read\n";
constexpr const char* kWriteLine =
    "      Not written: the base header could not be written\n";

// Failures after the area is open: ResetArea returns, the run can go on, and
// the console says why the area was not written.
TEST_F(ResetFaults, FailureUnderTheLockLeavesAreaFreeAndRunGoesOn) {
  const std::string old_bytes = Old().Bytes();
  const std::string new_bytes = New().Bytes();
  struct Case {
    const char* name;
    void (*arm)(testing_support::FaultyOs&);
    std::string sqd;  // the data file afterwards
    uint16_t error;
    int lock_calls;
    int unlock_calls;
    int sleeps;
    const char* shown;  // on the console
  } cases[] = {
      {"header write fails",
       [](auto& os) { os.FailNth(Call::kWriteAt, 1, EIO); }, old_bytes,
       msgbase::E_WRITE, 1, 1, 0, kWriteLine},
      {"header write stops after 100 bytes",
       [](auto& os) { os.PartialWriteNth(1, 100, ENOSPC); },
       new_bytes.substr(0, 100) + old_bytes.substr(100), msgbase::E_WRITE, 1, 1,
       0, kWriteLine},
      {"read under the lock fails with EIO",
       [](auto& os) { os.FailNth(Call::kReadAt, 2, EIO); }, old_bytes,
       msgbase::E_SHARE, 1, 1, 0, kShareLine},
      {"read under the lock fails with EINVAL",
       [](auto& os) { os.FailNth(Call::kReadAt, 2, EINVAL); }, old_bytes,
       msgbase::E_BADBASE, 1, 1, 0, kReadLine},
      {"read under the lock comes back short",
       [](auto& os) { os.ShortReadNth(2, 255); }, old_bytes, msgbase::E_BADBASE,
       1, 1, 0, kReadLine},
      {"lock held elsewhere through all attempts",
       [](auto& os) { os.HoldLock(-1); }, old_bytes, msgbase::E_SHARE, 5, 0, 5,
       kShareLine},
      // A file system without record locks is not asked five times.
      {"lock refused with ENOLCK",
       [](auto& os) { os.FailNth(Call::kLock, 1, ENOLCK, true); }, old_bytes,
       msgbase::E_SHARE, 1, 0, 0, kShareLine},
      {"lock refused with EOPNOTSUPP",
       [](auto& os) { os.FailNth(Call::kLock, 1, EOPNOTSUPP, true); },
       old_bytes, msgbase::E_SHARE, 1, 0, 0, kShareLine},
      {"lock refused with ENOSYS",
       [](auto& os) { os.FailNth(Call::kLock, 1, ENOSYS, true); }, old_bytes,
       msgbase::E_SHARE, 1, 0, 0, kShareLine},
      {"lock held elsewhere for four attempts",
       [](auto& os) { os.HoldLock(4); }, new_bytes, msgbase::E_NONE, 5, 1, 4,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshBase();
    size_t sleeps_before = fake_.sleeps().size();
    msgbase::apiError = msgbase::E_NONE;
    c.arm(fake_);
    EXPECT_EQ(Reset(), c.shown);
    EXPECT_EQ(Sqd(), c.sqd);
    EXPECT_EQ(msgbase::apiError, c.error);
    EXPECT_EQ(fake_.count(Call::kLock), c.lock_calls);
    EXPECT_EQ(fake_.count(Call::kUnlock), c.unlock_calls);
    EXPECT_EQ(fake_.sleeps().size() - sleeps_before,
              static_cast<size_t>(c.sleeps));
    EXPECT_EQ(fake_.open_descriptors(), 0u);
    EXPECT_EQ(fake_.locked_descriptors(), 0u);
    EXPECT_EQ(msgbase::OpenAreaList(), nullptr);
    EXPECT_EQ(Stats().live, 0);

    FreshBase("next");
    Reset("next");
    EXPECT_EQ(Sqd("next"), new_bytes) << "the next area is still updated";
  }
}

const char* CallName(Call call) {
  switch (call) {
    case Call::kOpen:
      return "open";
    case Call::kClose:
      return "close";
    case Call::kReadAt:
      return "read";
    case Call::kWriteAt:
      return "write";
    case Call::kLock:
      return "lock";
    case Call::kUnlock:
      return "unlock";
    case Call::kListDir:
      return "listdir";
    case Call::kStatFd:
      return "statfd";
    case Call::kStatPath:
      return "statpath";
    case Call::kWriteAccess:
      return "writeaccess";
    case Call::kReadLink:
      return "readlink";
    case Call::kCount:
      break;
  }
  return "?";
}

// What a swept child reports through its exit status besides FatalExit's 3.
constexpr int kFaultHit = 1;
constexpr int kDescriptorLeft = 2;
constexpr int kLockLeft = 4;
constexpr int kAreaLeft = 8;
constexpr int kBlockLeft = 16;

// Fails call 1, 2, ... of each kind until the reset no longer reaches it.
// A failure that makes the open fail ends the process through FatalExit, so
// each attempt runs in a forked child and reports through its exit status.
TEST_F(ResetFaults, SweepLeavesBaseUnchangedOrFullyUpdatedAndNothingHeld) {
  const std::string old_bytes = Old().Bytes();
  const std::string new_bytes = New().Bytes();
  struct Kind {
    Call call;
    int err;
  } kinds[] = {
      {Call::kOpen, EACCES}, {Call::kOpen, ENOENT},    {Call::kClose, EIO},
      {Call::kReadAt, EIO},  {Call::kWriteAt, ENOSPC}, {Call::kLock, EAGAIN},
      {Call::kUnlock, EIO},  {Call::kListDir, EACCES}, {Call::kStatFd, EIO}};
  for (const Kind& kind : kinds) {
    for (bool from_then_on : {false, true}) {
      std::string outcomes;
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(CallName(kind.call)) + " call " +
                     std::to_string(n) + (from_then_on ? " and after" : ""));
        ASSERT_LT(n, 100) << "the sweep does not end";
        FreshBase();
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          fake_.FailNth(kind.call, n, kind.err, from_then_on);
          Reset();
          int status = 0;
          if (fake_.count(kind.call) >= n) status |= kFaultHit;
          if (fake_.open_descriptors() != 0) status |= kDescriptorLeft;
          if (fake_.locked_descriptors() != 0) status |= kLockLeft;
          if (msgbase::OpenAreaList() != nullptr) status |= kAreaLeft;
          if (Stats().live != 0) status |= kBlockLeft;
          _exit(status);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status))
            << "killed by signal " << WTERMSIG(status);
        int code = WEXITSTATUS(status);
        std::string sqd = Sqd();
        if (code == 3) {
          EXPECT_EQ(sqd, old_bytes)
              << "the area could not be opened, yet the base changed";
          outcomes += " 3";
          continue;
        }
        EXPECT_EQ(code & ~kFaultHit, 0)
            << "left behind:" << (code & kDescriptorLeft ? " descriptor" : "")
            << (code & kLockLeft ? " lock" : "")
            << (code & kAreaLeft ? " area" : "")
            << (code & kBlockLeft ? " block" : "");
        EXPECT_TRUE(sqd == old_bytes || sqd == new_bytes)
            << "a header that is neither";
        if ((code & kFaultHit) == 0) {
          EXPECT_EQ(sqd, new_bytes) << "no fault, yet no update";
          break;
        }
        outcomes += sqd == new_bytes ? " new" : " old";
      }
      std::cout << "[ figures  ] fail " << CallName(kind.call)
                << (from_then_on ? " from N on" : " N")
                << ", N = 1..:" << outcomes << "\n";
    }
  }
}

}  // namespace
