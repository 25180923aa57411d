// Quiet runs, as cron starts them: the console names only what needs
// attention, while the log, the exit code and standard error stay as in a
// plain run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/cause_lines.h"
#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/lock_kinds.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::BannerThen;
using testing_support::Child;
using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::MaskLogStamps;
using testing_support::OneCause;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::WriteFile;

// Three areas a plain reset writes (A, B) or finds missing (M), and one that
// holds its limits already (S).
class QuietTest : public ::testing::Test {
 protected:
  QuietTest() {
    d_.Config(
        "LOGFILE arlimat.log\n"
        "EchoArea A area_a -$M500\n"
        "EchoArea B area_b -$M500 -$D30\n"
        "EchoArea M area_m -$M500\n"
        "EchoArea S area_s -$M500\n");
    Bases();
  }
  void Bases() {
    HeaderBytes().Messages(3).MaxMsgs(100).WriteBase(d_.Path("area_a"));
    HeaderBytes().Messages(4).MaxMsgs(100).WriteBase(d_.Path("area_b"));
    HeaderBytes().Messages(5).MaxMsgs(500).WriteBase(d_.Path("area_s"));
  }
  // Runs from fresh bases and a fresh log; the masked log it wrote.
  std::string RunForLog(const std::vector<std::string>& args, RunResult* r) {
    Bases();
    WriteFile(d_.Path("arlimat.log"), "");
    *r = d_.Run(args);
    return MaskLogStamps(ReadFile(d_.Path("arlimat.log")));
  }

  ConfigDir d_;
};

TEST_F(QuietTest, ResetThatNeedsNothingPrintsNothingAndLogsAsAPlainRun) {
  RunResult plain;
  const std::string plain_log = RunForLog({}, &plain);
  ASSERT_TRUE(plain.ExitedWith(0)) << Describe(plain);
  EXPECT_EQ(plain.err, "");
  for (const char* arg : {"-Q", "--quiet", "-q", "--QUIET"}) {
    SCOPED_TRACE(arg);
    RunResult quiet;
    EXPECT_EQ(RunForLog({arg}, &quiet), plain_log);
    ASSERT_TRUE(quiet.ExitedWith(0)) << Describe(quiet);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(ReadFile(d_.Path("area_a.sqd")),
              HeaderBytes().Messages(3).MaxMsgs(500).Bytes());
    EXPECT_EQ(ReadFile(d_.Path("area_b.sqd")),
              HeaderBytes().Messages(4).MaxMsgs(500).Days(30).Bytes());
    EXPECT_EQ(ReadFile(d_.Path("area_s.sqd")),
              HeaderBytes().Messages(5).MaxMsgs(500).Bytes());
  }
}

// A base that another program holds through every lock attempt is the one
// thing the night's mail must show, and the other areas are still written.
TEST_F(QuietTest, HeldBaseIsTheOnlyAreaShown) {
  for (const char* kind : testing_support::LockKinds()) {
    SCOPED_TRACE(kind);
    Bases();
    Child holder(HelperPath("lock_holder"), {kind, d_.Path("area_b.sqd")});
    ASSERT_EQ(holder.ReadLine(), "locked");
    RunResult r = d_.Run({"-Q"});
    holder.CloseInput();
    EXPECT_EQ(holder.ReadLine(), "released");
    EXPECT_EQ(holder.Wait(), 0);
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(r.out,
              "   AREA_B\n"
              "      Not written: the base is in use by another program\n");
    EXPECT_TRUE(OneCause(r.err, "area_b"));
    EXPECT_EQ(ReadFile(d_.Path("area_b.sqd")),
              HeaderBytes().Messages(4).MaxMsgs(100).Bytes());
    EXPECT_EQ(ReadFile(d_.Path("area_a.sqd")),
              HeaderBytes().Messages(3).MaxMsgs(500).Bytes());
  }
}

TEST_F(QuietTest, DryRunShowsOnlyAreasThatWouldBeWrittenOrCannotBeOpened) {
  d_.Config(
      "EchoArea A area_a -$M500\n"
      "EchoArea M area_m -$M500\n"
      "EchoArea S area_s -$M500\n"
      "EchoArea N noindex -$M500\n");
  HeaderBytes().MaxMsgs(7).WriteBase(d_.Path("noindex"));
  std::remove(d_.Path("noindex.sqi").c_str());
  const std::string a_before = ReadFile(d_.Path("area_a.sqd"));
  RunResult r = d_.Run({"--dry-run", "-Q"});
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.out,
            "   AREA_A\n"
            "      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
            "      Now: skipmsg = 0, maxmsg = 500, days = 0\n"
            "      Would be written\n"
            "   NOINDEX\n"
            "      Was: skipmsg = 0, maxmsg = 7, days = 0\n"
            "      Now: skipmsg = 0, maxmsg = 500, days = 0\n"
            "      Cannot be opened: a reset stops here\n");
  EXPECT_TRUE(OneCause(r.err, "noindex"));
  EXPECT_EQ(ReadFile(d_.Path("area_a.sqd")), a_before);
}

// The fatal exit comes after the name of the area that caused it, not after
// the areas before it, which needed nothing.
TEST_F(QuietTest, FatalExitShowsItsAreaAndTheMessage) {
  d_.Config(
      "LOGFILE arlimat.log\n"
      "EchoArea A area_a -$M500\n"
      "EchoArea N noindex -$M500\n"
      "EchoArea S area_s -$M500\n");
  HeaderBytes().MaxMsgs(7).WriteBase(d_.Path("noindex"));
  std::remove(d_.Path("noindex.sqi").c_str());
  RunResult plain;
  const std::string plain_log = RunForLog({}, &plain);
  RunResult r;
  EXPECT_EQ(RunForLog({"--quiet"}, &r), plain_log);
  ASSERT_TRUE(r.ExitedWith(3)) << Describe(r);
  EXPECT_EQ(r.out,
            "   NOINDEX\n"
            "Error opening the message area... Exiting.\nBetter run SqFix.\n");
  EXPECT_EQ(r.err, plain.err);
  EXPECT_TRUE(testing_support::CauseThenStop(
      r.err, "noindex.sqi",
      testing_support::ReasonFor(testing_support::SystemFailure::kNoFile),
      testing_support::StopLine(d_.Path("squish.cfg"), 3)));
}

}  // namespace
