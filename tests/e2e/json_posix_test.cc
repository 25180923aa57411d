// A stop signal during a --json reset: the lines before the lock wait are
// out while it waits, the area in hand ends with its own object, then the
// run's object names the signal. POSIX signals, sent with
// kill.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/json_lines.h"
#include "support/process.h"

namespace {

using testing_support::Child;
using testing_support::ConfigDir;
using testing_support::HeaderBytes;
using testing_support::HelperPath;

TEST(JsonStopTest, LinesComeBeforeTheLockWaitAndAStopEndsWithTheRunsObject) {
  ConfigDir d;
  d.Config(
      "LOGFILE arlimat.log\n"
      "EchoArea A AREA_A -$M500\n"
      "EchoArea B AREA_B -$M500 -$D30\n"
      "EchoArea C AREA_C -$M500\n");
  HeaderBytes().Messages(3).MaxMsgs(100).WriteBase(d.Path("AREA_A"));
  HeaderBytes().Messages(4).MaxMsgs(100).WriteBase(d.Path("AREA_B"));
  HeaderBytes().MaxMsgs(100).WriteBase(d.Path("AREA_C"));
  Child holder(HelperPath("lock_holder"), {"ofd", d.Path("AREA_B.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");
  Child run("/usr/bin/env", {"-i", "-C", d.path(), "SQUISH=" + d.path() + "/",
                             ARLIMAT_BINARY, "--json"});
  // The lines so far are written out before the lock wait: the first area's
  // object arrives while the run waits for the second area's lock.
  std::string out = run.ReadLine() + "\n";
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  for (std::string line; !(line = run.ReadLine()).empty();) out += line + "\n";
  EXPECT_EQ(run.Wait(), 128 + SIGTERM);
  const std::string config = d.Path("squish.cfg");
  const std::string want =
      R"({"area":"A","path":"AREA_A","file":"AREA_A.sqd","line":")" + config +
      R"(:2","state":"written","stored":{"max":100,"skip":0,"days":0},)"
      R"("configured":{"max":500,"skip":0,"days":0},"messages":3,)"
      R"("reason":null})"
      "\n"
      R"({"area":"B","path":"AREA_B","file":"AREA_B.sqd","line":")" +
      config +
      R"(:3","state":"not written","stored":{"max":100,"skip":0,"days":0},)"
      R"("configured":{"max":500,"skip":0,"days":30},"messages":4,)"
      R"("reason":"the wait for its lock was cut short"})"
      "\n"
      R"({"end":true,"mode":"reset","config":")" +
      config +
      R"(","log":"arlimat.log","areas":2,"counts":{"read":0,"missing":0,)"
      R"("cannot be read":0,"would be written":0,"holds":0,"written":1,)"
      R"("not written":1,"not closed":0,"cannot be opened":0},"exit":143,)"
      R"("message":"Interrupted by signal 15"})"
      "\n";
  EXPECT_EQ(out, want);
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "released");
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(testing_support::ParsesAs(out, want));
}

}  // namespace
