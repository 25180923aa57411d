// Faults of the file system during a reset, injected through the fake
// platform: whatever fails, the base is left unchanged or fully updated and
// the area gives back every descriptor and its lock.
#include "tool/reset_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

using reset_faults::kReadLine;
using reset_faults::kShareLine;
using reset_faults::kWriteLine;
using reset_faults::New;
using reset_faults::Old;
using reset_faults::ResetFaults;
using testing_support::Call;
using testing_support::HeaderBytes;
using testing_support::ReadFile;
using testing_support::Stats;
using testing_support::WriteFile;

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

}  // namespace
