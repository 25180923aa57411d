// What Windows cannot open as a file says what it is, in the tool's own
// words, and a quoted SQUISH says how to set it.
#include <gtest/gtest.h>

#include <string>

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
using testing_support::MakeDir;
using testing_support::RunArlimat;
using testing_support::RunOptions;
using testing_support::RunResult;

TEST(WindowsReasons, FolderOrDeviceAsTheLogSaysWhatItIs) {
  ConfigDir d;
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("area"));
  MakeDir(d.Path("Log"));
  struct Case {
    const char* log;
    std::string err;
  } cases[] = {
      {"log", "arlimat: log: Is a directory; trying the next LOGFILE line\n"},
      {"NUL",
       "arlimat: NUL: not a regular file; trying the next LOGFILE line\n"},
      {"con",
       "arlimat: con: not a regular file; trying the next LOGFILE line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    d.Config(std::string("LOGFILE ") + c.log + "\nEchoArea A area -$M5\n");
    RunResult r = d.Run({"-R"});
    EXPECT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(r.err, c.err +
                         "arlimat: no LOGFILE line could be opened; this run "
                         "keeps no log\n");
  }
}

TEST(WindowsReasons, FolderAsTheDataFileIsMissingAndSaysSo) {
  ConfigDir d;
  MakeDir(d.Path("area.sqd"));
  d.Config("EchoArea A Area -$M5\n");
  RunResult r = d.Run({"-R"});
  EXPECT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.out, BannerThen("   AREA\n      Area missing\n"));
  EXPECT_EQ(r.err, "arlimat: Area.sqd: Is a directory\n");
}

TEST(WindowsReasons, QuotedSquishSaysHowToSetIt) {
  ConfigDir d;
  d.Config("EchoArea A area -$M5\n");
  RunOptions opts;
  opts.cwd = d.path();
  opts.env = {{"SQUISH", "\"" + d.Path("squish.cfg") + "\""}};
  RunResult r = RunArlimat(opts);
  EXPECT_TRUE(r.ExitedWith(1)) << Describe(r);
  EXPECT_EQ(r.err,
            "arlimat: SQUISH holds quotation marks; set it as set "
            "\"SQUISH=C:\\path\\squish.cfg\"\n");
}

}  // namespace
