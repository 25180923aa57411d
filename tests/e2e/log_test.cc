// The log: which LOGFILE line opens it, its exact bytes over several runs,
// and what a fatal exit leaves in it.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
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
using testing_support::FileExists;
using testing_support::HeaderBytes;
using testing_support::ListNames;
using testing_support::MakeDir;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunArlimat;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ToDos;
using testing_support::WriteFile;

using Names = std::vector<std::string>;

const char kAdvice[] = "... Exiting.\nBetter run SqFix.\n";

TEST(LogTest, TwoRunsAppendTheirPartsInDosText) {
  ConfigDir d;
  // The second area has no base on disk, so both runs also pass through the "Area missing" branch.
  d.Config(
      "LOGFILE arlimat.log\n"
      "EchoArea A area_a -$S10 -$M500 -$D30\n"
      "EchoArea M missing -$\n");
  // The stored 1, 2, 3 and the configured 10, 500, 30 are six different numbers, so two swapped
  // fields would show in the log.
  HeaderBytes().SkipMsgs(1).MaxMsgs(2).Days(3).WriteBase(d.Path("area_a"));

  // The report has to come first: the "Was" line of the reset then still reads 1, 2, 3, which
  // shows that the report changed nothing.
  RunResult report = d.Run({"-R"});
  EXPECT_TRUE(report.ExitedWith(0));
  RunResult reset = d.Run();
  EXPECT_TRUE(reset.ExitedWith(0));
  // On a reset the console gets the area names alone; the old and new values and "Area missing"
  // are looked for in the log below.
  EXPECT_EQ(reset.out, BannerThen("   AREA_A\n   MISSING\n"));

  // A log absent at first is created under the spelling given, in capitals.
  EXPECT_EQ(ListNames(d.path()),
            (Names{"area_a.sqd", "area_a.sqi", "arlimat.log", "squish.cfg"}));
  EXPECT_EQ(MaskLogStamps(ReadFile(d.Path("arlimat.log"))),
            ToDos("\nArlimat: <stamp>\n"
                  "   AREA_A\n"
                  "      Skipmsg = 1, maxmsg = 2, days = 3\n"
                  "   MISSING\n"
                  "      Area missing\n"
                  "Arlimat end\n"
                  "\nArlimat: <stamp>\n"
                  "   AREA_A\n"
                  "      Was: skipmsg = 1, maxmsg = 2, days = 3\n"
                  "      Now: skipmsg = 10, maxmsg = 500, days = 30\n"
                  "   MISSING\n"
                  "      Area missing\n"
                  "Arlimat end\n"));
}

TEST(LogTest, LogFileNames) {
  struct Case {
    const char* name;
    std::string logfile;   // the rest of the LOGFILE line
    std::string existing;  // a log that is there before the run, or ""
    std::string written;   // the file the log ends up in
    Names names;           // the run's directory afterwards
  };
  // For example, "LOGS/Arlimat.Log" ends up as logs/Arlimat.Log: the directory is found under its
  // existing spelling, while a new file keeps the case it was given.
  const Case cases[] = {
      {"capitals find an existing lower-case log",
       "arlimat.log",
       "arlimat.log",
       "arlimat.log",
       {"arlimat.log", "logs", "squish.cfg"}},
      {"existing log in other case, in a directory",
       "Logs/Old.Log",
       "logs/old.log",
       "logs/old.log",
       {"logs", "squish.cfg"}},
      {"existing capital variant appended to",
       "logs/caps.log",
       "logs/CAPS.LOG",
       "logs/CAPS.LOG",
       {"logs", "squish.cfg"}},
      {"new log spelled as written",
       "LOGS/Arlimat.Log",
       "",
       "logs/Arlimat.Log",
       {"logs", "squish.cfg"}},
      {"new log in a lower-case directory",
       "logs/new.log",
       "",
       "logs/new.log",
       {"logs", "squish.cfg"}},
      {"inner blanks are part of the name",
       "my log.txt",
       "",
       "my log.txt",
       {"logs", "my log.txt", "squish.cfg"}},
      {"trailing blanks are not",
       "arl.log  \t",
       "",
       "arl.log",
       {"arl.log", "logs", "squish.cfg"}},
      {"backslash separator",
       "logs\\back.log",
       "",
       "logs/back.log",
       {"logs", "squish.cfg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, or a log left by one case would be found by the next as an
    // existing one.
    ConfigDir d;
    MakeDir(d.Path("logs"));
    // The seed line tells appending from truncating: it must still stand in front of the new part.
    if (!c.existing.empty()) WriteFile(d.Path(c.existing), "earlier run\r\n");
    // The area has no base, so the expected log is the same short text in each case and the file
    // name is what varies.
    d.Config("LOGFILE " + c.logfile + "\nEchoArea T gone -$\n");
    RunResult r = d.Run({"-R"});
    EXPECT_TRUE(r.ExitedWith(0));
    // A second log made beside the existing one under another spelling would add a name here.
    // Inside logs the listing does not look; there the text check below finds the existing log
    // without its new part.
    EXPECT_EQ(ListNames(d.path()), c.names);
    std::string earlier = c.existing.empty() ? "" : "earlier run\r\n";
    EXPECT_EQ(
        MaskLogStamps(ReadFile(d.Path(c.written))),
        earlier + ToDos("\nArlimat: <stamp>\n   GONE\n      Area missing\n"
                        "Arlimat end\n"));
  }
}

TEST(LogTest, FirstLogfileThatOpensIsTheLog) {
  ConfigDir d;
  MakeDir(d.Path("logsdir"));
  // Config lines take effect in order. The bare LOGFILE, the one in a directory that does not
  // exist and the one naming a directory are passed over, second.log opens, and third.log comes
  // too late.
  d.Config(
      "EchoArea T1 area_a -$\n"
      "LOGFILE\n"
      "LOGFILE nodir/first.log\n"
      "LOGFILE logsdir\n"
      "EchoArea T2 area_b -$\n"
      "LOGFILE second.log\n"
      "EchoArea T3 area_c -$\n"
      "LOGFILE third.log\n"
      "EchoArea T4 area_d -$\n");
  // Limits 1, 2 and 3 tie each reported line to its area; area_d gets no base.
  HeaderBytes().MaxMsgs(1).WriteBase(d.Path("area_a"));
  HeaderBytes().MaxMsgs(2).WriteBase(d.Path("area_b"));
  HeaderBytes().MaxMsgs(3).WriteBase(d.Path("area_c"));

  RunResult r = d.Run({"-R"});
  EXPECT_TRUE(r.ExitedWith(0));
  EXPECT_EQ(r.out,
            BannerThen("   AREA_A\n      Skipmsg = 0, maxmsg = 1, days = 0\n"
                       "   AREA_B\n      Skipmsg = 0, maxmsg = 2, days = 0\n"
                       "   AREA_C\n      Skipmsg = 0, maxmsg = 3, days = 0\n"
                       "   AREA_D\n      Area missing\n"));
  // The list also shows that neither nodir nor third.log was created.
  EXPECT_EQ(ListNames(d.path()),
            (Names{"area_a.sqd", "area_a.sqi", "area_b.sqd", "area_b.sqi",
                   "area_c.sqd", "area_c.sqi", "logsdir", "second.log",
                   "squish.cfg"}));
  EXPECT_TRUE(ListNames(d.Path("logsdir")).empty());
  // AREA_A and AREA_B were handled before second.log opened, so they are on the console but not in
  // the log; nothing is added later.
  EXPECT_EQ(MaskLogStamps(ReadFile(d.Path("second.log"))),
            ToDos("\nArlimat: <stamp>\n"
                  "   AREA_C\n      Skipmsg = 0, maxmsg = 3, days = 0\n"
                  "   AREA_D\n      Area missing\n"
                  "Arlimat end\n"));
}

TEST(LogTest, WithoutLogfileOnlyTheConsoleIsWritten) {
  ConfigDir d;
  d.Config("EchoArea A area_a -$M500\nEchoArea M missing -$\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string console;
    std::string header;
  };
  const std::string stored = HeaderBytes().MaxMsgs(7).Bytes();
  // The reset prints no "Area missing" although there is no log to hold it, while the report
  // prints it on the console.
  const Case cases[] = {
      {"report",
       {"-R"},
       "   AREA_A\n      Skipmsg = 0, maxmsg = 7, days = 0\n"
       "   MISSING\n      Area missing\n",
       stored},
      {"reset",
       {},
       "   AREA_A\n   MISSING\n",
       HeaderBytes().MaxMsgs(500).Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case because both share one directory: a reset leaves 500 behind, and
    // the cases would otherwise depend on their order.
    HeaderBytes().MaxMsgs(7).WriteBase(d.Path("area_a"));
    RunResult r = d.Run(c.args);
    EXPECT_TRUE(r.ExitedWith(0));
    EXPECT_EQ(r.out, BannerThen(c.console));
    EXPECT_EQ(ListNames(d.path()),
              (Names{"area_a.sqd", "area_a.sqi", "squish.cfg"}));
    // The report must leave the stored limit of 7 and the reset must turn it into 500.
    EXPECT_EQ(ReadFile(d.Path("area_a.sqd")), c.header);
  }
}

TEST(LogTest, FatalExitEndsTheLogWithMessageAdviceAndTrailer) {
  ConfigDir d;
  d.Config(
      "LOGFILE arl.log\n"
      "EchoArea T1 noindex -$M5\n"
      "EchoArea T2 after -$M6\n");
  // The data file without its index is what makes the run fail. The header can still be read,
  // hence the "Was" line with maxmsg = 1 in the log.
  HeaderBytes().MaxMsgs(1).WriteBase(d.Path("noindex"), /*with_index=*/false);
  HeaderBytes().MaxMsgs(2).WriteBase(d.Path("after"));
  // Taken before the run, to show at the end that the area following the fatal one was not
  // touched.
  const std::string after = ReadFile(d.Path("after.sqd"));
  WriteFile(d.Path("arl.log"), "earlier run\r\n");

  RunResult r = d.Run();
  EXPECT_TRUE(r.ExitedWith(3)) << r.exit_code << " signal " << r.signal;
  EXPECT_EQ(
      r.out,
      BannerThen(std::string("   NOINDEX\nError opening the message area") +
                 kAdvice));
  // The "Now" line is already in the log when the error comes, so it stands there although the
  // area failed. The trailer still closes the part.
  EXPECT_EQ(
      MaskLogStamps(ReadFile(d.Path("arl.log"))),
      "earlier run\r\n" +
          ToDos(std::string("\nArlimat: <stamp>\n"
                            "   NOINDEX\n"
                            "      Was: skipmsg = 0, maxmsg = 1, days = 0\n"
                            "      Now: skipmsg = 0, maxmsg = 5, days = 0\n"
                            "Error opening the message area") +
                kAdvice + "Arlimat end\n"));
  EXPECT_EQ(ReadFile(d.Path("after.sqd")), after);
}

TEST(LogTest, FatalExitBeforeTheLogOpensWritesTheConsoleOnly) {
  ConfigDir d;
  // The failing area stands before the LOGFILE line, so the run ends before it gets there and
  // arl.log must be absent from the listing.
  d.Config("EchoArea T1 noindex -$M5\nLOGFILE arl.log\n");
  HeaderBytes().WriteBase(d.Path("noindex"), /*with_index=*/false);
  RunResult r = d.Run();
  EXPECT_TRUE(r.ExitedWith(3)) << r.exit_code << " signal " << r.signal;
  EXPECT_EQ(
      r.out,
      BannerThen(std::string("   NOINDEX\nError opening the message area") +
                 kAdvice));
  EXPECT_EQ(ListNames(d.path()), (Names{"noindex.sqd", "squish.cfg"}));
}

// The header holds the local time, in a zone chosen so that the local hour
// is a single digit (padded with a blank) and differs from the UTC hour.
TEST(LogTest, HeaderHoldsLocalDateAndTime) {
  ConfigDir d;
  // With no areas the log is just header and trailer, so the whole file can be compared.
  d.Config("LOGFILE arl.log\n");
  std::time_t before = std::time(nullptr);
  // The test's only thread, so gmtime's shared result is safe to use.
  const std::tm utc = *std::gmtime(&before);
  // At 14 h UTC the local hour is 5 and west is 9; at 5 h UTC it is 6 and west is -1. Should the
  // hour turn during the run, 6 or 7 is still a single digit.
  const int local_hour = utc.tm_hour == 5 ? 6 : 5;
  const int west = utc.tm_hour - local_hour;  // hours behind UTC
  RunOptions opts;
  opts.cwd = d.path();
  // A POSIX TZ offset counts hours west of Greenwich as positive, so west goes in without a change
  // of sign: "ARL9" or "ARL-1". The zone is set for the child and not for this process.
  opts.env = {{"SQUISH", d.path() + "/"}, {"TZ", "ARL" + std::to_string(west)}};
  RunResult r = RunArlimat(opts);
  // time() reads a coarse clock that can trail the one the tool reads by a
  // few milliseconds, so the second after counts too.
  std::time_t after = std::time(nullptr) + 1;
  EXPECT_TRUE(r.ExitedWith(0));
  std::set<std::string> allowed;
  // The run may stamp its header in any second between the two readings, so each of them gives one
  // allowed text.
  for (std::time_t t = before; t <= after; ++t) {
    // Shifting the time and then using gmtime gives the child's local time without touching this
    // process's own zone.
    std::time_t shifted = t - west * 3600;
    const std::tm tm = *std::gmtime(&shifted);
    char line[64];
    // Only the hour is padded with a blank, as in " 5:07:09"; day and month stand without padding,
    // minutes and seconds with zeros.
    std::snprintf(line, sizeof line, "\r\nArlimat: %d/%d/%d %2d:%02d:%02d\r\n",
                  tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    allowed.insert(std::string(line) + "Arlimat end\r\n");
  }
  std::string log = ReadFile(d.Path("arl.log"));
  // The whole log must equal one of the allowed texts. The set holds at least two, since the last
  // second lies past the first, so begin() can be read.
  EXPECT_EQ(allowed.count(log), 1u) << log << " expected " << *allowed.begin();
}

}  // namespace
