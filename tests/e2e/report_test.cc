// The report pass: the stored limits as read straight from each data file,
// missing data files, and a report run leaving every base as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::BannerThen;
using testing_support::ConfigDir;
using testing_support::DistinctBytes;
using testing_support::HeaderBytes;
using testing_support::ListNames;
using testing_support::MakeDir;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ToDos;
using testing_support::WriteFile;

// The limits come in as the text they should print as, not as numbers, so each case spells out the
// signed or unsigned form it expects instead of repeating a conversion.
std::string ReportLine(const std::string& skip, const std::string& max,
                       const std::string& days) {
  return "      Skipmsg = " + skip + ", maxmsg = " + max + ", days = " + days +
         "\n";
}

// Each case becomes one base and one configured area, and a single report run covers them
// together, so the expected text must grow in the same order as the configuration. Base names must
// differ, or one case would overwrite the files of another.
TEST(ReportTest, StoredLimitsAsTheyStandInTheHeader) {
  struct Case {
    const char* base;
    std::string sqd;
    std::string line;
  };
  // Bytes 12..15 hold 0C 0D 0E 0F and read as 0x0F0E0D0C = 252579084; bytes 124..127 give
  // 0x7F7E7D7C = 2138996092, and bytes 128 and 129 give 0x8180 = 33152. A read at a wrong offset
  // or in the other byte order would give different numbers.
  const std::string distinct = DistinctBytes();
  // Byte i of the distinct image is i: skip is bytes 12..15, the maximum
  // bytes 124..127, days bytes 128 and 129, all little-endian.
  const std::string distinct_line =
      ReportLine("252579084", "2138996092", "33152");
  // The skip count and the maximum print as signed 32-bit numbers, so 0xFFFFFFFF shows as -1 and
  // 0x80000000 as -2147483648, while days is unsigned with 16 bits and 65535 stays 65535. Three
  // short files end inside a field: 13 bytes keep byte 12 of the skip count, giving 12; 125 bytes
  // keep byte 124 of the maximum, giving 124; 129 bytes keep the low byte of days, 0x80, giving
  // 128.
  const Case cases[] = {
      {"plain", HeaderBytes().SkipMsgs(256).MaxMsgs(1024).Days(365).Bytes(),
       ReportLine("256", "1024", "365")},
      {"zeros", HeaderBytes().Bytes(), ReportLine("0", "0", "0")},
      {"skipones", HeaderBytes().SkipMsgs(0xFFFFFFFF).Bytes(),
       ReportLine("-1", "0", "0")},
      {"max2p31", HeaderBytes().MaxMsgs(0x80000000).Bytes(),
       ReportLine("0", "-2147483648", "0")},
      {"maxminus2", HeaderBytes().MaxMsgs(0xFFFFFFFE).Bytes(),
       ReportLine("0", "-2", "0")},
      {"maxtop", HeaderBytes().MaxMsgs(0x7FFFFFFF).Bytes(),
       ReportLine("0", "2147483647", "0")},
      {"days65535", HeaderBytes().Days(65535).Bytes(),
       ReportLine("0", "0", "65535")},
      {"days32768", HeaderBytes().Days(32768).Bytes(),
       ReportLine("0", "0", "32768")},
      {"damaged",
       HeaderBytes()
           .HeaderLen(1024)
           .MsgCount(5)
           .HighMsg(6)
           .SkipMsgs(4)
           .MaxMsgs(8)
           .Days(9)
           .Bytes(),
       ReportLine("4", "8", "9")},
      {"distinct", distinct, distinct_line},
      {"longer", distinct + std::string(1000, '\xEE'), distinct_line},
      // Bytes past the end of a short file count as zero.
      {"short0", "", ReportLine("0", "0", "0")},
      {"short1", "\xFF", ReportLine("0", "0", "0")},
      {"short13", distinct.substr(0, 13), ReportLine("12", "0", "0")},
      {"short125", distinct.substr(0, 125),
       ReportLine("252579084", "124", "0")},
      {"short129", distinct.substr(0, 129),
       ReportLine("252579084", "2138996092", "128")},
      {"short255", distinct.substr(0, 255), distinct_line},
  };
  ConfigDir d;
  std::string config = "LOGFILE arl.log\n";
  std::string expected;
  for (const Case& c : cases) {
    WriteFile(d.Path(std::string(c.base) + ".sqd"), c.sqd);
    WriteFile(d.Path(std::string(c.base) + ".sqi"), "");
    // No stored set above equals 1, 2 and 3, so a line built from the configured limits instead of
    // the data file would fail the test.
    config += std::string("EchoArea T ") + c.base + " -$S1 -$M2 -$D3\n";
    std::string upper = c.base;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
    expected += "   " + upper + "\n" + c.line;
  }
  d.Config(config);
  RunResult r = d.Run({"-R"});
  EXPECT_TRUE(r.ExitedWith(0)) << r.exit_code << " signal " << r.signal;
  EXPECT_EQ(r.out, BannerThen(expected));
  // A report sends the same area lines to the log as to the console, so one expected text serves
  // both; the log wraps it in a dated header line and an end line.
  EXPECT_EQ(MaskLogStamps(ReadFile(d.Path("arl.log"))),
            ToDos("\nArlimat: <stamp>\n" + expected + "Arlimat end\n"));
}

TEST(ReportTest, MissingDataFile) {
  ConfigDir d;
  // Three ways for a data file to be missing: nothing there, an index file alone, and a directory
  // under the data file's name. The fourth area exists and comes last, which shows that the run
  // goes on after each missing one.
  d.Config(
      "LOGFILE arl.log\n"
      "EchoArea T1 gone -$\n"
      "EchoArea T2 indexonly -$\n"
      "EchoArea T3 dirbase -$\n"
      "EchoArea T4 here -$M9\n");
  WriteFile(d.Path("indexonly.sqi"), "");
  MakeDir(d.Path("dirbase.sqd"));
  const std::string missing =
      "   GONE\n      Area missing\n"
      "   INDEXONLY\n      Area missing\n"
      "   DIRBASE\n      Area missing\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string console;
    std::string log;
  };
  // A report shows the details on the console too, while a plain reset prints the area names there
  // and leaves "Area missing" and the limits to the log. HERE reports 7, the stored maximum,
  // although 9 is configured.
  const Case cases[] = {
      {"report: console and log",
       {"-R"},
       missing + "   HERE\n" + ReportLine("0", "7", "0"),
       missing + "   HERE\n" + ReportLine("0", "7", "0")},
      {"reset: log only",
       {},
       "   GONE\n   INDEXONLY\n   DIRBASE\n   HERE\n",
       missing + "   HERE\n"
                 "      Was: skipmsg = 0, maxmsg = 7, days = 0\n"
                 "      Now: skipmsg = 0, maxmsg = 9, days = 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base is built anew for each case because a reset changes its maximum from 7 to 9. The
    // log is removed as well, since runs append to it; in the first case there is none yet, which
    // fs::remove accepts.
    HeaderBytes().MaxMsgs(7).WriteBase(d.Path("here"));
    fs::remove(d.Path("arl.log"));
    RunResult r = d.Run(c.args);
    EXPECT_TRUE(r.ExitedWith(0)) << r.exit_code << " signal " << r.signal;
    EXPECT_EQ(r.out, BannerThen(c.console));
    EXPECT_EQ(MaskLogStamps(ReadFile(d.Path("arl.log"))),
              ToDos("\nArlimat: <stamp>\n" + c.log + "Arlimat end\n"));
    // A missing data file must not be created by either kind of run.
    EXPECT_FALSE(testing_support::FileExists(d.Path("gone.sqd")));
    EXPECT_FALSE(testing_support::FileExists(d.Path("indexonly.sqd")));
  }
}

// Each base stores a maximum of its own, 1 to 4, so the reported number proves which file was
// found for each path.
TEST(ReportTest, PathsInCapitalsFindFilesInAnyCase) {
  ConfigDir d;
  MakeDir(d.Path("bases"));
  MakeDir(d.Path("bases/mixed"));
  HeaderBytes().MaxMsgs(1).WriteBase(d.Path("bases/mixed/area1"));
  HeaderBytes().MaxMsgs(2).WriteBase(d.Path("bases/mixed/area2"));
  WriteFile(d.Path("bases/mixed/Area3.Sqd"), HeaderBytes().MaxMsgs(3).Bytes());
  // A path far longer than 79 characters is used whole.
  std::string deep = "bases";
  // The length goes from 5 up by 20 a step and stops at 125, the first value not below 110. Each
  // level is created before the next one is added below it.
  while (deep.size() < 110) {
    deep += "/long_directory_name";
    MakeDir(d.Path(deep));
  }
  HeaderBytes().MaxMsgs(4).WriteBase(d.Path(deep + "/area4"));
  std::string deep_upper = deep + "/AREA4";
  for (char& ch : deep_upper) ch = static_cast<char>(std::toupper(ch));
  // The name shown is the whole configured path in capitals, the temporary folder's part included,
  // though the real folders keep their own case.
  std::string abs_upper = d.path() + "/BASES/MIXED/AREA2";
  for (char& ch : abs_upper) ch = static_cast<char>(std::toupper(ch));

  // The third area uses backslashes as separators: they find the folders, yet stay backslashes in
  // the output.
  d.Config(
      "EchoArea T1 Bases/Mixed/Area1 -$\n"
      "EchoArea T2 " +
      d.path() +
      "/bases/mixed/area2 -$\n"
      "EchoArea T3 bases\\MIXED\\area3 -$\n"
      "EchoArea T4 " +
      deep + "/area4 -$\n");
  RunResult r = d.Run({"-R"});
  EXPECT_TRUE(r.ExitedWith(0)) << r.exit_code << " signal " << r.signal;
  EXPECT_EQ(r.out,
            BannerThen("   BASES/MIXED/AREA1\n" + ReportLine("0", "1", "0") +
                       "   " + abs_upper + "\n" + ReportLine("0", "2", "0") +
                       "   BASES\\MIXED\\AREA3\n" + ReportLine("0", "3", "0") +
                       "   " + deep_upper + "\n" + ReportLine("0", "4", "0")));
}

// Every file under `dir`: its bytes, size, modification time and mode.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // The map is keyed by relative path, so the order in which the folder is walked does not matter,
  // and comparing two snapshots also shows files added or removed. Folders are entered with their
  // mode alone.
  std::map<std::string, std::string> snap;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    std::string key = fs::relative(e.path(), dir).string();
    std::string value =
        "mode " + std::to_string(static_cast<int>(e.status().permissions()));
    if (e.is_regular_file()) {
      value += " size " + std::to_string(e.file_size()) + " mtime " +
               std::to_string(e.last_write_time().time_since_epoch().count()) +
               " bytes " + ReadFile(e.path().string());
    }
    snap[key] = value;
  }
  return snap;
}

TEST(ReportTest, ReportRunChangesNoBase) {
  ConfigDir d;
  MakeDir(d.Path("bases"));
  HeaderBytes().Messages(3).SkipMsgs(1).MaxMsgs(2).Days(3).WriteBase(
      d.Path("bases/valid"));
  HeaderBytes().HeaderLen(1024).WriteBase(d.Path("bases/damaged"));
  // One hundred bytes cover the skip count but end before the maximum at byte 124.
  WriteFile(d.Path("bases/short.sqd"), DistinctBytes().substr(0, 100));
  WriteFile(d.Path("bases/short.sqi"), "");
  HeaderBytes().WriteBase(d.Path("bases/noindex"), /*with_index=*/false);
  WriteFile(d.Path("bases/indexonly.sqi"), "");
  HeaderBytes().MaxMsgs(5).WriteBase(d.Path("bases/tail"), true,
                                     std::string(600, '\x5A'));
  // An old modification time shows any write, even one of the same bytes.
  const auto old =
      fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  // The times are set back after the last base is written, because writing a file would renew its
  // time, and before the snapshot that serves as the reference.
  for (const fs::directory_entry& e : fs::directory_iterator(d.Path("bases")))
    fs::last_write_time(e.path(), old);
  d.Config(
      "LOGFILE arl.log\n"
      "EchoArea T1 bases/valid -$S10 -$M500 -$D30\n"
      "EchoArea T2 bases/damaged -$M9\n"
      "EchoArea T3 bases/short -$M9\n"
      "EchoArea T4 bases/noindex -$M9\n"
      "EchoArea T5 bases/indexonly -$M9\n"
      "EchoArea T6 bases/tail -$M9 -$S1 -$D1\n");
  const auto before = Snapshot(d.Path("bases"));
  // The listing is taken once the configuration file exists, so the log is the one name the run
  // may add.
  const std::vector<std::string> top = ListNames(d.path());

  RunResult r = d.Run({"-R"});
  EXPECT_TRUE(r.ExitedWith(0)) << r.exit_code << " signal " << r.signal;
  EXPECT_EQ(Snapshot(d.Path("bases")), before);
  std::vector<std::string> with_log = top;
  with_log.push_back("arl.log");
  // The lists are compared position by position, so the added log name has to move to its sorted
  // place.
  std::sort(with_log.begin(), with_log.end());
  EXPECT_EQ(ListNames(d.path()), with_log);
}

}  // namespace
