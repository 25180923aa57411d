// --strict and a stop signal: the signal's code comes before 6. POSIX
// signals, sent with kill.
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

TEST(StrictStop, StopSignalComesBeforeSix) {
  ConfigDir d;
  // Area A's misread flag puts a line on standard error before the run
  // waits for B, which another program holds.
  d.Config(
      "LOGFILE arlimat.log\n"
      "EchoArea A area_a -$M5OO\n"
      "EchoArea B area_b -$M500 -$D30\n");
  HeaderBytes().MaxMsgs(100).WriteBase(d.Path("area_a"));
  HeaderBytes().MaxMsgs(100).WriteBase(d.Path("area_b"));
  Child holder(HelperPath("lock_holder"), {"ofd", d.Path("area_b.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");
  Child run("/usr/bin/env", {"-i", "-C", d.path(), "SQUISH=" + d.path() + "/",
                             ARLIMAT_BINARY, "--strict", "--keep-going"});
  auto logged = [&d] {
    std::ifstream in(d.Path("arlimat.log"), std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
    return log.find("maxmsg = 500, days = 30") != std::string::npos;
  };
  for (int i = 0; !logged(); ++i) {
    ASSERT_LT(i, 60000) << "the run never reached the held area";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  EXPECT_EQ(run.Wait(), 128 + SIGTERM);
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "released");
  EXPECT_EQ(holder.Wait(), 0);
}

}  // namespace
