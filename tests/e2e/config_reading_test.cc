// squish.cfg as a run reads it: whole lines however long, and limit values
// that are read as something else than they show. A file that changes while
// the run reads it, and a squish.cfg that does not open, are in
// config_reading_posix_test.cc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::BannerThen;
using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::ReadFile;
using testing_support::RunResult;

TEST(LongLineTest, FlagAcrossThe1024thCharacterIsReadWhole) {
  ConfigDir dir;
  HeaderBytes().Messages(2).MaxMsgs(100).WriteBase(dir.Path("area"));
  std::string line = "EchoArea T area";
  line.resize(1020, ' ');
  line += "-$M123456 -$D7";
  line.resize(5000, ' ');
  dir.Config("LOGFILE arlimat.log\r\n" + line + "\r\n");
  RunResult r = dir.Run();
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.out, BannerThen("   AREA\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir.Path("area.sqd")),
            HeaderBytes().Messages(2).MaxMsgs(123456).Days(7).Bytes());
}

// Every mode names the flags whose values are read as something else than
// they show, with the file and line, before the area's own lines; the values
// are written as read.
TEST(MisreadValuesTest, EachIsNamedWithItsFileAndLine) {
  ConfigDir dir;
  for (const char* base : {"a", "b", "c", "d"})
    HeaderBytes().Messages(1).MaxMsgs(100).SkipMsgs(2).Days(3).WriteBase(
        dir.Path(base));
  dir.Config(
      "; values\n"
      "EchoArea A a -$M5OO -$S70000\n"
      "EchoArea B b -$M -$M1K -$D-5\r\n"
      "EchoArea X x -M5OO\n"
      "EchoArea C c -$M4294967297 -$S-1 -$D-1\n"
      "\n"
      "EchoArea D d -$MABC -$M-5 -$D+5 -$S 9\n");
  const std::string f = dir.Path("squish.cfg");
  const std::string warnings =
      "arlimat: " + f + ":2: -$S70000 is read as 4464\n" +  //
      "arlimat: " + f + ":2: -$M5OO is read as 5\n" +       //
      "arlimat: " + f + ":3: -$M1K is read as 1\n" +        //
      "arlimat: " + f + ":3: -$D-5 is read as 65531\n" +    //
      "arlimat: " + f + ":5: -$M4294967297 is read as 1\n" + "arlimat: " + f +
      ":7: -$S is read as 0\n" +  //
      "arlimat: " + f + ":7: -$M-5 is read as 4294967291\n";
  for (const char* mode : {"-R", "--dry-run", ""}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args;
    if (*mode != '\0') args.push_back(mode);
    RunResult r = dir.Run(args);
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(r.err, warnings);
  }
  // The reset wrote the values as read; -1 kept what was stored.
  const auto base = [] { return HeaderBytes().Messages(1); };
  EXPECT_EQ(ReadFile(dir.Path("a.sqd")),
            base().MaxMsgs(5).SkipMsgs(4464).Bytes());
  EXPECT_EQ(ReadFile(dir.Path("b.sqd")),
            base().MaxMsgs(1).SkipMsgs(0).Days(65531).Bytes());
  EXPECT_EQ(ReadFile(dir.Path("c.sqd")),
            base().MaxMsgs(1).SkipMsgs(2).Days(3).Bytes());
  EXPECT_EQ(ReadFile(dir.Path("d.sqd")),
            base().MaxMsgs(4294967291).SkipMsgs(0).Days(5).Bytes());
}

TEST(MisreadValuesTest, CleanConfigurationWritesNothingToStandardError) {
  ConfigDir dir;
  HeaderBytes().Messages(1).MaxMsgs(100).WriteBase(dir.Path("a"));
  dir.Config(
      "LOGFILE arlimat.log\n"
      "EchoArea A a -$M500 -$S+10 -$D65535\n"
      "EchoArea B b -$M-1 -$S-1 -$D-1 -$M4294967295\n"
      "EchoArea C c -M5OO\n");
  for (const char* mode : {"-R", "--dry-run", ""}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args;
    if (*mode != '\0') args.push_back(mode);
    RunResult r = dir.Run(args);
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
