// --area, which treats only the areas whose tag matches, and --config, which
// names squish.cfg in place of SQUISH.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/cause_lines.h"
#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::AsShown;
using testing_support::BannerThen;
using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::ReasonFor;
using testing_support::RunArlimat;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::SystemFailure;
using testing_support::TempDir;
using testing_support::WriteFile;

// Areas whose tags differ in case and length, a passthrough area, an area
// without -$, and one whose misread flag would warn if it were treated.
const char kConfig[] =
    "EchoArea Ru.Talk ru_talk -$M500\n"
    "EchoArea RU.FIDO ru_fido -$M500\n"
    "EchoArea ru.fidonet ru_fidonet -$M500\n"
    "EchoArea Pass pass -$M500 -0\n"
    "EchoArea Plain plain -M500\n"
    "EchoArea Odd odd -$M5OO\n"
    "EchoArea a?b qmark -$M500\n";

// The report line of each treated area, by its path.
std::string Reported(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths)
    out += "   " + p + "\n      Skipmsg = 0, maxmsg = 7, days = 0\n";
  return out;
}

std::string NoTag(const std::string& pattern) {
  return "arlimat: --area " + pattern + ": no Squish area has this tag\n";
}

class AreaOptionTest : public ::testing::Test {
 protected:
  AreaOptionTest() {
    d_.Config(kConfig);
    for (const char* base :
         {"ru_talk", "ru_fido", "ru_fidonet", "pass", "plain", "odd", "qmark"})
      HeaderBytes().MaxMsgs(7).WriteBase(d_.Path(base));
  }
  ConfigDir d_;
};

TEST_F(AreaOptionTest, OnlyTheAreasWhoseTagMatchesAreTreated) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> treated;
    std::string err;
  };
  const Case cases[] = {
      {"an exact tag", {"--area", "RU.FIDO"}, {"RU_FIDO"}, ""},
      {"another case", {"--area=ru.talk"}, {"RU_TALK"}, ""},
      {"a mixed case", {"--area", "rU.FiDo"}, {"RU_FIDO"}, ""},
      {"a star", {"--area", "ru.fido*"}, {"RU_FIDO", "RU_FIDONET"}, ""},
      {"a star alone",
       {"--area=*"},
       {"RU_TALK", "RU_FIDO", "RU_FIDONET", "PASS", "ODD", "QMARK"},
       "arlimat: " + d_.Path("squish.cfg") + ":6: -$M5OO is read as 5\n"},
      {"a star inside", {"--area", "r*t*k"}, {"RU_TALK"}, ""},
      {"question marks", {"--area", "ru.????"}, {"RU_TALK", "RU_FIDO"}, ""},
      {"a question mark is one byte", {"--area", "?"}, {}, NoTag("?")},
      {"a question mark in a tag", {"--area", "A?B"}, {"QMARK"}, ""},
      {"a prefix is no match", {"--area", "ru.fid"}, {}, NoTag("ru.fid")},
      {"repeats",
       {"--area", "ru.talk", "--area=RU.FIDONET", "--area", "RU.TALK"},
       {"RU_TALK", "RU_FIDONET"},
       ""},
      {"patterns that match the same areas",
       {"--area", "ru.*", "--area", "*.fido"},
       {"RU_TALK", "RU_FIDO", "RU_FIDONET"},
       ""},
      {"one of two matches nothing",
       {"--area", "nosuch", "--area", "ru.talk", "--area", "no*such"},
       {"RU_TALK"},
       NoTag("nosuch") + NoTag("no*such")},
      {"an area without -$ is none", {"--area", "plain"}, {}, NoTag("plain")},
      {"an unselected area is not warned of",
       {"--area", "ru.talk"},
       {"RU_TALK"},
       ""},
      {"a passthrough area under -P counts for none",
       {"-P", "--area", "pass"},
       {},
       NoTag("pass")},
      {"a passthrough area without -P", {"--area", "PASS"}, {"PASS"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("-R");
    RunResult r = d_.Run(args);
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(r.out, BannerThen(Reported(c.treated)));
    EXPECT_EQ(r.err, c.err);
  }
}

// An area --area leaves out is not written, and counts for none of the
// warnings at the end.
TEST_F(AreaOptionTest, AreasLeftOutAreNotWrittenNorCounted) {
  RunResult r = d_.Run({"--area", "RU.TALK"});
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.out, BannerThen("   RU_TALK\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(d_.Path("ru_talk.sqd")),
            HeaderBytes().MaxMsgs(500).Bytes());
  EXPECT_EQ(ReadFile(d_.Path("ru_fido.sqd")), HeaderBytes().MaxMsgs(7).Bytes());

  // Relative paths: one selected and missing is "none of the 1".
  std::remove(d_.Path("ru_talk.sqd").c_str());
  RunResult missing = d_.Run({"--area", "RU.TALK", "--dry-run"});
  ASSERT_TRUE(missing.ExitedWith(0)) << Describe(missing);
  EXPECT_EQ(missing.out, BannerThen("   RU_TALK\n      Area missing\n"));
  EXPECT_EQ(missing.err,
            "arlimat: none of the 1 areas with a relative path was found "
            "from " +
                d_.path() + "\n");
}

// A run that stops before the end of squish.cfg cannot tell that a pattern
// matches nothing.
TEST_F(AreaOptionTest, RunThatStopsEarlySaysNothingOfThePatterns) {
  std::remove(d_.Path("ru_talk.sqi").c_str());
  RunResult r = d_.Run({"--area", "ru.talk", "--area", "nosuch"});
  ASSERT_TRUE(r.ExitedWith(3)) << Describe(r);
  EXPECT_EQ(r.err.find("--area"), std::string::npos) << r.err;
}

const char kNotFound[] =
    "Squish configuration file not found... Exiting.\nBetter run SqFix.\n";

// squish.cfg named by --config, with SQUISH naming another (or nothing) and
// a PATH that holds a third.
TEST(ConfigOptionTest, NamesTheFileOrItsFolderInPlaceOfSquish) {
  TempDir top;
  MakeDir(top.Path("work"));
  MakeDir(top.Path("fido"));
  MakeDir(top.Path("other"));
  MakeDir(top.Path("path"));
  HeaderBytes().MaxMsgs(7).WriteBase(top.Path("work/base"));
  WriteFile(top.Path("fido/squish.cfg"), "EchoArea F ../work/base -$M1\n");
  WriteFile(top.Path("fido/Other.cfg"), "EchoArea O ../work/base -$M2\n");
  WriteFile(top.Path("other/squish.cfg"), "EchoArea X ../work/base -$M3\n");
  WriteFile(top.Path("path/squish.cfg"), "EchoArea Y ../work/base -$M4\n");
  const std::string f =
      "   ../WORK/BASE\n      Skipmsg = 0, maxmsg = 7, days = 0\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string squish;  // empty: unset
    int code;
    std::string out;  // after the banner
    std::string err;
  };
  const std::string cfg = top.Path("fido/squish.cfg");
  const Case cases[] = {
      {"a file", {"--config", cfg}, "", 0, f, ""},
      {"a file in any case",
       {"--config=" + top.Path("FIDO/other.CFG")},
       "",
       0,
       "   ../WORK/BASE\n      Skipmsg = 0, maxmsg = 7, days = 0\n",
       ""},
      {"a folder", {"--config", top.Path("fido")}, "", 0, f, ""},
      {"a folder with a separator",
       {"--config", top.Path("fido") + "/"},
       "",
       0,
       f,
       ""},
      {"a relative file", {"--config", "../fido/squish.cfg"}, "", 0, f, ""},
      {"a relative folder", {"--config=../fido"}, "", 0, f, ""},
      {"SQUISH is not read",
       {"--config", "../fido"},
       top.Path("other/"),
       0,
       f,
       ""},
      {"SQUISH naming nothing is not read",
       {"--config", "../fido"},
       "/nonexistent/",
       0,
       f,
       ""},
      {"a missing file",
       {"--config", top.Path("fido/nosuch.cfg")},
       top.Path("other/"),
       1,
       kNotFound,
       "arlimat: " + AsShown(top.Path("fido/nosuch.cfg")) + ": " +
           ReasonFor(SystemFailure::kNoFile) + "\n"},
      {"a folder without squish.cfg",
       {"--config", "../path/.."},
       top.Path("other/"),
       1,
       kNotFound,
       "arlimat: " + AsShown("../path/../squish.cfg") + ": " +
           ReasonFor(SystemFailure::kNoFile) + "\n"},
      {"a bare name is never searched along PATH",
       {"--config", "squish.cfg"},
       "",
       1,
       kNotFound,
       "arlimat: squish.cfg: " + ReasonFor(SystemFailure::kNoFile) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions opts;
    opts.cwd = top.Path("work");
    opts.args = c.args;
    opts.args.push_back("-R");
    opts.env["PATH"] = top.Path("path");
    if (!c.squish.empty()) opts.env["SQUISH"] = c.squish;
    RunResult r = RunArlimat(opts);
    EXPECT_TRUE(r.ExitedWith(c.code)) << Describe(r);
    EXPECT_EQ(r.out, BannerThen(c.out));
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
