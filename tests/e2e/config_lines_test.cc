// squish.cfg lines that do not do what they seem, in every mode: limit flags
// after the token that ends the flags, a byte order mark, UTF-16 text, no
// Squish area at all, and areas whose absolute paths all lead nowhere. Two
// areas on one base are in config_lines_posix_test.cc.
#include <gtest/gtest.h>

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
using testing_support::Describe;
using testing_support::FileExists;
using testing_support::HeaderBytes;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ToDos;
using namespace std::string_literals;

// `text` as UTF-16, each byte a character, little or big endian.
std::string Utf16(std::string_view text, bool big_endian) {
  std::string out;
  for (char c : text) {
    if (big_endian) out.push_back('\0');
    out.push_back(c);
    if (!big_endian) out.push_back('\0');
  }
  return out;
}

const std::string kUnreadable = BannerThen(
    "Squish configuration file could not be read... Exiting.\n"
    "Better run SqFix.\n");

struct LineCase {
  const char* name;
  // squish.cfg, with @D for the folder it lies in.
  std::string config;
  std::vector<std::string> args;  // before each mode's own
  int code;
  // Standard error, the same in every mode, with @F for squish.cfg.
  std::string err;
  std::string reset_out;  // a reset's console
  // What the reset leaves in a.sqd (which holds a limit of 100 before);
  // empty: unchanged.
  std::string a_after;
  std::string log;  // what the reset leaves in arl.log; empty: none
};

std::string Expand(std::string text, const std::string& key,
                   const std::string& value) {
  for (size_t at; (at = text.find(key)) != std::string::npos;)
    text.replace(at, key.size(), value);
  return text;
}

TEST(ConfigLinesTest, EachSaysWhatTheLineDoes) {
  const std::string utf16_text = "LOGFILE arl.log\r\nEchoArea A a -$M5\r\n";
  const std::string utf16_err =
      "arlimat: @F: UTF-16 text; save it as plain text (ANSI or UTF-8)\n";
  const auto base = [] { return HeaderBytes().Messages(3); };
  const std::string kLogA5 =
      "\nArlimat: <stamp>\n   A\n"
      "      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
      "      Now: skipmsg = 0, maxmsg = 5, days = 0\nArlimat end\n";
  const LineCase cases[] = {
      {"limit flags after a value in the next token",
       "EchoArea A a -$M 500 -$S10 -$D30\n",
       {},
       0,
       "arlimat: @F:1: -$M is read as 0\n"
       "arlimat: @F:1: 500 ends the flags; -$S10 -$D30 are not read\n",
       "   A\n",
       base().MaxMsgs(0).Bytes(),
       ""},
      {"one limit flag after a word, as written",
       "EchoArea A a -$M7 see -$d30 -x\n",
       {},
       0,
       "arlimat: @F:1: see ends the flags; -$d30 is not read\n",
       "   A\n",
       base().MaxMsgs(7).Bytes(),
       ""},
      {"a word with no limit flag after it",
       "EchoArea A a -$M7 see -P text\n",
       {},
       0,
       "",
       "   A\n",
       base().MaxMsgs(7).Bytes(),
       ""},
      {"a UTF-8 byte order mark before the LOGFILE line",
       "\xEF\xBB\xBFLOGFILE arl.log\nEchoArea A a -$M5\n",
       {},
       0,
       "",
       "   A\n",
       base().MaxMsgs(5).Bytes(),
       kLogA5},
      {"a UTF-8 byte order mark before an area line",
       "\xEF\xBB\xBF"
       "EchoArea A a -$M5\n",
       {},
       0,
       "",
       "   A\n",
       base().MaxMsgs(5).Bytes(),
       ""},
      {"UTF-16, little endian",
       "\xFF\xFE" + Utf16(utf16_text, false),
       {},
       1,
       utf16_err,
       kUnreadable,
       "",
       ""},
      {"UTF-16, big endian",
       "\xFE\xFF" + Utf16(utf16_text, true),
       {},
       1,
       utf16_err,
       kUnreadable,
       "",
       ""},
      {"UTF-16 without a byte order mark",
       Utf16(utf16_text, false),
       {},
       1,
       utf16_err,
       kUnreadable,
       "",
       ""},
      {"a NUL in the first line",
       "LOGFILE arl.log\0\nEchoArea A a -$M5\n"s,
       {},
       1,
       utf16_err,
       kUnreadable,
       "",
       ""},
      {"a NUL in a later line is the end of that line",
       "LOGFILE arl.log\nEchoArea A a -$M5\0 -$S9\n"s,
       {},
       0,
       "",
       "   A\n",
       base().MaxMsgs(5).Bytes(),
       kLogA5},
      {"no -$ in any area line",
       "LOGFILE arl.log\nEchoArea A a -M5\nEchoArea B b\n; EchoArea C c -$\n",
       {},
       0,
       "arlimat: @F: no Squish area found (an area's flags need -$)\n",
       "",
       "",
       "\nArlimat: <stamp>\nArlimat end\n"},
      {"only passthrough areas under -P",
       "EchoArea A a -$M5 -0\n",
       {"-P"},
       0,
       "arlimat: @F: no Squish area found (an area's flags need -$)\n",
       "",
       "",
       ""},
      {"an empty squish.cfg",
       "",
       {},
       0,
       "arlimat: @F: no Squish area found (an area's flags need -$)\n",
       "",
       "",
       ""},
      {"every area with an absolute path missing",
       "EchoArea X @D/gone/x -$M5\nEchoArea Y @D/gone/y -$M5\n"
       "EchoArea P a -$M5 -0\n",
       {"-P"},
       0,
       "arlimat: none of the 2 areas was found\n",
       "   @D/GONE/X\n   @D/GONE/Y\n",
       "",
       ""},
      {"the one area, absolute, missing",
       "EchoArea X @D/gone/x -$M5\n",
       {},
       0,
       "",
       "   @D/GONE/X\n",
       "",
       ""},
      {"one absolute area found of two",
       "EchoArea X @D/gone/x -$M5\nEchoArea A @D/a -$M5\n",
       {},
       0,
       "",
       "   @D/GONE/X\n   @D/A\n",
       base().MaxMsgs(5).Bytes(),
       ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* mode : {"-R", "--dry-run", ""}) {
      SCOPED_TRACE(*mode != '\0' ? mode : "reset");
      ConfigDir d;
      HeaderBytes().Messages(3).MaxMsgs(100).WriteBase(d.Path("a"));
      const std::string before = ReadFile(d.Path("a.sqd"));
      // The folder in capitals is where the console shows it.
      std::string upper = d.path();
      for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      d.Config(Expand(c.config, "@D", d.path()));
      std::vector<std::string> args = c.args;
      if (*mode != '\0') args.push_back(mode);
      RunResult r = d.Run(args);
      ASSERT_TRUE(r.ExitedWith(c.code)) << Describe(r);
      EXPECT_EQ(r.err, Expand(c.err, "@F", d.Path("squish.cfg")));
      if (*mode != '\0') {
        EXPECT_EQ(ReadFile(d.Path("a.sqd")), before) << "only a reset writes";
        continue;
      }
      const std::string out = c.code == 0
                                  ? BannerThen(Expand(c.reset_out, "@D", upper))
                                  : c.reset_out;
      EXPECT_EQ(r.out, out);
      EXPECT_EQ(ReadFile(d.Path("a.sqd")),
                c.a_after.empty() ? before : c.a_after);
      ASSERT_EQ(FileExists(d.Path("arl.log")), !c.log.empty());
      if (!c.log.empty()) {
        EXPECT_EQ(MaskLogStamps(ReadFile(d.Path("arl.log"))), ToDos(c.log));
      }
    }
  }
}

}  // namespace
