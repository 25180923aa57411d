// A sweep of file system faults during a reset, each in a forked child since
// a failed open ends the process: whatever fails, the base is left unchanged
// or fully updated and the area gives back every descriptor and its lock.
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
#include "tool/reset_faults.h"

namespace {

using reset_faults::New;
using reset_faults::Old;
using reset_faults::ResetFaults;
using testing_support::Call;
using testing_support::HeaderBytes;
using testing_support::ReadFile;
using testing_support::Stats;
using testing_support::WriteFile;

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
