#include "tool/config_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tool {
namespace {

using namespace std::string_literals;
using testing_support::TempDir;
using testing_support::WriteFile;

// Records what the scanner asks for, in order, as one string per event.
class RecordingTarget final : public ScanTarget {
 public:
  // The scanner's behaviour depends on this answer: with a log open, a LOGFILE line leads to no
  // event.
  bool LogIsOpen() override { return log_open; }
  // The name as handed over, then as written: "open [NAME|name]".
  void OpenLog(std::string_view name, std::string_view written) override {
    events.push_back("open [" + std::string(name) + "|" + std::string(written) +
                     "]");
    // With `opens` false the log stays closed after the request, so a later LOGFILE line is tried
    // as well.
    if (opens) log_open = true;
  }
  void PrintAndLog(std::string_view text) override {
    events.push_back("print [" + std::string(text) + "]");
  }
  void Warn(std::string_view text) override {
    events.push_back("warn [" + std::string(text) + "]");
  }
  // Shows the flag values as the text kept for them, not as numbers, so that 30X or an empty value
  // remains visible. The two counts at the end are the flags marked with $ and the passthrough
  // flags.
  void ProcessArea(const AreaEntry& e) override {
    events.push_back("area [" + e.path + "] S=" + e.skipText.text() +
                     " M=" + e.maxText.text() + " D=" + e.daysText.text() +
                     " $=" + std::to_string(e.squishMarks) +
                     " 0=" + std::to_string(e.passthroughMarks));
  }

  // A test may set this before the scan to stand for a log that is already open.
  bool log_open = false;
  bool opens = true;  // whether OpenLog succeeds
  std::vector<std::string> events;
};

// The two events of an accepted area: its name line, then the area itself.
std::vector<std::string> Accepted(const std::string& path,
                                  const std::string& rest) {
  // The name line has to come first, so that whatever processing prints appears below its area.
  return {"print [   " + path + "\n]", "area [" + path + "] " + rest};
}

// An accepted area whose flags warn: the warnings (for squish.cfg line 1)
// come before its name line.
std::vector<std::string> Warned(const std::vector<std::string>& warnings,
                                const std::string& path,
                                const std::string& rest) {
  std::vector<std::string> events;
  for (const std::string& w : warnings)
    events.push_back("warn [squish.cfg:1: " + w + "]");
  for (const std::string& e : Accepted(path, rest)) events.push_back(e);
  return events;
}

// An empty `events` means that the line must lead to no request whatever, not even a warning.
struct LineCase {
  const char* name;
  std::string line;
  bool skipPassthrough;
  std::vector<std::string> events;
};

TEST(ScanLineTest, AreaLines) {
  const std::string long_path(100, 'P');
  const LineCase cases[] = {
      {"netarea", "NetArea NET1 /mail/net1 -$\n", false,
       Accepted("/MAIL/NET1", "S=0 M=0 D=0 $=1 0=0")},
      {"echoarea", "EchoArea ECHO1 /mail/echo1 -$M200\n", false,
       Accepted("/MAIL/ECHO1", "S=0 M=200 D=0 $=1 0=0")},
      {"localarea", "LocalArea LOC1 loc1 -$S5\n", false,
       Accepted("LOC1", "S=5 M=0 D=0 $=1 0=0")},
      {"dupearea", "DupeArea DUPES dupes -$D14\n", false,
       Accepted("DUPES", "S=0 M=0 D=14 $=1 0=0")},
      {"badarea", "BadArea BAD bad_msgs -$M50\n", false,
       Accepted("BAD_MSGS", "S=0 M=50 D=0 $=1 0=0")},
      {"echoareas counts as echoarea", "ECHOAREAS TAG es -$\n", false,
       Accepted("ES", "S=0 M=0 D=0 $=1 0=0")},
      {"keyword compared over its own length only", "NETAREAXYZ TAG nx -$\n",
       false, Accepted("NX", "S=0 M=0 D=0 $=1 0=0")},
      {"keyword one letter short", "EchoAre TAG ea -$\n", false, {}},
      {"keyword not at the start", "x EchoArea TAG ea -$\n", false, {}},
      {"comment", "; EchoArea TAG c -$\n", false, {}},
      {"comment after blanks", " \t;NetArea TAG c -$\n", false, {}},
      {"leading blanks and tabs", " \t \tEchoArea TAG lead -$M3\n", false,
       Accepted("LEAD", "S=0 M=3 D=0 $=1 0=0")},
      {"tabs between tokens", "EchoArea\tTAG\ttabs\t-$M4\t-$D5\n", false,
       Accepted("TABS", "S=0 M=4 D=5 $=2 0=0")},
      {"blank run and trailing blanks", "EchoArea   TAG  \t runs  -$M6 \t \n",
       false, Accepted("RUNS", "S=0 M=6 D=0 $=1 0=0")},
      {"lowercase flags", "echoarea tag low -$m500 -$s10 -$d30\n", false,
       Accepted("LOW", "S=10 M=500 D=30 $=3 0=0")},
      {"four squish marks", "EchoArea TAG four -$ -$M500 -$S10 -$D30\n", false,
       Accepted("FOUR", "S=10 M=500 D=30 $=4 0=0")},
      {"flag without $ only", "EchoArea TAG nodollar -M500\n", false, {}},
      {"flag without $ and a marker", "EchoArea TAG mixed -M500 -$\n", false,
       Accepted("MIXED", "S=0 M=500 D=0 $=1 0=0")},
      {"a word ends the flags", "EchoArea TAG word -$ word -$M100\n", false,
       Warned({"word ends the flags; -$M100 is not read"}, "WORD",
              "S=0 M=0 D=0 $=1 0=0")},
      {"flags after the end named as written, after the misread",
       "echoarea tag d -$m 500 -$s10 -$D30 -x\n", false,
       Warned(
           {"-$M is read as 0", "500 ends the flags; -$s10 -$D30 are not read"},
           "D", "S=0 M= D=0 $=1 0=0")},
      {"limit flags without $ after the end",
       "EchoArea TAG d -$ note -M5 -s6\n", false,
       Warned({"note ends the flags; -M5 -s6 are not read"}, "D",
              "S=0 M=0 D=0 $=1 0=0")},
      {"no limit flag after the end",
       "EchoArea TAG d -$M5 note -P -$ -0 -$X1 - text\n", false,
       Accepted("D", "S=0 M=5 D=0 $=1 0=0")},
      {"dropped flags of an area not accepted",
       "EchoArea TAG d -M5 x -$M6\n",
       false,
       {}},
      {"dropped flags of a passthrough area under -P",
       "EchoArea TAG pt -$ -0 x -$M5\n",
       true,
       {}},
      {"passthrough in default mode", "EchoArea TAG pt -$ -0\n", false,
       Accepted("PT", "S=0 M=0 D=0 $=1 0=0")},
      {"passthrough under -P", "EchoArea TAG pt -$ -0\n", true, {}},
      {"passthrough marked with $ under -P", "EchoArea TAG pt -$0\n", true, {}},
      {"squish area under -P", "EchoArea TAG sq -$M9\n", true,
       Accepted("SQ", "S=0 M=9 D=0 $=1 0=0")},
      {"value in the next token", "EchoArea TAG split -$M 500 -$S10\n", false,
       Warned({"-$M is read as 0", "500 ends the flags; -$S10 is not read"},
              "SPLIT", "S=0 M= D=0 $=1 0=0")},
      {"dash alone is passed over", "EchoArea TAG dash - -$M7\n", false,
       Accepted("DASH", "S=0 M=7 D=0 $=1 0=0")},
      {"marker without letter", "EchoArea TAG bare -$\n", false,
       Accepted("BARE", "S=0 M=0 D=0 $=1 0=0")},
      {"unknown letter", "EchoArea TAG unk -$X9 -$F\n", false,
       Accepted("UNK", "S=0 M=0 D=0 $=2 0=0")},
      {"value kept as text in capitals", "EchoArea TAG txt -$Mabc -$D30x\n",
       false,
       Warned({"-$MABC is read as 0", "-$D30X is read as 30"}, "TXT",
              "S=0 M=ABC D=30X $=2 0=0")},
      {"last value wins", "EchoArea TAG last -$M1 -$M2 -$s3 -$S4\n", false,
       Accepted("LAST", "S=4 M=2 D=0 $=4 0=0")},
      {"keyword and tag only", "EchoArea TAG\n", false, {}},
      {"keyword and tag with trailing blanks", "EchoArea TAG  \t\n", false, {}},
      {"keyword only", "EchoArea\n", false, {}},
      {"no flags", "EchoArea TAG noflags\n", false, {}},
      {"path longer than 79 characters", "EchoArea TAG " + long_path + " -$\n",
       false, Accepted(long_path, "S=0 M=0 D=0 $=1 0=0")},
      {"NUL ends the flags", "EchoArea TAG nul -$M5\0 -$S9\n"s, false,
       Accepted("NUL", "S=0 M=5 D=0 $=1 0=0")},
      {"NUL before the flags", "EchoArea TAG nul\0 -$M5\n"s, false, {}},
      {"no newline", "EchoArea TAG nonl -$M8", false,
       Accepted("NONL", "S=0 M=8 D=0 $=1 0=0")},
      {"empty", "\n", false, {}},
      {"blanks only", " \t \n", false, {}},
      {"other keyword", "Origin EchoArea TAG o -$\n", false, {}},
  };
  // One set of buffers for the whole table, as a scan keeps them for all its
  // lines: no case may see anything of the cases before it.
  ScanBuffers buffers;
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTarget target;
    RunSettings settings;
    settings.skipPassthrough = c.skipPassthrough;
    ScanLine(c.line, {"squish.cfg", 1}, settings, target, &buffers);
    EXPECT_EQ(target.events, c.events);
  }
}

// Only the letters a to z change: bytes next to them in the code table, and
// the same letters with the high bit set, stay. Each byte is tried next to
// every other, and paths of every length up to two words, at each place of
// the line against the word boundaries of the capitals.
TEST(ScanLineTest, CapitalsTouchOnlyTheLettersAToZ) {
  // Blank, tab and newline are left out because they would split the path or end the line, and NUL
  // because it ends the text. That leaves 252 byte values, and 252 * 252 pairs in one path of
  // 127008 bytes.
  std::string bytes;
  for (int b = 1; b < 256; ++b)
    if (b != ' ' && b != '\t' && b != '\n')
      bytes.push_back(static_cast<char>(b));
  std::string pairs;
  for (char first : bytes)
    for (char second : bytes) pairs.append({first, second});
  std::vector<std::string> paths = {pairs};
  // Position 90 holds '^', since three of the values below it were skipped. The 17 bytes from
  // there run from '^' to 'n', so lengths 1 to 3 have no letter, length 4 adds 'a', and the
  // longest path is two 8-byte words and one byte.
  for (size_t n = 1; n <= 17; ++n) paths.push_back(bytes.substr(90, n));
  ScanBuffers buffers;
  for (const std::string& path : paths) {
    std::string upper = path;
    // The expected text is made one byte at a time with plain comparisons, so it depends neither
    // on the locale nor on how the scanner does it.
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Leading blanks shift the path by one byte each, and eight shifts cover each offset within an
    // 8-byte word.
    for (size_t lead = 0; lead < 8; ++lead) {
      SCOPED_TRACE(std::to_string(path.size()) + " bytes after " +
                   std::to_string(lead) + " blanks");
      RecordingTarget target;
      ScanLine(std::string(lead, ' ') + "echoArea t " + path + " -$m\n",
               {"squish.cfg", 1}, RunSettings{}, target, &buffers);
      // The flag is written -$m but named -$M, so each run also checks the capitals of the flags
      // after the path. Its empty value brings the warning.
      EXPECT_EQ(target.events,
                Warned({"-$M is read as 0"}, upper, "S=0 M= D=0 $=1 0=0"));
    }
  }
}

TEST(ScanLineTest, LogfileLines) {
  struct Case {
    const char* name;
    std::string line;
    bool log_open;
    std::vector<std::string> events;
  };
  // The name runs from the first character after the separating blanks to the newline or a NUL, so
  // inner and trailing blanks belong to it. Seven characters decide the keyword, which makes
  // LOGFILES count as LOGFILE. A missing name is still handed over, as an empty one.
  const Case cases[] = {
      {"name in capitals",
       "LogFile /var/log/arlimat.log\n",
       false,
       {"open [/VAR/LOG/ARLIMAT.LOG|/var/log/arlimat.log]"}},
      {"written spelling kept beside the capitals",
       "LOGFILE /Var/Log/Arlimat.Log\0 junk\n"s,
       false,
       {"open [/VAR/LOG/ARLIMAT.LOG|/Var/Log/Arlimat.Log]"}},
      {"inner and trailing blanks handed over",
       "LOGFILE  my  log.txt \t\n",
       false,
       {"open [MY  LOG.TXT \t|my  log.txt \t]"}},
      {"leading blanks, tab separator",
       "  \tlogfile\tarl.log\n",
       false,
       {"open [ARL.LOG|arl.log]"}},
      {"seven characters compared",
       "LOGFILES other.log\n",
       false,
       {"open [OTHER.LOG|other.log]"}},
      {"no name", "LOGFILE\n", false, {"open [|]"}},
      {"ignored while a log is open", "LOGFILE second.log\n", true, {}},
      {"comment", ";LOGFILE x.log\n", false, {}},
      {"not at the start", "x LOGFILE x.log\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTarget target;
    target.log_open = c.log_open;
    ScanBuffers buffers;
    ScanLine(c.line, {"squish.cfg", 1}, RunSettings{}, target, &buffers);
    EXPECT_EQ(target.events, c.events);
  }
}

TEST(MisreadValueTest, Table) {
  struct Case {
    const char* text;  // the value after the flag's letter
    bool sixteen_bits;
    std::optional<uint32_t> read_as;  // nullopt: read as it shows
  };
  const std::optional<uint32_t> fine;
  // Values wrap at 32 bits, or at 16 where the flag says so: 70000 is 65536 + 4464 and reads as
  // 4464, -5 reads as 65536 - 5 = 65531. Digits count up to the first other character, so 5OO is 5
  // and ABC is 0. A value of -1 is accepted as it shows, unlike -2 or -1X.
  const Case cases[] = {
      {"0", false, fine},
      {"500", false, fine},
      {"+5", false, fine},
      {" \t5", false, fine},
      {"-1", false, fine},
      {"-1", true, fine},
      {"-01", false, fine},
      {"-0", false, fine},
      {"007", true, fine},
      {"65535", true, fine},
      {"65536", false, fine},
      {"2147483648", false, fine},
      {"4294967295", false, fine},
      {"", false, 0},
      {"", true, 0},
      {"ABC", false, 0},
      {"-", false, 0},
      {"+", true, 0},
      {"5OO", false, 5},
      {"1K", false, 1},
      {"30X", true, 30},
      {"12-", false, 12},
      {"4294967296", false, 0},
      {"4294967297", false, 1},
      {"99999999999999999999", false, 1661992959},
      {"65536", true, 0},
      {"70000", true, 4464},
      {"4294967297", true, 1},
      {"-2", false, 4294967294},
      {"-5", false, 4294967291},
      {"-5", true, 65531},
      {"-1X", false, 4294967295},
  };
  for (const Case& c : cases) {
    // The same text can stand in the table at both widths, so the trace names the width too.
    SCOPED_TRACE(std::string(c.text) + (c.sixteen_bits ? " (16 bits)" : ""));
    EXPECT_EQ(MisreadValue(c.text, c.sixteen_bits), c.read_as);
  }
}

class ScanConfigTest : public ::testing::Test {
 protected:
  // Scans `bytes` as the whole configuration file, which must read to its
  // end.
  std::vector<std::string> Scan(const std::string& bytes,
                                bool skipPassthrough = false) {
    WriteFile(dir_.Path("squish.cfg"), bytes);
    std::optional<platform::TextReader> reader =
        platform::TextReader::Open(dir_.Path("squish.cfg"));
    EXPECT_TRUE(reader.has_value());
    // A plain return after the EXPECT, since gtest's ASSERT macros work only in functions that
    // return void.
    if (!reader) return {};
    RunSettings settings;
    settings.skipPassthrough = skipPassthrough;
    // The name passed differs from the path opened, so a warning that says etc/squish.cfg shows
    // that it uses this argument.
    std::optional<ScanFailure> failed =
        ScanConfig(*reader, "etc/squish.cfg", settings, target_);
    // The message after << is evaluated only when the check fails, which is when `failed` holds a
    // value to dereference.
    EXPECT_FALSE(failed.has_value()) << failed->cause;
    // The events add up over calls within one test, so a second Scan needs them cleared first.
    return target_.events;
  }

  TempDir dir_;
  RecordingTarget target_;
};

TEST_F(ScanConfigTest, LongLineIsReadWhole) {
  // The value's digits lie on both sides of the 1024th character.
  std::string line = "EchoArea T1 p1";
  // With blanks up to 1020 characters, the flag's first digit is the 1024th character and the
  // other five follow it. A reader that cut lines there would give M=1 instead of 123456.
  line.resize(1020, ' ');
  line += "-$M123456 -$S7";
  line.resize(5000, ' ');
  std::string path(3000, 'q');
  EXPECT_EQ(Scan(line + "\r\nEchoArea T2 " + path + " -$D9\n"),
            (std::vector<std::string>{
                "print [   P1\n]", "area [P1] S=7 M=123456 D=0 $=2 0=0",
                "print [   " + std::string(3000, 'Q') + "\n]",
                "area [" + std::string(3000, 'Q') + "] S=0 M=0 D=9 $=1 0=0"}));
}

TEST_F(ScanConfigTest, MisreadValuesNameTheirFileLineAndToken) {
  EXPECT_EQ(Scan("; limits\n"
                 "EchoArea A a -$M5OO -$S70000 -$D-5\r\n"
                 "\n"
                 "EchoArea B b -$m1 -$m1k -$s1 -$s-1 -$D 30\n"
                 "EchoArea C c -M-7 -$S65535 -$D65535\n"
                 "EchoArea D d -$M4294967297 -$M-1\n"
                 "EchoArea E e -M+5 -$\n"),
            (std::vector<std::string>{
                "warn [etc/squish.cfg:2: -$S70000 is read as 4464]",
                "warn [etc/squish.cfg:2: -$M5OO is read as 5]",
                "warn [etc/squish.cfg:2: -$D-5 is read as 65531]",
                "print [   A\n]", "area [A] S=70000 M=5OO D=-5 $=3 0=0",
                "warn [etc/squish.cfg:4: -$M1K is read as 1]",
                "warn [etc/squish.cfg:4: -$D is read as 0]", "print [   B\n]",
                "area [B] S=-1 M=1K D= $=5 0=0",
                "warn [etc/squish.cfg:5: -M-7 is read as 4294967289]",
                "print [   C\n]", "area [C] S=65535 M=-7 D=65535 $=2 0=0",
                "print [   D\n]", "area [D] S=0 M=-1 D=0 $=2 0=0",
                "print [   E\n]", "area [E] S=0 M=+5 D=0 $=1 0=0"}));
}

TEST_F(ScanConfigTest, OnlyAcceptedAreasWarn) {
  EXPECT_EQ(Scan("EchoArea A a -M5OO\n"
                 "EchoArea B b -$M5OO -0\n"
                 "; EchoArea C c -$M5OO\n"
                 "EchoArea D d -$ junk -$M5OO\n"
                 "Origin E e -$M5OO\n",
                 true),
            (std::vector<std::string>{
                "warn [etc/squish.cfg:4: junk ends the flags; -$M5OO is not "
                "read]",
                "print [   D\n]", "area [D] S=0 M=0 D=0 $=1 0=0"}));
}

TEST_F(ScanConfigTest, CleanConfigurationWarnsOfNothing) {
  std::vector<std::string> events = Scan(
      "LOGFILE arl.log\n"
      "EchoArea A a -$M500 -$S10 -$D30\n"
      "NetArea B b -$m-1 -$s-1 -$d-1 -$M+0\n"
      "EchoArea C c -$ -$S65535 -$D0 -$M4294967295\n");
  for (const std::string& e : events)
    EXPECT_EQ(e.rfind("warn", 0), std::string::npos) << e;
  // One open and two events for each of three areas. Without this count, a scan that recorded
  // nothing would pass the loop above.
  EXPECT_EQ(events.size(), 7u);
}

TEST_F(ScanConfigTest, DosTextCtrlZAndLastLineWithoutNewline) {
  // A CR is dropped wherever it stands, so "Echo\rArea" still gives the keyword. The NUL in T3
  // hides -$S2 but not the next line; the s suffix keeps it in the string, which would otherwise
  // end there.
  EXPECT_EQ(Scan("LogFile arl.log\r\n"
                 "EchoArea T1 crlf -$M5\r\n"
                 "Echo\rArea T2 cr -$D6\r\n"
                 "EchoArea T3 nul -$M1\0 -$S2\r\n"s
                 "EchoArea T4 last -$S7"),
            (std::vector<std::string>{
                "open [ARL.LOG|arl.log]", "print [   CRLF\n]",
                "area [CRLF] S=0 M=5 D=0 $=1 0=0", "print [   CR\n]",
                "area [CR] S=0 M=0 D=6 $=1 0=0", "print [   NUL\n]",
                "area [NUL] S=0 M=1 D=0 $=1 0=0", "print [   LAST\n]",
                "area [LAST] S=7 M=0 D=0 $=1 0=0"}));
}

TEST_F(ScanConfigTest, CtrlZEndsTheFile) {
  // The literal is split after \x1a because the E that follows is a hex digit and would be taken
  // into the escape.
  EXPECT_EQ(Scan("EchoArea T1 before -$\r\n\x1a"
                 "EchoArea T2 after -$\r\n"),
            Accepted("BEFORE", "S=0 M=0 D=0 $=1 0=0"));
  target_.events.clear();
  // A line that Ctrl-Z cuts short is still scanned, like a last line without a newline.
  EXPECT_EQ(Scan("EchoArea T1 mid -$M4\x1a"
                 "EchoArea T2 after -$\n"),
            Accepted("MID", "S=0 M=4 D=0 $=1 0=0"));
}

TEST_F(ScanConfigTest, NothingCarriesOverBetweenAreaLines) {
  std::vector<std::string> expected = Accepted("A", "S=1 M=2 D=3 $=3 0=0");
  for (const std::string& e : Accepted("B", "S=0 M=0 D=0 $=1 0=0"))
    expected.push_back(e);
  // T2 has no path and T4 no $ mark, so neither leaves an event. T3 comes after both a full set of
  // values and a broken line, and must start from zeros again.
  EXPECT_EQ(Scan("EchoArea T1 a -$S1 -$M2 -$D3\n"
                 "EchoArea T2\n"
                 "EchoArea T3 b -$\n"
                 "EchoArea T4 c -M5\n"),
            expected);
}

TEST_F(ScanConfigTest, FirstLogfileThatOpensWins) {
  // The area between the two LOGFILE lines shows that a log that fails to open does not stop the
  // scan.
  target_.opens = false;
  std::vector<std::string> events = Scan(
      "LOGFILE missing/one.log\n"
      "EchoArea T1 a -$\n"
      "LOGFILE two.log\n");
  EXPECT_EQ(events,
            (std::vector<std::string>{
                "open [MISSING/ONE.LOG|missing/one.log]", "print [   A\n]",
                "area [A] S=0 M=0 D=0 $=1 0=0", "open [TWO.LOG|two.log]"}));
  // No log was opened above, so the second scan starts with it closed; the first name succeeds and
  // the other two are not even asked for.
  target_.events.clear();
  target_.opens = true;
  EXPECT_EQ(Scan("LOGFILE one.log\nLOGFILE two.log\nLOGFILE three.log\n"),
            (std::vector<std::string>{"open [ONE.LOG|one.log]"}));
}

}  // namespace
}  // namespace tool
