// A data file its owner may not read: only POSIX permissions take read
// access away from the owner, so this cause is POSIX-only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/cause_lines.h"
#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged_run.h"

namespace {

using testing_support::BannerThen;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::OneCause;
using testing_support::ReadFile;
using testing_support::RunResult;

// Permission bits count only for an ordinary user: root opens anything.
class UnreadableCauseTest : public testing_support::UnprivilegedRun {
 protected:
  void SetUp() override {
    UnprivilegedRun::SetUp();
    if (!IsSkipped()) WritableBase("area", HeaderBytes().MaxMsgs(7));
  }
};

// A data file that is there but refused stays "Area missing" on the console
// and in the log; only standard error tells it apart from an absent one.
TEST_F(UnreadableCauseTest, UnreadableBaseIsMissingWithItsReason) {
  dir_.Config("EchoArea A area -$M500\n");
  chmod(dir_.Path("area.sqd").c_str(), 0);
  const std::string before = ReadFile(dir_.Path("area.sqd"));
  RunResult report = Run({"-R"});
  EXPECT_TRUE(report.ExitedWith(0)) << Describe(report);
  EXPECT_EQ(report.out, BannerThen("   AREA\n      Area missing\n"));
  EXPECT_TRUE(OneCause(report.err, "area.sqd", "Permission denied"));
  RunResult reset = Run({});
  EXPECT_TRUE(reset.ExitedWith(0)) << Describe(reset);
  EXPECT_EQ(reset.out, BannerThen("   AREA\n"));
  EXPECT_TRUE(OneCause(reset.err, "area.sqd", "Permission denied"));
  EXPECT_EQ(ReadFile(dir_.Path("area.sqd")), before);
}

}  // namespace
