// A reset that keeps going past an area it cannot open: the other areas are
// written, the area passed over says so on both channels and why on standard
// error, and the run ends with the count and the code the first such area
// would have ended it with. A failed close needs the fault seam:
// tests/tool/keep_going_faults_posix_test.cc.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/cause_lines.h"
#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/unprivileged_run.h"

namespace {

using testing_support::BannerThen;
using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ToDos;
using testing_support::WriteFile;

constexpr int kAreas = 5;
constexpr const char* kNotWritten =
    "      Not written: the message area could not be opened\n";
constexpr const char* kAdvice = "... Exiting.\nBetter run SqFix.\n";

HeaderBytes Old(int i) { return HeaderBytes().Messages(i).MaxMsgs(100); }
HeaderBytes New(int i) { return HeaderBytes().Messages(i).MaxMsgs(500); }

std::string Name(int i) { return "area" + std::to_string(i); }

// Five areas, each stored with a maximum of 100 and configured 500.
std::string FiveAreas() {
  std::string cfg = "LOGFILE arlimat.log\n";
  for (int i = 1; i <= kAreas; ++i)
    cfg += "EchoArea A" + std::to_string(i) + " " + Name(i) + " -$M500\n";
  return cfg;
}

// How area 2 is broken so that the layer's open fails.
struct Breakage {
  const char* name;
  std::function<void(const std::string& base)> apply;
};

const Breakage kBreakages[] = {
    {"a missing index",
     [](const std::string& base) { std::remove((base + ".sqi").c_str()); }},
    {"a damaged header",
     [](const std::string& base) { Old(2).HeaderLen(100).WriteBase(base); }},
};

// What a run shows for one area whose header it reads and writes.
std::string Logged(int i, const char* outcome = "") {
  return "   " + std::string("AREA") + std::to_string(i) +
         "\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
         "      Now: skipmsg = 0, maxmsg = 500, days = 0\n" +
         outcome;
}

class KeepGoingTest : public ::testing::Test {
 protected:
  void Arrange(const Breakage& b) {
    d_.Config(FiveAreas());
    for (int i = 1; i <= kAreas; ++i) Old(i).WriteBase(d_.Path(Name(i)));
    b.apply(d_.Path(Name(2)));
    std::remove(d_.Path("arlimat.log").c_str());
  }
  ConfigDir d_;
};

TEST_F(KeepGoingTest, AreaThatCannotBeOpenedIsPassedOverAndTheRestWritten) {
  for (const Breakage& b : kBreakages) {
    SCOPED_TRACE(b.name);
    // Without --keep-going the run stops at area 2, with the reason that
    // --keep-going gives too.
    Arrange(b);
    const std::string area2 = ReadFile(d_.Path(Name(2) + ".sqd"));
    RunResult stopped = d_.Run();
    ASSERT_TRUE(stopped.ExitedWith(3)) << Describe(stopped);
    ASSERT_NE(stopped.err, "");
    // That run names area 2 as where it stopped; one that keeps going
    // treats every area and names none.
    const std::string stop_line =
        testing_support::StopLine(d_.Path("squish.cfg"), 3);
    ASSERT_GE(stopped.err.size(), stop_line.size());
    EXPECT_EQ(stopped.err.substr(stopped.err.size() - stop_line.size()),
              stop_line);
    const std::string reason =
        stopped.err.substr(0, stopped.err.size() - stop_line.size());

    Arrange(b);
    RunResult r = d_.Run({"--keep-going"});
    ASSERT_TRUE(r.ExitedWith(3)) << Describe(r);
    const std::string end =
        "Areas that could not be treated: 1" + std::string(kAdvice);
    EXPECT_EQ(r.out,
              BannerThen("   AREA1\n   AREA2\n" + std::string(kNotWritten) +
                         "   AREA3\n   AREA4\n   AREA5\n" + end));
    EXPECT_EQ(r.err, reason);
    EXPECT_EQ(
        MaskLogStamps(ReadFile(d_.Path("arlimat.log"))),
        ToDos("\nArlimat: <stamp>\n" + Logged(1) + Logged(2, kNotWritten) +
              Logged(3) + Logged(4) + Logged(5) + end + "Arlimat end\n"));
    for (int i : {1, 3, 4, 5})
      EXPECT_EQ(ReadFile(d_.Path(Name(i) + ".sqd")), New(i).Bytes()) << i;
    EXPECT_EQ(ReadFile(d_.Path(Name(2) + ".sqd")), area2);

    // Quiet: the area's name and line, and the end without a name line.
    Arrange(b);
    RunResult quiet = d_.Run({"--keep-going", "-Q"});
    ASSERT_TRUE(quiet.ExitedWith(3)) << Describe(quiet);
    EXPECT_EQ(quiet.out, "   AREA2\n" + std::string(kNotWritten) + end);
    EXPECT_EQ(quiet.err, reason);

    // --strict does not hide the code of the areas passed over.
    Arrange(b);
    RunResult strict = d_.Run({"--strict", "--keep-going"});
    EXPECT_TRUE(strict.ExitedWith(3)) << Describe(strict);

    // A dry run says a reset passes it over, and ends as usual.
    Arrange(b);
    RunResult dry = d_.Run({"--dry-run", "--keep-going"});
    ASSERT_TRUE(dry.ExitedWith(0)) << Describe(dry);
    RunResult dry_plain = d_.Run({"--dry-run"});
    std::string expected = dry_plain.out;
    const std::string stops = "      Cannot be opened: a reset stops here\n";
    ASSERT_NE(expected.find(stops), std::string::npos) << expected;
    expected.replace(expected.find(stops), stops.size(),
                     "      Cannot be opened: a reset passes it over\n");
    EXPECT_EQ(dry.out, expected);
    EXPECT_EQ(dry.err, dry_plain.err);

    // A report changes nothing.
    RunResult report = d_.Run({"-R", "--keep-going"});
    RunResult report_plain = d_.Run({"-R"});
    EXPECT_EQ(report.exit_code, report_plain.exit_code);
    EXPECT_EQ(report.out, report_plain.out);
    EXPECT_EQ(report.err, report_plain.err);
  }
}

// Every area passed over counts, and the run still writes the others; with
// none passed over the run ends as usual.
TEST_F(KeepGoingTest, EveryAreaPassedOverCountsAndNoneEndsAsUsual) {
  Arrange(kBreakages[0]);
  kBreakages[1].apply(d_.Path(Name(4)));
  RunResult r = d_.Run({"--keep-going"});
  ASSERT_TRUE(r.ExitedWith(3)) << Describe(r);
  EXPECT_EQ(
      r.out,
      BannerThen("   AREA1\n   AREA2\n" + std::string(kNotWritten) +
                 "   AREA3\n   AREA4\n" + kNotWritten +
                 "   AREA5\nAreas that could not be treated: 2" + kAdvice));
  for (int i : {1, 3, 5})
    EXPECT_EQ(ReadFile(d_.Path(Name(i) + ".sqd")), New(i).Bytes()) << i;

  for (int i = 1; i <= kAreas; ++i) Old(i).WriteBase(d_.Path(Name(i)));
  RunResult fine = d_.Run({"--keep-going", "--strict"});
  ASSERT_TRUE(fine.ExitedWith(0)) << Describe(fine);
  EXPECT_EQ(fine.out,
            BannerThen("   AREA1\n   AREA2\n   AREA3\n   AREA4\n   AREA5\n"));
  EXPECT_EQ(fine.err, "");
}

using testing_support::UnprivilegedRun;

TEST_F(UnprivilegedRun, BaseThatMayNotBeWrittenIsPassedOverByKeepGoing) {
  for (int i = 1; i <= kAreas; ++i) WritableBase(Name(i), Old(i));
  testing_support::SetPermissions(dir_.Path(Name(2) + ".sqd"), 0444);
  const std::string area2 = ReadFile(dir_.Path(Name(2) + ".sqd"));
  dir_.Config(FiveAreas());
  RunResult r = Run({"--keep-going"});
  ASSERT_TRUE(r.ExitedWith(3)) << Describe(r);
  EXPECT_EQ(r.out,
            BannerThen("   AREA1\n   AREA2\n" + std::string(kNotWritten) +
                       "   AREA3\n   AREA4\n   AREA5\n"
                       "Areas that could not be treated: 1" +
                       kAdvice));
  EXPECT_EQ(r.err.rfind("arlimat: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  for (int i : {1, 3, 4, 5})
    EXPECT_EQ(ReadFile(dir_.Path(Name(i) + ".sqd")), New(i).Bytes()) << i;
  EXPECT_EQ(ReadFile(dir_.Path(Name(2) + ".sqd")), area2);
}

}  // namespace
