// A stop signal during a quiet reset: POSIX signals, sent with kill.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/process.h"

namespace {

using testing_support::Child;
using testing_support::ConfigDir;
using testing_support::HeaderBytes;
using testing_support::HelperPath;

// Two areas a plain reset writes, the second of them held.
class QuietStopTest : public ::testing::Test {
 protected:
  QuietStopTest() {
    d_.Config(
        "LOGFILE arlimat.log\n"
        "EchoArea A area_a -$M500\n"
        "EchoArea B area_b -$M500 -$D30\n");
    HeaderBytes().Messages(3).MaxMsgs(100).WriteBase(d_.Path("area_a"));
    HeaderBytes().Messages(4).MaxMsgs(100).WriteBase(d_.Path("area_b"));
  }

  ConfigDir d_;
};

// A stop during the wait for a held base: the area's line and the notice,
// nothing of the areas before it.
TEST_F(QuietStopTest, StopSignalShowsTheAreaInHandAndTheNotice) {
  Child holder(HelperPath("lock_holder"), {"ofd", d_.Path("area_b.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");
  Child run("/usr/bin/env", {"-i", "-C", d_.path(), "SQUISH=" + d_.path() + "/",
                             ARLIMAT_BINARY, "--quiet"});
  // The held area's limits are logged before its open and lock wait.
  auto logged = [this] {
    std::ifstream in(d_.Path("arlimat.log"), std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
    return log.find("maxmsg = 500, days = 30") != std::string::npos;
  };
  for (int i = 0; !logged(); ++i) {
    ASSERT_LT(i, 60000) << "the run never reached the held area";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  EXPECT_EQ(run.ReadLine(), "   AREA_B");
  EXPECT_EQ(run.ReadLine(),
            "      Not written: the base is in use by another program");
  EXPECT_EQ(run.ReadLine(), "Interrupted by signal 15");
  EXPECT_EQ(run.ReadLine(), "");
  EXPECT_EQ(run.Wait(), 128 + SIGTERM);
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "released");
  EXPECT_EQ(holder.Wait(), 0);
}

}  // namespace
