// The command line: inquiries, the options, and every command line that is
// refused before anything is looked at.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tool/output.h"

namespace {

using testing_support::BannerThen;
using testing_support::ConfigDir;
using testing_support::HeaderBytes;
using testing_support::ListNames;
using testing_support::ReadFile;
using testing_support::RunArlimat;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

const std::string kUsage = std::string(tool::kBanner) +
                           "\n"
                           "\nA utility to set Squish message area settings\n"
                           "according to those specified in Squish.cfg\n\n"
                           "Syntax: Arlimat [-P] [-R]\n"
                           "        -P will skip passthrough areas\n"
                           "        -R will report the current settings only\n"
                           "        --dry-run shows what a reset would write, "
                           "and writes nothing\n"
                           "        -Q, --quiet shows only what needs "
                           "attention\n"
                           "        --strict ends with status 6 when anything "
                           "needed attention\n"
                           "        --keep-going goes on past an area that "
                           "cannot be opened\n"
                           "        --json writes one JSON object per area for "
                           "programs\n"
                           "        --area PATTERN treats only the areas whose "
                           "tag matches (* and ?)\n"
                           "        --config FILE reads FILE as squish.cfg "
                           "instead of SQUISH\n"
                           "        --no-read-ahead treats the areas one at a "
                           "time, reading nothing ahead\n"
                           "        --version shows the version\n"
                           "-P combines with every option; -R with every "
                           "option but --dry-run and --quiet; --json not with "
                           "--quiet.\n"
                           "SQUISH names squish.cfg or its folder. Exit status "
                           "0 to 6, 64 and 128 + N: see the manual.\n";

// Reads the stored maximum from the base header, four bytes from offset 124 with the lowest first.
// For 500 the bytes are F4 01 00 00: 244 + 1 * 256 = 500.
uint32_t StoredMax(const std::string& sqd) {
  std::string b = ReadFile(sqd);
  // A file too short to hold the field gives a value that matches no limit used here, so the check
  // fails instead of reading past the end.
  if (b.size() < 128) return 0xDEADBEEF;
  // Goes through uint8_t because char may be signed: F4 has to become 244, not a negative number.
  // The unsigned 32-bit result also keeps the shift by 24 out of the sign bit.
  auto u = [&](size_t i) { return uint32_t{static_cast<uint8_t>(b[i])}; };
  return u(124) | u(125) << 8 | u(126) << 16 | u(127) << 24;
}

// A configuration with a log, a Squish area A (stored maximum 100, configured
// 500) and a passthrough area P (stored 7, configured 9): what a run did
// shows on the console and in the two headers.
class CommandLineTest : public ::testing::Test {
 protected:
  // Runs anew for each test, so a reset in one test cannot reach the next. The -0 on the second
  // line is what makes P a passthrough area.
  CommandLineTest() {
    d_.Config(
        "LOGFILE arlimat.log\n"
        "EchoArea A area_a -$M500\n"
        "EchoArea P area_p -$M9 -0\n");
    HeaderBytes().MaxMsgs(100).WriteBase(d_.Path("area_a"));
    HeaderBytes().MaxMsgs(7).WriteBase(d_.Path("area_p"));
  }

  ConfigDir d_;
};

TEST_F(CommandLineTest, QuestionMarkAndHelpShowUsageAndDoNothingElse) {
  // A question mark anywhere in an argument makes it an inquiry, even within an unknown option
  // such as "--nosuch?". The word help needs both dashes, in upper or lower case.
  const char* const args[] = {"-?",  "/?",         "-R?",      "?",      "x?y",
                              "?-P", "--help",     "--HELP",   "--Help", "-h",
                              "-H",  "--dry-run?", "--nosuch?"};
  const std::vector<std::string> names = ListNames(d_.path());
  const std::string base_a = ReadFile(d_.Path("area_a.sqd"));
  TempDir empty;
  for (const char* arg : args) {
    SCOPED_TRACE(arg);
    // The -R after the inquiry must have no effect: the output is the usage text alone, with no
    // report.
    RunResult with_config = d_.Run({arg, "-R"});
    EXPECT_TRUE(with_config.ExitedWith(0));
    EXPECT_EQ(with_config.out, kUsage);
    EXPECT_EQ(ListNames(d_.path()), names);  // no log written
    EXPECT_EQ(ReadFile(d_.Path("area_a.sqd")), base_a);

    RunOptions bare;  // SQUISH and PATH unset, no configuration anywhere
    bare.cwd = empty.path();
    bare.args = {arg};
    RunResult without = RunArlimat(bare);
    EXPECT_TRUE(without.ExitedWith(0));
    EXPECT_EQ(without.out, kUsage);
    // Not even an empty log may be left in a folder that has no configuration.
    EXPECT_TRUE(ListNames(empty.path()).empty());
  }
}

TEST_F(CommandLineTest, VersionPrintsTheBannerOnly) {
  const std::vector<std::string> names = ListNames(d_.path());
  for (const char* arg : {"--version", "--VERSION", "--Version"}) {
    SCOPED_TRACE(arg);
    RunResult r = d_.Run({arg});
    EXPECT_TRUE(r.ExitedWith(0));
    EXPECT_EQ(r.out, std::string(tool::kBanner) + "\n");
    EXPECT_EQ(ListNames(d_.path()), names);
    // Still the 100 from the fixture, where a reset would have stored 500.
    EXPECT_EQ(StoredMax(d_.Path("area_a.sqd")), 100u);
  }
  // Searching backwards from position 0 can match at the very start only, so this is a test for a
  // prefix.
  EXPECT_EQ(std::string(tool::kBanner).rfind("ARLIMAT v4.4 ", 0), 0u);
  EXPECT_EQ(std::string(tool::kBanner).find('\n'), std::string::npos);
}

// Every file of the directory with its bytes: what a run changed.
std::map<std::string, std::string> Contents(const std::string& dir) {
  // Comparing two such maps shows a file that was added, removed or altered.
  std::map<std::string, std::string> files;
  for (const std::string& name : ListNames(dir))
    files[name] = ReadFile(dir + "/" + name);
  return files;
}

TEST_F(CommandLineTest, EveryArgumentIsReadAndTheModeIsTheirSum) {
  const std::string report =
      "   AREA_A\n      Skipmsg = 0, maxmsg = 100, days = 0\n"
      "   AREA_P\n      Skipmsg = 0, maxmsg = 7, days = 0\n";
  const std::string dry_run_a =
      "   AREA_A\n"
      "      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
      "      Now: skipmsg = 0, maxmsg = 500, days = 0\n"
      "      Would be written\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string console;  // after the banner, if any
    bool banner;
    uint32_t max_a;
    uint32_t max_p;
  };
  const Case cases[] = {
      {"none", {}, "   AREA_A\n   AREA_P\n", true, 500, 9},
      {"an empty argument", {""}, "   AREA_A\n   AREA_P\n", true, 500, 9},
      {"-R", {"-R"}, report, true, 100, 7},
      {"-r", {"-r"}, report, true, 100, 7},
      {"empty then -R", {"", "-R"}, report, true, 100, 7},
      {"-R -R", {"-R", "-R"}, report, true, 100, 7},
      {"-P", {"-P"}, "   AREA_A\n", true, 500, 7},
      {"-P -P", {"-P", "-P"}, "   AREA_A\n", true, 500, 7},
      {"-P -R",
       {"-P", "-R"},
       "   AREA_A\n      Skipmsg = 0, maxmsg = 100, "
       "days = 0\n",
       true,
       100,
       7},
      {"-R -p",
       {"-R", "-p"},
       "   AREA_A\n      Skipmsg = 0, maxmsg = 100, "
       "days = 0\n",
       true,
       100,
       7},
      {"-P --dry-run", {"-P", "--dry-run"}, dry_run_a, true, 100, 7},
      {"--dry-run -P", {"--dry-run", "-P"}, dry_run_a, true, 100, 7},
      {"-Q: nothing needs attention", {"-Q"}, "", false, 500, 9},
      {"--quiet -P", {"--quiet", "-P"}, "", false, 500, 7},
      {"-q --dry-run -p", {"-q", "--dry-run", "-p"}, dry_run_a, false, 100, 7},
      // Options that change nothing here, and values taken as typed.
      {"--strict", {"--strict"}, "   AREA_A\n   AREA_P\n", true, 500, 9},
      {"--keep-going",
       {"--keep-going"},
       "   AREA_A\n   AREA_P\n",
       true,
       500,
       9},
      {"--No-Read-Ahead",
       {"--No-Read-Ahead"},
       "   AREA_A\n   AREA_P\n",
       true,
       500,
       9},
      {"-R and every option but two",
       {"--strict", "-r", "--keep-going", "--no-read-ahead", "--area=*"},
       report,
       true,
       100,
       7},
      {"--area ?", {"--area", "?"}, "   AREA_A\n   AREA_P\n", true, 500, 9},
      {"--AREA=? twice",
       {"--AREA=?", "--area", "?"},
       "   AREA_A\n   AREA_P\n",
       true,
       500,
       9},
      {"--area * -P --dry-run",
       {"--area", "*", "-P", "--dry-run"},
       dry_run_a,
       true,
       100,
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderBytes().MaxMsgs(100).WriteBase(d_.Path("area_a"));
    HeaderBytes().MaxMsgs(7).WriteBase(d_.Path("area_p"));
    const std::map<std::string, std::string> before = Contents(d_.path());
    RunResult r = d_.Run(c.args);
    EXPECT_TRUE(r.ExitedWith(0)) << r.exit_code << " signal " << r.signal;
    EXPECT_EQ(r.out, c.banner ? BannerThen(c.console) : c.console);
    // A dry run writes no base and no log.
    if (c.console.find("Would be written") != std::string::npos) {
      EXPECT_EQ(Contents(d_.path()), before);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(StoredMax(d_.Path("area_a.sqd")), c.max_a);
    EXPECT_EQ(StoredMax(d_.Path("area_p.sqd")), c.max_p);
  }
}

// A refused command line does nothing else: no banner, no configuration
// search, no log, no base touched. The first inquiry or unknown argument
// decides; options that do not combine are found once all are read.
TEST_F(CommandLineTest, RefusedAndInquiringCommandLinesChangeNothing) {
  const std::string try_line = "Try 'arlimat --help'.\n";
  auto unknown = [&](const char* arg) {
    return std::string("arlimat: unknown option '") + arg + "'\n" + try_line;
  };
  auto needs = [&](const char* option) {
    return std::string("arlimat: option '") + option + "' needs a value\n" +
           try_line;
  };
  const std::string twice = "arlimat: --config given twice\n" + try_line;
  const std::string version = std::string(tool::kBanner) + "\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"-dry-run"}, 64, "", unknown("-dry-run")},
      {{"/R"}, 64, "", unknown("/R")},
      {{"-x"}, 64, "", unknown("-x")},
      {{"-n"}, 64, "", unknown("-n")},
      {{"help"}, 64, "", unknown("help")},
      {{"-PR"}, 64, "", unknown("-PR")},
      {{"-help"}, 64, "", unknown("-help")},
      {{"-Quiet"}, 64, "", unknown("-Quiet")},
      {{"-P", "-X", "-R"}, 64, "", unknown("-X")},
      {{"-R", "--dry-run", "-X"}, 64, "", unknown("-X")},
      {{"--bogus", "--help"}, 64, "", unknown("--bogus")},
      {{"-R", "--dry-run"},
       64,
       "",
       "arlimat: -R and --dry-run do not combine\n" + try_line},
      {{"--dry-run", "-P", "-r"},
       64,
       "",
       "arlimat: -R and --dry-run do not combine\n" + try_line},
      {{"--quiet", "-R"},
       64,
       "",
       "arlimat: -R and --quiet do not combine\n" + try_line},
      {{"-R", "-Q", "--dry-run"},
       64,
       "",
       "arlimat: -R and --dry-run do not combine\n" + try_line},
      {{"", "-R", "--quiet"},
       64,
       "",
       "arlimat: -R and --quiet do not combine\n" + try_line},
      {{"--json", "-Q"},
       64,
       "",
       "arlimat: --json and --quiet do not combine\n" + try_line},
      {{"--quiet", "--json", "-R"},
       64,
       "",
       "arlimat: -R and --quiet do not combine\n" + try_line},
      {{"--json", "-q", "--dry-run", "-r"},
       64,
       "",
       "arlimat: -R and --dry-run do not combine\n" + try_line},
      {{"--json", "--quiet", "-X"}, 64, "", unknown("-X")},
      {{"-strict"}, 64, "", unknown("-strict")},
      {{"--keep_going"}, 64, "", unknown("--keep_going")},
      {{"--json=yes"}, 64, "", unknown("--json=yes")},
      {{"--no-readahead"}, 64, "", unknown("--no-readahead")},
      {{"--areas=A"}, 64, "", unknown("--areas=A")},
      {{"--area-A"}, 64, "", unknown("--area-A")},
      {{"--configs", "x"}, 64, "", unknown("--configs")},
      {{"-area", "A"}, 64, "", unknown("-area")},
      {{"--strict?"}, 0, kUsage, ""},
      {{"--area?"}, 0, kUsage, ""},
      {{"--json", "--help"}, 0, kUsage, ""},
      {{"-Q", "--json", "-h"}, 0, kUsage, ""},
      {{"--json", "--version", "-Q"}, 0, version, ""},
      // A value missing or given twice is refused like an unknown argument.
      {{"--area"}, 64, "", needs("--area")},
      {{"--AREA"}, 64, "", needs("--area")},
      {{"--area="}, 64, "", needs("--area")},
      {{"--Area="}, 64, "", needs("--area")},
      {{"--area", ""}, 64, "", needs("--area")},
      {{"-R", "--area"}, 64, "", needs("--area")},
      {{"--area", "--help", "--area"}, 64, "", needs("--area")},
      {{"--area=", "--help"}, 64, "", needs("--area")},
      {{"--area", "", "-X"}, 64, "", needs("--area")},
      {{"--config"}, 64, "", needs("--config")},
      {{"--CONFIG="}, 64, "", needs("--config")},
      {{"--config", ""}, 64, "", needs("--config")},
      {{"--config", "a", "--config"}, 64, "", needs("--config")},
      {{"--config", "a", "--config", "b"}, 64, "", twice},
      {{"--config=a", "--Config=a"}, 64, "", twice},
      {{"--config", "a", "--config=b", "--help"}, 64, "", twice},
      {{"--config", "a", "-X", "--config", "b"}, 64, "", unknown("-X")},
      // A value is never an option or an inquiry.
      {{"--area=?", "-X"}, 64, "", unknown("-X")},
      {{"--area", "?", "-R", "--dry-run"},
       64,
       "",
       "arlimat: -R and --dry-run do not combine\n" + try_line},
      {{"--config", "--help", "--json", "-Q"},
       64,
       "",
       "arlimat: --json and --quiet do not combine\n" + try_line},
      {{"--area", "--version", "--bogus"}, 64, "", unknown("--bogus")},
      {{"--area", "-R", "--quiet", "--config=-R", "--json"},
       64,
       "",
       "arlimat: --json and --quiet do not combine\n" + try_line},
      {{"-R", "?"}, 0, kUsage, ""},
      {{"--help", "--bogus"}, 0, kUsage, ""},
      {{"-R", "--dry-run", "--help"}, 0, kUsage, ""},
      {{"-Q", "-h"}, 0, kUsage, ""},
      {{"--Version", "-Q"}, 0, version, ""},
      {{"-q", "--version", "-X"}, 0, version, ""},
  };
  const std::map<std::string, std::string> before = Contents(d_.path());
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += "'" + a + "' ";
    SCOPED_TRACE(name);
    RunResult r = d_.Run(c.args);
    EXPECT_TRUE(r.ExitedWith(c.code)) << r.exit_code << " signal " << r.signal;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Contents(d_.path()), before);
  }
}

// A mistyped long option must not become a reset: it is refused before the
// banner, with or without a configuration to find.
TEST_F(CommandLineTest, UnknownLongOptionIsRefusedWithCode64) {
  // Near misses of real options, longer, shorter or with a value attached, show that a name must
  // match as a whole. A bare "--" is refused too and does not end the options.
  const char* const args[] = {"--dryrun", "--dry_run",  "--dry-run=yes",
                              "--dry",    "--report",   "--usage",
                              "--helpme", "--versions", "--",
                              "--R",      "---dry-run"};
  const std::vector<std::string> names = ListNames(d_.path());
  const std::string base_a = ReadFile(d_.Path("area_a.sqd"));
  const std::string base_p = ReadFile(d_.Path("area_p.sqd"));
  TempDir empty;
  for (const char* arg : args) {
    SCOPED_TRACE(arg);
    const std::string err = std::string("arlimat: unknown option '") + arg +
                            "'\nTry 'arlimat --help'.\n";
    // Had the unknown option been passed over, the -R after it would have printed a report and
    // opened the log.
    RunResult r = d_.Run({arg, "-R"});
    EXPECT_TRUE(r.ExitedWith(64)) << r.exit_code << " signal " << r.signal;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(ListNames(d_.path()), names);  // no log written
    EXPECT_EQ(ReadFile(d_.Path("area_a.sqd")), base_a);
    EXPECT_EQ(ReadFile(d_.Path("area_p.sqd")), base_p);

    RunOptions bare;
    bare.cwd = empty.path();
    bare.args = {arg};
    // Without a configuration the answer is still 64 and the same text, not the exit for a missing
    // squish.cfg, so the refusal comes before the search.
    RunResult without = RunArlimat(bare);
    EXPECT_TRUE(without.ExitedWith(64));
    EXPECT_EQ(without.out, "");
    EXPECT_EQ(without.err, err);
  }
}

// The three spellings run one after another on the same bases. Each must print the stored 100 and
// 7 under "Was", which holds only as long as the runs before it wrote nothing.
TEST_F(CommandLineTest, DryRunIsRecognisedInEitherCase) {
  const std::vector<std::string> names = ListNames(d_.path());
  const std::string base_a = ReadFile(d_.Path("area_a.sqd"));
  for (const char* arg : {"--dry-run", "--DRY-RUN", "--Dry-Run"}) {
    SCOPED_TRACE(arg);
    RunResult r = d_.Run({arg});
    EXPECT_TRUE(r.ExitedWith(0)) << r.exit_code << " signal " << r.signal;
    EXPECT_EQ(r.out,
              BannerThen("   AREA_A\n"
                         "      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
                         "      Now: skipmsg = 0, maxmsg = 500, days = 0\n"
                         "      Would be written\n"
                         "   AREA_P\n"
                         "      Was: skipmsg = 0, maxmsg = 7, days = 0\n"
                         "      Now: skipmsg = 0, maxmsg = 9, days = 0\n"
                         "      Would be written\n"));
    EXPECT_EQ(r.err, "");
    // The configuration names arlimat.log, yet no such file may appear after a dry run.
    EXPECT_EQ(ListNames(d_.path()), names);
    EXPECT_EQ(ReadFile(d_.Path("area_a.sqd")), base_a);
  }
}

}  // namespace
