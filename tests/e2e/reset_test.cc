// The reset run end to end: the real binary over bases written by the header
// builder, checked by the exact console, log and header bytes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/file_times.h"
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
using testing_support::MaskLogStamps;
using testing_support::MtimeSec;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::SetMtimeSec;
using testing_support::ToDos;
using testing_support::WriteFile;

constexpr int64_t kOldMtimeSec = 978307200;  // 2001-01-01, long before any run

// A header in which every field the layer carries holds a value of its own,
// and the fields it drops (base name, reserved) hold something too.
HeaderBytes Busy() {
  // The limits are left unset and read as 0 until a test chains its own onto the result, as in
  // Busy().MaxMsgs(100), which logs as skipmsg = 0, maxmsg = 100, days = 0.
  return HeaderBytes()
      .HeaderLen(300)
      .Reserved1(0xBEEF)
      .Messages(42)
      .WaterMark(0x11223344)
      .NextId(0x55667788)
      .BaseName("C:\\SQUISH\\OLDNAME")
      .FirstFrame(0x1000)
      .LastFrame(0x2000)
      .FreeFrame(0x3000)
      .LastFreeFrame(0x3400)
      .EndOfFile(0x4000)
      .FrameHeaderLen(28)
      .Reserved2Fill(0xA5);
}

// What the layer writes back for Busy(): the same, with the dropped fields
// zero.
HeaderBytes BusyAsWritten() {
  // A later setter replaces what an earlier one set, so this stays in step with Busy() when a
  // field is added there. Limits are again for the caller to chain on.
  return Busy().BaseName("").Reserved1(0).Reserved2Fill(0);
}

// The log as the test expects it: one run's part per body, each after its
// dated header line, which MaskLogStamps turns into "<stamp>".
std::string LogOfRuns(std::initializer_list<std::string> bodies) {
  // The header line is added here, but the closing "Arlimat end" line is part of each body and
  // must come from the caller.
  std::string log;
  for (const std::string& body : bodies)
    log += ToDos("\nArlimat: <stamp>\n" + body);
  return log;
}

// Each test gets a fixture object, and so a folder, of its own. Within one test the folder lasts,
// which lets a second Run() append to the log of the first.
class ResetRun : public ::testing::Test {
 protected:
  RunResult Run(const std::string& config) {
    dir_.Config(config);
    return dir_.Run();
  }
  // The name is fixed, so a configuration used with this must have a LOGFILE line for arlimat.log.
  std::string Log() {
    return MaskLogStamps(ReadFile(dir_.Path("arlimat.log")));
  }
  std::string Sqd(const std::string& base) {
    return ReadFile(dir_.Path(base + ".sqd"));
  }

  ConfigDir dir_;
};

struct AreaCase {
  const char* name;  // base file name; the configuration names it in capitals
  const char* flags;
  HeaderBytes before;
  HeaderBytes after;
  // `was` gives the stored limits, `now` the configured ones as numbers before they are fitted
  // into the header, so `now` can differ from what `after` holds.
  const char* was;
  const char* now;
};

std::vector<AreaCase> SeveralAreas() {
  // A bare "-$" sets the three limits to 0. In "wide", days 70000 is logged whole but stored in 16
  // bits as 70000 - 65536 = 4464, and a skip count of -2 is stored as 65534, while the maximum
  // keeps 32 bits as 0xFFFFFFFE. In "over", 4294967297 is 2^32 + 1 and wraps to 1, "30X" is read
  // up to the X as 30, and "+5" is read as 5. The 70000 stored in "keep" shrinks to 4464 in the
  // same way.
  return {
      {"one", "-$M500 -$S10 -$D30", Busy().MaxMsgs(100).SkipMsgs(3).Days(7),
       BusyAsWritten().MaxMsgs(500).SkipMsgs(10).Days(30),
       "skipmsg = 3, maxmsg = 100, days = 7",
       "skipmsg = 10, maxmsg = 500, days = 30"},
      {"zero", "-$", Busy().MaxMsgs(1000).SkipMsgs(20).Days(60),
       BusyAsWritten(), "skipmsg = 20, maxmsg = 1000, days = 60",
       "skipmsg = 0, maxmsg = 0, days = 0"},
      // -1 keeps a limit as carried: the skip count in its low 16 bits only.
      {"keep", "-$M-1 -$S-1 -$D45",
       Busy().MaxMsgs(900).SkipMsgs(70000).Days(10),
       BusyAsWritten().MaxMsgs(900).SkipMsgs(4464).Days(45),
       "skipmsg = 70000, maxmsg = 900, days = 10",
       "skipmsg = -1, maxmsg = -1, days = 45"},
      {"wide", "-$m-2 -$s-2 -$d70000", Busy().MaxMsgs(2).SkipMsgs(1).Days(3),
       BusyAsWritten().MaxMsgs(0xFFFFFFFE).SkipMsgs(65534).Days(4464),
       "skipmsg = 1, maxmsg = 2, days = 3",
       "skipmsg = -2, maxmsg = -2, days = 70000"},
      {"over", "-$M4294967297 -$S30X -$D+5",
       Busy().MaxMsgs(7).SkipMsgs(7).Days(7),
       BusyAsWritten().MaxMsgs(1).SkipMsgs(30).Days(5),
       "skipmsg = 7, maxmsg = 7, days = 7",
       "skipmsg = 30, maxmsg = 1, days = 5"},
  };
}

// The text mixes what the reader has to accept: a comment line, CR LF line ends, a keyword in
// mixed case, and both spaces and a tab between fields.
std::string ConfigFor(const std::vector<AreaCase>& areas, bool with_log) {
  std::string cfg = "; reset run\r\n";
  if (with_log) cfg += "LogFile arlimat.log\r\n";
  for (const AreaCase& a : areas)
    cfg += std::string("EchoArea TAG.") + a.name + "  " + a.name + "\t" +
           a.flags + "\r\n";
  return cfg;
}

std::string Upper(std::string s) {
  // Letters outside a to z pass through unchanged, whatever the locale; 'a' is 97 and becomes 65,
  // 'A'.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

TEST_F(ResetRun, SeveralAreasGetExactLogAndHeaders) {
  std::vector<AreaCase> areas = SeveralAreas();
  for (const AreaCase& a : areas) a.before.WriteBase(dir_.Path(a.name));
  // Limits already as configured: the header is not written at all, so its
  // base name and reserved bytes stay and its mtime does not move.
  HeaderBytes same = Busy().MaxMsgs(500).SkipMsgs(10).Days(30);
  same.WriteBase(dir_.Path("same"));
  // The time is set after the write, which would renew it. A run that wrote the file would move it
  // to the present, even if the bytes came out the same.
  SetMtimeSec(dir_.Path("same.sqd"), kOldMtimeSec);

  std::string cfg = ConfigFor(areas, true);
  // These two areas come last, one that needs no write and one with no files, so their output is
  // added by hand after the loop over the table.
  cfg += "EchoArea SAME same -$M500 -$S10 -$D30\r\n";
  cfg += "EchoArea GONE gone -$M5\r\n";
  RunResult r = Run(cfg);
  ASSERT_TRUE(r.ExitedWith(0)) << r.exit_code << " signal " << r.signal << "\n"
                               << r.err;

  // The two texts are built side by side because a plain reset prints just the area names on the
  // console and puts the limits in the log.
  std::string console, log;
  for (const AreaCase& a : areas) {
    console += "   " + Upper(a.name) + "\n";
    log += "   " + Upper(a.name) + "\n      Was: " + a.was +
           "\n      Now: " + a.now + "\n";
  }
  console += "   SAME\n   GONE\n";
  log +=
      "   SAME\n      Was: skipmsg = 10, maxmsg = 500, days = 30\n"
      "      Now: skipmsg = 10, maxmsg = 500, days = 30\n"
      "   GONE\n      Area missing\n"
      "Arlimat end\n";
  EXPECT_EQ(r.out, BannerThen(console));
  EXPECT_EQ(Log(), LogOfRuns({log}));

  for (const AreaCase& a : areas) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(Sqd(a.name), a.after.Bytes());
    // The index file starts empty, and changing limits must leave it so.
    EXPECT_EQ(ReadFile(dir_.Path(std::string(a.name) + ".sqi")), "");
  }
  EXPECT_EQ(Sqd("same"), same.Bytes());
  EXPECT_EQ(MtimeSec(dir_.Path("same.sqd")), kOldMtimeSec);
  EXPECT_FALSE(FileExists(dir_.Path("gone.sqd")));
}

TEST_F(ResetRun, WithoutLogfileLineUpdatesEveryAreaAndWritesConsoleOnly) {
  std::vector<AreaCase> areas = SeveralAreas();
  std::string console;
  for (const AreaCase& a : areas) {
    a.before.WriteBase(dir_.Path(a.name));
    console += "   " + Upper(a.name) + "\n";
  }
  dir_.Config(ConfigFor(areas, false));
  // Listed after the configuration is written and before the run, so a stray log would show up as
  // an extra name.
  std::vector<std::string> files_before = ListNames(dir_.path());
  RunResult r = dir_.Run();
  ASSERT_TRUE(r.ExitedWith(0)) << r.exit_code << " signal " << r.signal << "\n"
                               << r.err;
  EXPECT_EQ(r.out, BannerThen(console));
  EXPECT_EQ(ListNames(dir_.path()), files_before)
      << "no log or other file appears";
  for (const AreaCase& a : areas) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(Sqd(a.name), a.after.Bytes());
  }
}

// The first run changes the maximum from 100 to 200 and clears the dropped fields. The second
// finds 200 both stored and configured, so it logs equal Was and Now lines and leaves the file
// alone.
TEST_F(ResetRun, RepeatedRunsAppendToTheLogAndSecondRunWritesNothing) {
  HeaderBytes before = Busy().MaxMsgs(100);
  before.WriteBase(dir_.Path("one"));
  std::string cfg = "LOGFILE arlimat.log\nNETAREA N one -$M200\n";
  ASSERT_TRUE(Run(cfg).ExitedWith(0));
  std::string updated = Sqd("one");
  EXPECT_EQ(updated, BusyAsWritten().MaxMsgs(200).Bytes());
  // Setting the time back between the runs is what makes a write by the second run visible; the
  // bytes alone could not show it.
  SetMtimeSec(dir_.Path("one.sqd"), kOldMtimeSec);

  RunResult r = Run(cfg);
  ASSERT_TRUE(r.ExitedWith(0)) << r.err;
  EXPECT_EQ(
      Log(),
      LogOfRuns(
          {"   ONE\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
           "      Now: skipmsg = 0, maxmsg = 200, days = 0\nArlimat end\n",
           "   ONE\n      Was: skipmsg = 0, maxmsg = 200, days = 0\n"
           "      Now: skipmsg = 0, maxmsg = 200, days = 0\nArlimat end\n"}));
  EXPECT_EQ(Sqd("one"), updated);
  EXPECT_EQ(MtimeSec(dir_.Path("one.sqd")), kOldMtimeSec);
}

// An area the layer refuses ends the run after its Was:/Now: lines; the area
// before it is done, the one after it is never touched.
TEST_F(ResetRun, AreaTheLayerCannotOpenEndsRunWithCode3) {
  const std::string good_header = HeaderBytes().Messages(2).MaxMsgs(9).Bytes();
  // `was` holds the limits expected in the log although the area is then refused: they are read
  // from the data file before the layer opens the base, so a missing index or a file cut to 100
  // bytes still yields them. With 255 bytes the three limits are complete, as days ends at byte
  // 129, and the base is refused all the same.
  struct Case {
    const char* name;
    std::string sqd;
    bool with_sqi;
    const char* was;
  } cases[] = {
      {"index file missing",
       HeaderBytes().MaxMsgs(77).SkipMsgs(5).Days(6).Bytes(), false,
       "skipmsg = 5, maxmsg = 77, days = 6"},
      {"count above highest",
       HeaderBytes().MsgCount(5).HighMsg(6).NextId(9).MaxMsgs(8).Bytes(), true,
       "skipmsg = 0, maxmsg = 8, days = 0"},
      {"end of file zero", HeaderBytes().EndOfFile(0).Days(365).Bytes(), true,
       "skipmsg = 0, maxmsg = 0, days = 365"},
      {"header length 255", HeaderBytes().HeaderLen(255).Bytes(), true,
       "skipmsg = 0, maxmsg = 0, days = 0"},
      {"empty data file", "", true, "skipmsg = 0, maxmsg = 0, days = 0"},
      {"data file of 1 byte", std::string(1, '\x01'), true,
       "skipmsg = 0, maxmsg = 0, days = 0"},
      // Fields past the end read as zero; the skip count lies inside.
      {"data file of 100 bytes",
       HeaderBytes().SkipMsgs(12).MaxMsgs(50).Bytes().substr(0, 100), true,
       "skipmsg = 12, maxmsg = 0, days = 0"},
      {"data file of 255 bytes",
       HeaderBytes().MaxMsgs(50).Days(3).Bytes().substr(0, 255), true,
       "skipmsg = 0, maxmsg = 50, days = 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the log to one run and the bases free of the case before.
    ConfigDir dir;
    HeaderBytes().Messages(1).MaxMsgs(1).WriteBase(dir.Path("first"));
    WriteFile(dir.Path("bad.sqd"), c.sqd);
    if (c.with_sqi) WriteFile(dir.Path("bad.sqi"), "");
    WriteFile(dir.Path("last.sqd"), good_header);
    WriteFile(dir.Path("last.sqi"), "");
    // Both the refused base and the one after it get an old time, so that even a write of the same
    // bytes to either would be noticed.
    SetMtimeSec(dir.Path("bad.sqd"), kOldMtimeSec);
    SetMtimeSec(dir.Path("last.sqd"), kOldMtimeSec);
    dir.Config(
        "LOGFILE arlimat.log\n"
        "ECHOAREA F first -$M10\n"
        "ECHOAREA B bad -$M10 -$S2 -$D4\n"
        "ECHOAREA L last -$M10\n");
    RunResult r = dir.Run();

    EXPECT_TRUE(r.ExitedWith(3))
        << r.exit_code << " signal " << r.signal << "\n"
        << r.err;
    EXPECT_EQ(
        r.out,
        BannerThen(
            "   FIRST\n   BAD\n"
            "Error opening the message area... Exiting.\nBetter run SqFix.\n"));
    // The log carries the error text as well and is still closed with its end line, although the
    // run stops with code 3.
    EXPECT_EQ(
        MaskLogStamps(ReadFile(dir.Path("arlimat.log"))),
        LogOfRuns(
            {std::string("   FIRST\n"
                         "      Was: skipmsg = 0, maxmsg = 1, days = 0\n"
                         "      Now: skipmsg = 0, maxmsg = 10, days = 0\n"
                         "   BAD\n      Was: ") +
             c.was +
             "\n      Now: skipmsg = 2, maxmsg = 10, days = 4\n"
             "Error opening the message area... Exiting.\nBetter run SqFix.\n"
             "Arlimat end\n"}));
    // The area before the refused one keeps its new maximum of 10: ending the run does not undo
    // work already done.
    EXPECT_EQ(ReadFile(dir.Path("first.sqd")),
              HeaderBytes().Messages(1).MaxMsgs(10).Bytes());
    EXPECT_EQ(ReadFile(dir.Path("bad.sqd")), c.sqd);
    EXPECT_EQ(MtimeSec(dir.Path("bad.sqd")), kOldMtimeSec);
    // In the first case the index file is missing and must still be missing afterwards.
    EXPECT_EQ(FileExists(dir.Path("bad.sqi")), c.with_sqi)
        << "nothing is created";
    EXPECT_EQ(ReadFile(dir.Path("last.sqd")), good_header);
    EXPECT_EQ(MtimeSec(dir.Path("last.sqd")), kOldMtimeSec);
  }
}

}  // namespace
