#include "tool/output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/log_stamps.h"
#include "support/temp_dir.h"

namespace tool {
namespace {

using testing_support::FileExists;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::ToDos;

class OutputTest : public ::testing::Test {
 protected:
  // console_ is declared before out_, so the stream exists when out_ receives it.
  OutputTest() : console_(std::tmpfile()), out_(console_) {}
  ~OutputTest() override { std::fclose(console_); }

  std::string ConsoleText() {
    // Pushes out pending text before the stream is rewound and read from its start.
    out_.FlushConsole();
    std::string text;
    std::rewind(console_);
    // An int keeps EOF distinct from a byte of value 255.
    for (int c; (c = std::fgetc(console_)) != EOF;)
      text += static_cast<char>(c);
    return text;
  }

  TempDir dir_;
  std::FILE* console_;
  Output out_;
};

TEST_F(OutputTest, ChannelsAndTheLogLifecycle) {
  out_.PrintAndLog("before\n");  // no log yet: console only
  out_.Log("lost\n");
  EXPECT_FALSE(out_.OpenLog(dir_.Path("missing/arl.log")));
  EXPECT_FALSE(out_.LogIsOpen());
  EXPECT_FALSE(FileExists(dir_.Path("missing")));
  ASSERT_TRUE(out_.OpenLog(dir_.Path("arl.log")));
  out_.PrintAndLog("both\n");
  out_.Log("log only\n");
  out_.Console("console only\n");
  // Closing adds no line break, so the log's end marker follows this text directly: "no
  // newlineArlimat end".
  out_.PrintAndLog("no newline");
  out_.CloseLog();
  out_.CloseLog();  // a second close writes nothing
  out_.PrintAndLog("\nafter\n");
  out_.Log("dropped\n");

  EXPECT_EQ(ConsoleText(),
            "before\nboth\nconsole only\nno newline\nafter\n");  // never CR LF
  EXPECT_EQ(
      MaskLogStamps(ReadFile(dir_.Path("arl.log"))),
      ToDos("\nArlimat: <stamp>\nboth\nlog only\nno newlineArlimat end\n"));
}

TEST_F(OutputTest, OpenLogAppendsToWhatIsThere) {
  testing_support::WriteFile(dir_.Path("arl.log"), "earlier\r\n");
  ASSERT_TRUE(out_.OpenLog(dir_.Path("arl.log")));
  out_.Log("x\n");
  out_.CloseLog();
  EXPECT_EQ(MaskLogStamps(ReadFile(dir_.Path("arl.log"))),
            "earlier\r\n" + ToDos("\nArlimat: <stamp>\nx\nArlimat end\n"));
}

// Quiet names an area on the console only once it shows a line there; the
// log is the same either way. The failed open gives its code.
TEST_F(OutputTest, QuietHoldsTheNameLineUntilTheAreaShowsALine) {
  int err = 0;
  EXPECT_FALSE(out_.OpenLog(dir_.Path("missing/arl.log"), {}, &err));
  EXPECT_EQ(platform::ClassifyError(platform::FileOp::kOpen, err),
            platform::ErrorKind::kAbsent);
  ASSERT_TRUE(out_.OpenLog(dir_.Path("arl.log")));
  out_.SetQuiet(true);
  // In quiet mode Detail text reaches neither channel, inside an area or outside one.
  out_.Detail("banner\n");
  out_.AreaName("   QUIET\n");
  out_.Log("      Was: 1\n");
  out_.Detail("      Holds\n");
  out_.EndArea();
  out_.AreaName("   SHOWN\n");
  out_.PrintAndLog("      Not written\n");
  out_.Console("      more\n");  // the name line is not repeated
  out_.EndArea();
  // With no line shown before EndArea, this name reaches the log but not the console.
  out_.AreaName("   DROPPED\n");
  out_.EndArea();
  out_.PrintAndLog("Interrupted\n");  // after the area: no name line
  out_.CloseLog();
  EXPECT_EQ(ConsoleText(),
            "   SHOWN\n      Not written\n      more\nInterrupted\n");
  EXPECT_EQ(MaskLogStamps(ReadFile(dir_.Path("arl.log"))),
            ToDos("\nArlimat: <stamp>\n   QUIET\n      Was: 1\n   SHOWN\n"
                  "      Not written\n   DROPPED\nInterrupted\nArlimat end\n"));
}

// The first failed write of the log is said once, under the log's name; the
// writes after it are still tried.
TEST_F(OutputTest, FirstFailedLogWriteIsSaidOnce) {
  testing_support::FaultyOs fake;
  platform::ScopedPlatform use(fake);
  Output out(nullptr);
  ASSERT_TRUE(out.OpenLog(dir_.Path("ARL.LOG"), dir_.Path("arl.log")));
  out.SetLogName(dir_.Path("arl.log"));
  ::testing::internal::CaptureStderr();
  fake.FailNth(testing_support::Call::kWriteAt, 1, EIO);
  out.Log("lost\n");
  out.FlushLog();
  out.Log("kept\n");
  out.FlushLog();
  fake.FailNth(testing_support::Call::kWriteAt, 1, ENOSPC);
  out.Log("lost too\n");
  out.FlushLog();
  out.CloseLog();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "arlimat: " + dir_.Path("arl.log") + ": " +
                platform::ErrorText(EIO) +
                "; the log misses lines from here on\n");
  EXPECT_EQ(ReadFile(dir_.Path("arl.log")), ToDos("kept\nArlimat end\n"));
}

// A fatal exit or a stop after an area names it as where the run stopped,
// after the exit's own reason; once every area is treated, none is named.
TEST(StopPlaceTest, FatalExitAndStopNameTheArea) {
  const std::string stop =
      "arlimat: etc/squish.cfg:8: the run stopped at this area; the areas "
      "after it were not treated\n";
  struct Case {
    const char* name;
    uint64_t line;  // the place set; 0: cleared after the last area
    int code;       // the fatal exit's, or 128 + 15 for a stop
    std::string err;
  } cases[] = {
      {"code 3 at an area", 8, 3, "arlimat: b.sqi: gone\n" + stop},
      {"code 4 at an area", 8, 4, "arlimat: b.sqi: gone\n" + stop},
      {"code 1 after an area", 8, 1, "arlimat: b.sqi: gone\n" + stop},
      {"a stop signal after an area", 8, 128 + 15, stop},
      {"code 3 once every area is treated", 0, 3, "arlimat: b.sqi: gone\n"},
      {"a stop once every area is treated", 0, 128 + 15, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          Output out(nullptr);
          out.SetStopPlace("etc/squish.cfg", 8);
          if (c.line == 0) out.SetStopPlace({}, 0);
          if (c.code > 128) std::exit(StopExit(out, c.code - 128).code);
          std::exit(FatalExit(out, "Error\n", static_cast<ExitCode>(c.code),
                              "b.sqi: gone")
                        .code);
        },
        ::testing::ExitedWithCode(c.code), ::testing::Eq(c.err));
  }
}

TEST(FormatTest, LongTextIsNeverCut) {
  const std::string path(300, 'P');
  EXPECT_EQ(Format("   %s\n", path.c_str()), "   " + path + "\n");
  // The minimum is built by subtraction because 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(Format("%ld|%ld", long{-2147483647 - 1}, long{65535}),
            "-2147483648|65535");
}

}  // namespace
}  // namespace tool
