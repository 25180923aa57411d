/*
 * Checks how text is divided between the console and the log, comparing the exact contents of both
 * at the end of each scenario. The fixture gives the output object a temporary stream as its
 * console and a temporary directory for logs. Tests write first, close the log, then read both
 * back, with the log's varying stamp masked. Formatting is checked separately, without the
 * fixture.
 */
#include "tool/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/os.h"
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

TEST(FormatTest, LongTextIsNeverCut) {
  const std::string path(300, 'P');
  EXPECT_EQ(Format("   %s\n", path.c_str()), "   " + path + "\n");
  // The minimum is built by subtraction because 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(Format("%ld|%ld", long{-2147483647 - 1}, long{65535}),
            "-2147483648|65535");
}

}  // namespace
}  // namespace tool
