// Every failure says why on standard error, one "arlimat: " line each, while
// the console and the log keep their texts; a run that needs nothing writes
// nothing there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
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

using testing_support::AsShown;
using testing_support::BannerThen;
using testing_support::CauseThenStop;
using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::MakeDir;
using testing_support::MaskLogStamps;
using testing_support::OneCause;
using testing_support::ReadFile;
using testing_support::ReasonFor;
using testing_support::RunArlimat;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::StopLine;
using testing_support::SystemFailure;
using testing_support::TempDir;
using testing_support::ToDos;
using testing_support::WriteFile;

// Runs the real program in scratch folders and compares its exit code, console text, standard
// error and log with the expected texts. Tables of cases each prepare a configuration or damage a
// base, start one run, and check the cause it gives. The system's part of a cause comes from
// ReasonFor, so the tests spell out no system wording themselves. The last test goes through a
// fixture that runs the program as an ordinary user, because there the refused access itself is
// under test.
constexpr std::filesystem::perms kReadOnly = std::filesystem::perms(0444);

// The banner stands before this text, so a run that finds no configuration has already greeted the
// user.
const std::string kNotFound = BannerThen(
    "Squish configuration file not found... Exiting.\nBetter run SqFix.\n");

TEST(CauseTest, SquishThatFindsNoConfigurationSaysWhy) {
  TempDir root;
  MakeDir(root.Path("empty"));
  const std::string r = root.path();
  struct Case {
    const char* name;
    bool set;
    std::string squish;
    std::string err;
  } cases[] = {
      {"unset", false, "", "arlimat: SQUISH is not set\n"},
      {"empty", true, "", "arlimat: SQUISH is not set\n"},
      {"a missing path", true, r + "/nope",
       "arlimat: " + AsShown(r + "/nope") + ": " +
           ReasonFor(SystemFailure::kNoFile) + "\n"},
      {"a missing folder", true, r + "/nope/",
       "arlimat: " + AsShown(r + "/nope/squish.cfg") + ": " +
           ReasonFor(SystemFailure::kNoFolder) + "\n"},
      {"a folder without squish.cfg", true, r + "/empty",
       "arlimat: " + AsShown(r + "/empty/squish.cfg") + ": " +
           ReasonFor(SystemFailure::kNoFile) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions opts;
    opts.cwd = r;
    if (c.set) opts.env["SQUISH"] = c.squish;
    RunResult res = RunArlimat(opts);
    EXPECT_TRUE(res.ExitedWith(1)) << Describe(res);
    EXPECT_EQ(res.out, kNotFound);
    EXPECT_EQ(res.err, c.err);
  }
}

// The layer's open of a reset refuses the area: the design's fatal exit on
// the console and in the log, the file and its fault on standard error.
TEST(CauseTest, AreaTheResetCannotOpenNamesItsFile) {
  struct Case {
    const char* name;
    void (*damage)(const ConfigDir&);
    std::string file;
    std::string reason;
  } cases[] = {
      {"no index file",
       [](const ConfigDir& d) { std::remove(d.Path("area.sqi").c_str()); },
       "area.sqi", ReasonFor(SystemFailure::kNoFile)},
      {"a header of 100 bytes",
       [](const ConfigDir& d) {
         WriteFile(d.Path("area.sqd"), HeaderBytes().Bytes().substr(0, 100));
       },
       "area", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir d;
    d.Config("LOGFILE arlimat.log\nEchoArea A area -$M500\n");
    HeaderBytes().MaxMsgs(7).WriteBase(d.Path("area"));
    c.damage(d);
    RunResult r = d.Run();
    EXPECT_TRUE(r.ExitedWith(3)) << Describe(r);
    const std::string fatal =
        "Error opening the message area... Exiting.\nBetter run SqFix.\n";
    EXPECT_EQ(r.out, BannerThen("   AREA\n" + fatal));
    EXPECT_TRUE(CauseThenStop(r.err, c.file, c.reason,
                              StopLine(d.Path("squish.cfg"), 2)));
    const std::string log = MaskLogStamps(ReadFile(d.Path("arlimat.log")));
    EXPECT_NE(log.find(ToDos("   AREA\n")), std::string::npos) << log;
    EXPECT_NE(log.find(ToDos(fatal + "Arlimat end\n")), std::string::npos)
        << log;
  }
}

TEST(CauseTest, LogfileThatDoesNotOpenSaysWhyAndTheRunGoesOn) {
  ConfigDir d;
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("area"));
  const std::string no_folder = ReasonFor(SystemFailure::kNoFolder);
  const std::string tried = "arlimat: " + AsShown("nofolder/first.log") + ": " +
                            no_folder + "; trying the next LOGFILE line\n";
  // The next line gives the log.
  d.Config(
      "LOGFILE nofolder/first.log  \nLOGFILE second.log\n"
      "EchoArea A area -$M500\n");
  RunResult r = d.Run({"-R"});
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.out, BannerThen("   AREA\n      Skipmsg = 0, maxmsg = 7, "
                              "days = 0\n"));
  EXPECT_EQ(r.err, tried);
  EXPECT_EQ(MaskLogStamps(ReadFile(d.Path("second.log"))),
            ToDos("\nArlimat: <stamp>\n   AREA\n      Skipmsg = 0, maxmsg = "
                  "7, days = 0\nArlimat end\n"));

  // No line gives one.
  d.Config(
      "LOGFILE nofolder/first.log\nLOGFILE nofolder/second.log\n"
      "EchoArea A area -$M500\n");
  std::remove(d.Path("second.log").c_str());
  r = d.Run({"-R"});
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.out, BannerThen("   AREA\n      Skipmsg = 0, maxmsg = 7, "
                              "days = 0\n"));
  EXPECT_EQ(r.err, tried + "arlimat: " + AsShown("nofolder/second.log") + ": " +
                       no_folder +
                       "; trying the next LOGFILE line\n"
                       "arlimat: no LOGFILE line could be opened; this run "
                       "keeps no log\n");

  // A dry run opens no log, so it has nothing to say of one.
  r = d.Run({"--dry-run"});
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.err, "");
}

// Started in the wrong folder, every relative base is missing: the note
// names the folder. One relative base found, or none configured, is no
// such sign.
TEST(CauseTest, RelativeBasesNoneOfWhichIsFoundNameTheFolder) {
  ConfigDir d;
  TempDir elsewhere;
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("one"));
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("two"));
  // Named by its absolute path in the first case, so it is found from anywhere and stays out of
  // the count: three areas, yet the note says 2.
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("abs"));
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> args;
    // Chooses the folder the run starts in, which is where relative bases are looked for.
    bool from_elsewhere;
    std::string err;
  } cases[] = {
      {"reset from elsewhere",
       "EchoArea O one -$M5\nEchoArea T two -$M5\nEchoArea A " + d.Path("abs") +
           " -$M5\n",
       {},
       true,
       "arlimat: none of the 2 areas with a relative path was found from " +
           elsewhere.path() + "\n"},
      {"report from elsewhere",
       "EchoArea O one -$M5\n",
       {"-R"},
       true,
       "arlimat: none of the 1 areas with a relative path was found from " +
           elsewhere.path() + "\n"},
      {"dry run from elsewhere",
       "EchoArea O one -$M5\n",
       {"--dry-run"},
       true,
       "arlimat: none of the 1 areas with a relative path was found from " +
           elsewhere.path() + "\n"},
      {"from the bases' folder",
       "EchoArea O one -$M5\nEchoArea T two -$M5\n",
       {},
       false,
       ""},
      {"one relative base found",
       "EchoArea O one -$M5\nEchoArea X " + elsewhere.path() +
           "/../nothing -$M5\nEchoArea N none -$M5\n",
       {"-R"},
       false,
       ""},
      {"only absolute paths",
       "EchoArea X " + d.Path("missing") + " -$M5\n",
       {},
       true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.Config(c.config);
    RunOptions opts;
    opts.cwd = c.from_elsewhere ? elsewhere.path() : d.path();
    // SQUISH points at the configuration's folder in every case, so starting elsewhere loses the
    // bases and not squish.cfg.
    opts.env["SQUISH"] = d.path() + "/";
    opts.args = c.args;
    RunResult r = RunArlimat(opts);
    // Missing bases are no failure: the exit code is 0 with the note or without it.
    EXPECT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(r.err, c.err);
  }
}

// Permission bits count only for an ordinary user: root opens anything. On
// Windows the read-only attribute stands in for them. A data file without
// read permission has a test of its own for POSIX.
class UnprivilegedCauseTest : public testing_support::UnprivilegedRun {
 protected:
  // A skip in the parent's SetUp returns from that function only, so this one goes on and has to
  // ask before it writes the base.
  void SetUp() override {
    UnprivilegedRun::SetUp();
    if (!IsSkipped()) WritableBase("area", HeaderBytes().MaxMsgs(7));
  }
};

TEST_F(UnprivilegedCauseTest, UnwritableBaseAndLogGiveTheirReason) {
  WriteFile(dir_.Path("locked.log"), "");
  std::filesystem::permissions(dir_.Path("locked.log"), kReadOnly);
  dir_.Config("LOGFILE locked.log\nEchoArea A area -$M500\n");
  RunResult report = Run({"-R"});
  EXPECT_TRUE(report.ExitedWith(0)) << Describe(report);
  EXPECT_EQ(report.err,
            "arlimat: locked.log: " + ReasonFor(SystemFailure::kDenied) +
                "; trying the next LOGFILE line\narlimat: no LOGFILE line "
                "could be opened; this run keeps no log\n");

  dir_.Config("EchoArea A area -$M500\n");
  std::filesystem::permissions(dir_.Path("area.sqd"), kReadOnly);
  const std::string before = ReadFile(dir_.Path("area.sqd"));
  RunResult reset = Run({});
  EXPECT_TRUE(CauseThenStop(reset.err, "area.sqd",
                            ReasonFor(SystemFailure::kDenied),
                            StopLine(dir_.Path("squish.cfg"), 1)))
      << Describe(reset);
  EXPECT_EQ(ReadFile(dir_.Path("area.sqd")), before);
}

}  // namespace
