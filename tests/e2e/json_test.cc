// --json end to end: the exact JSON Lines of each mode, read back by a real
// JSON parser, with the log and standard error those of the same run without
// it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/cause_lines.h"
#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/json_lines.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::JsonText;
using testing_support::MakeDir;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::ReasonFor;
using testing_support::RunArlimat;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::SystemFailure;
using testing_support::TempDir;
using testing_support::WriteFile;

// A JSON value written as the tool writes it, or null.
std::string Str(std::optional<std::string> s) {
  return s ? "\"" + *s + "\"" : "null";
}
std::string Limits(const std::string& max, const std::string& skip,
                   const std::string& days) {
  return R"({"max":)" + max + R"(,"skip":)" + skip + R"(,"days":)" + days + "}";
}

struct Area {
  std::string tag;
  std::string path;
  std::optional<std::string> file;
  int line;
  std::string state;
  std::string stored;  // a Limits object or "null"
  std::string configured;
  std::string messages;
  std::optional<std::string> reason;
};

std::string AreaLine(const std::string& config, const Area& a) {
  return R"({"area":")" + a.tag + R"(","path":")" + a.path + R"(","file":)" +
         Str(a.file) + R"(,"line":")" + config + ":" + std::to_string(a.line) +
         R"(","state":")" + a.state + R"(","stored":)" + a.stored +
         R"(,"configured":)" + a.configured + R"(,"messages":)" + a.messages +
         R"(,"reason":)" + Str(a.reason) + "}\n";
}

// The run object; `counts` the nine counts in the table's order.
std::string RunLine(const std::string& mode, std::optional<std::string> config,
                    std::optional<std::string> log, int areas,
                    const std::vector<int>& counts, int exit,
                    std::optional<std::string> message) {
  static const char* const kStates[] = {
      "read",    "missing",     "cannot be read", "would be written", "holds",
      "written", "not written", "not closed",     "cannot be opened"};
  std::string c;
  for (size_t i = 0; i < 9; ++i)
    c += std::string(i > 0 ? "," : "") + "\"" + kStates[i] +
         "\":" + std::to_string(counts.at(i));
  return R"({"end":true,"mode":")" + mode + R"(","config":)" + Str(config) +
         R"(,"log":)" + Str(log) + R"(,"areas":)" + std::to_string(areas) +
         R"(,"counts":{)" + c + R"(},"exit":)" + std::to_string(exit) +
         R"(,"message":)" + Str(message) + "}\n";
}

// Five areas, each a state of its own: a base whose limits change, one that
// is not there, one whose limits hold (-1 keeps the stored maximum), a
// passthrough area, and last a base without its index, which a reset cannot
// open. The on-disk names are in capitals, as squish.cfg's lines become.
constexpr const char* kConfig =
    "LOGFILE arlimat.log\r\n"
    "EchoArea Sysop.Talk SysOp -$M500 -$S10 -$D30\r\n"
    "EchoArea GONE gone -$M5\n"
    "\n"
    "EchoArea keep KEEP -$M-1\n"
    "EchoArea TRANSIT TRANSIT -$ -0 -$m9\n"
    "EchoArea NoIdx NOIDX -$M7\n";

void MakeBases(const ConfigDir& d) {
  d.Config(kConfig);
  HeaderBytes().Messages(3).MaxMsgs(100).SkipMsgs(70000).Days(7).WriteBase(
      d.Path("SYSOP"));
  HeaderBytes().Messages(1).MaxMsgs(42).WriteBase(d.Path("KEEP"));
  HeaderBytes().MaxMsgs(4294967295u).Days(65535).WriteBase(d.Path("TRANSIT"));
  HeaderBytes().Messages(2).MaxMsgs(8).WriteBase(d.Path("NOIDX"), false);
}

const std::string kSysopNow = Limits("500", "10", "30");
const std::string kKeepNow = Limits("null", "0", "0");
const std::string kTransitNow = Limits("9", "0", "0");
const std::string kNoIdxNow = Limits("7", "0", "0");
const std::string kNoIdxStored = Limits("8", "0", "0");

Area Sysop(const std::string& state, const std::string& stored) {
  // The file as standard error names it: as on disk, or as written.
  const std::string file =
      testing_support::kNamesAsWritten ? "SysOp.sqd" : "SYSOP.sqd";
  return {"Sysop.Talk", "SysOp",   file, 2,           state,
          stored,       kSysopNow, "3",  std::nullopt};
}
const Area kGone = {"GONE",      "gone", std::nullopt,          3,
                    "missing",   "null", Limits("5", "0", "0"), "null",
                    std::nullopt};
Area Keep(const std::string& state) {
  return {"keep",   "KEEP", "KEEP.sqd",  5, state, Limits("42", "0", "0"),
          kKeepNow, "1",    std::nullopt};
}
Area Transit(const std::string& state, const std::string& stored) {
  return {"TRANSIT", "TRANSIT",   "TRANSIT.sqd", 6,           state,
          stored,    kTransitNow, "0",           std::nullopt};
}
Area NoIdx(const std::string& state, std::optional<std::string> reason) {
  return {"NoIdx",      "NOIDX",   "NOIDX.sqd", 7,     state,
          kNoIdxStored, kNoIdxNow, "2",         reason};
}

const std::string kNoIndex = ReasonFor(SystemFailure::kNoFile);

TEST(JsonTest, EveryModeGivesEachAreaItsObjectThenTheRunsObject) {
  const std::string sysop_old = Limits("100", "70000", "7");
  const std::string transit_old = Limits("4294967295", "0", "65535");
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> before;  // runs made first
    std::vector<std::string> args;
    std::vector<Area> areas;
    std::string mode;
    bool log;
    std::vector<int> counts;
    int exit;
    std::optional<std::string> message;
  } cases[] = {
      {"report",
       {},
       {"-R", "--json"},
       {Sysop("read", sysop_old), kGone, Keep("read"),
        Transit("read", transit_old), NoIdx("read", std::nullopt)},
       "report",
       true,
       {4, 1, 0, 0, 0, 0, 0, 0, 0},
       0,
       std::nullopt},
      {"report, -P after",
       {},
       {"--JSON", "-r", "-P"},
       {Sysop("read", sysop_old), kGone, Keep("read"),
        NoIdx("read", std::nullopt)},
       "report",
       true,
       {3, 1, 0, 0, 0, 0, 0, 0, 0},
       0,
       std::nullopt},
      {"dry run",
       {},
       {"--dry-run", "--json"},
       {Sysop("would be written", sysop_old), kGone, Keep("holds"),
        Transit("would be written", transit_old),
        NoIdx("cannot be opened", kNoIndex)},
       "dry-run",
       false,
       {0, 1, 0, 2, 1, 0, 0, 0, 1},
       0,
       std::nullopt},
      {"reset, stopping at the area without an index",
       {},
       {"--json"},
       {Sysop("written", sysop_old), kGone, Keep("holds"),
        Transit("written", transit_old), NoIdx("cannot be opened", kNoIndex)},
       "reset",
       true,
       {0, 1, 0, 0, 1, 2, 0, 0, 1},
       3,
       "Error opening the message area"},
      {"reset once more: the written limits hold",
       {{}},
       {"--json", "-P"},
       {Sysop("holds", Limits("500", "10", "30")), kGone, Keep("holds"),
        NoIdx("cannot be opened", kNoIndex)},
       "reset",
       true,
       {0, 1, 0, 0, 2, 0, 0, 0, 1},
       3,
       "Error opening the message area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir d;
    MakeBases(d);
    for (const std::vector<std::string>& args : c.before) d.Run(args);
    const RunResult r = d.Run(c.args);
    const std::string config = JsonText(d.Path("squish.cfg"));
    std::string want;
    for (const Area& a : c.areas) want += AreaLine(config, a);
    want += RunLine(
        c.mode, config,
        c.log ? std::optional<std::string>("arlimat.log") : std::nullopt,
        static_cast<int>(c.areas.size()), c.counts, c.exit, c.message);
    EXPECT_TRUE(r.ExitedWith(c.exit)) << Describe(r);
    EXPECT_EQ(r.out, want);
    // Plain ASCII: the parser gives back the same text.
    EXPECT_TRUE(testing_support::ParsesAs(r.out, want));
  }
}

// --area treats the areas whose tag matches and no others: no object, no
// count for the rest. --keep-going passes over the area without an index
// with its own state and reason, treats the rest, and the run's object
// carries the end's message and code.
TEST(JsonTest, AreaAndKeepGoing) {
  const std::string sysop_old = Limits("100", "70000", "7");
  const std::string transit_old = Limits("4294967295", "0", "65535");
  const std::string extra = "EchoArea LAST SYSOP -$M500 -$S10 -$D30\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<Area> areas;
    std::string mode;
    bool log;
    std::vector<int> counts;
    int exit;
    std::optional<std::string> message;
  } cases[] = {
      {"report of the areas --area names",
       {"-R", "--json", "--area", "KEEP", "--area=s*.t?lk", "--area", "none"},
       {Sysop("read", sysop_old), Keep("read")},
       "report",
       true,
       {2, 0, 0, 0, 0, 0, 0, 0, 0},
       0,
       std::nullopt},
      {"dry run past the area without an index",
       {"--dry-run", "--keep-going", "--json", "-P"},
       {Sysop("would be written", sysop_old),
        kGone,
        Keep("holds"),
        NoIdx("cannot be opened", kNoIndex),
        {"LAST", "SYSOP", "SYSOP.sqd", 8, "would be written", sysop_old,
         kSysopNow, "3", std::nullopt}},
       "dry-run",
       false,
       {0, 1, 0, 2, 1, 0, 0, 0, 1},
       0,
       std::nullopt},
      {"reset past the area without an index",
       {"--keep-going", "--json"},
       {Sysop("written", sysop_old),
        kGone,
        Keep("holds"),
        Transit("written", transit_old),
        NoIdx("not written", kNoIndex),
        {"LAST", "SYSOP", "SYSOP.sqd", 8, "holds", kSysopNow, kSysopNow, "3",
         std::nullopt}},
       "reset",
       true,
       {0, 1, 0, 0, 2, 2, 1, 0, 0},
       3,
       "Areas that could not be treated: 1"},
      {"strict reset of one area",
       {"--strict", "--json", "--area", "sysop.talk"},
       {Sysop("written", sysop_old)},
       "reset",
       true,
       {0, 0, 0, 0, 0, 1, 0, 0, 0},
       0,
       std::nullopt},
      {"strict reset that warned",
       {"--strict", "--json", "--area", "keep", "--area", "none"},
       {Keep("holds")},
       "reset",
       true,
       {0, 0, 0, 0, 1, 0, 0, 0, 0},
       6,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir d;
    MakeBases(d);
    d.Config(std::string(kConfig) + extra);
    const RunResult r = d.Run(c.args);
    const std::string config = JsonText(d.Path("squish.cfg"));
    std::string want;
    for (const Area& a : c.areas) want += AreaLine(config, a);
    want += RunLine(
        c.mode, config,
        c.log ? std::optional<std::string>("arlimat.log") : std::nullopt,
        static_cast<int>(c.areas.size()), c.counts, c.exit, c.message);
    EXPECT_TRUE(r.ExitedWith(c.exit)) << Describe(r);
    EXPECT_EQ(r.out, want);
    EXPECT_TRUE(testing_support::ParsesAs(r.out, want));
  }
}

// The log and standard error of a --json run are those of the same run
// without it, byte for byte, in every mode.
TEST(JsonTest, LogAndStandardErrorAreThoseOfAPlainRun) {
  for (const std::vector<std::string>& mode :
       std::vector<std::vector<std::string>>{{"-R"}, {"--dry-run"}, {}}) {
    ConfigDir plain;
    ConfigDir json;
    MakeBases(plain);
    MakeBases(json);
    plain.Config(std::string(kConfig) + "EchoArea Extra SYSOP -$M5OO\n");
    json.Config(std::string(kConfig) + "EchoArea Extra SYSOP -$M5OO\n");
    std::vector<std::string> with = mode;
    with.push_back("--json");
    const RunResult p = plain.Run(mode);
    const RunResult j = json.Run(with);
    EXPECT_EQ(j.exit_code, p.exit_code);
    auto ours = [](const std::string& text, const ConfigDir& dir) {
      std::string s = text;
      for (size_t at; (at = s.find(dir.path())) != std::string::npos;)
        s.replace(at, dir.path().size(), "<dir>");
      return s;
    };
    EXPECT_FALSE(p.err.empty());
    EXPECT_EQ(ours(j.err, json), ours(p.err, plain));
    const bool logs = mode.empty() || mode[0] != "--dry-run";
    if (logs) {
      EXPECT_EQ(MaskLogStamps(ReadFile(json.Path("arlimat.log"))),
                MaskLogStamps(ReadFile(plain.Path("arlimat.log"))));
    }
    // No banner, no console text: every line is an object.
    ASSERT_FALSE(j.out.empty());
    EXPECT_EQ(j.out.front(), '{');
    EXPECT_EQ(j.out.find("ARLIMAT"), std::string::npos) << j.out;
  }
}

// A fatal exit before any area, and one after the scan, end with the run's
// object alone or after the areas, with the message and no advice.
TEST(JsonTest, AFatalExitWithoutAnAreaEndsWithTheRunsObject) {
  TempDir dir;
  RunOptions opts;
  opts.cwd = dir.path();
  opts.args = {"--json", "-R"};
  RunResult r = RunArlimat(opts);  // SQUISH unset
  EXPECT_TRUE(r.ExitedWith(1)) << Describe(r);
  const std::string want = RunLine("report", std::nullopt, std::nullopt, 0,
                                   {0, 0, 0, 0, 0, 0, 0, 0, 0}, 1,
                                   "Squish configuration file not found");
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "arlimat: SQUISH is not set\n");
  EXPECT_TRUE(testing_support::ParsesAs(r.out, want));
}

#ifndef _WIN32  // a POSIX name holds any byte but NUL and '/'
// Bytes that are not UTF-8, quotes, backslashes and control bytes in the
// tag, the path and squish.cfg's folder: the text always parses, and each
// byte outside valid UTF-8 stands as the character of its own value.
TEST(JsonTest, AnyBytesInNamesParse) {
  TempDir dir;
  const std::string folder = dir.Path("cfg\xff\"\x01 x");
  MakeDir(folder);
  WriteFile(folder + "/squish.cfg",
            "EchoArea T\xff\"\x01\x1f\x0b\b\f\\Z "
            "P\xc3\xa9\\q\x7f\xe2\x82\xac\xe2\x82\xed\xa0\x80\xc0\xaf -$M5\n");
  RunOptions opts;
  opts.cwd = dir.path();
  opts.args = {"-R", "--json"};
  opts.env["SQUISH"] = folder + "/";
  RunResult r = RunArlimat(opts);
  EXPECT_TRUE(r.ExitedWith(0)) << Describe(r);
  const std::string config = dir.path() + "/cfg\\u00ff\\\"\\u0001 x/squish.cfg";
  const std::string tag = R"(T\u00ff\"\u0001\u001f\u000b\b\f\\Z)";
  const std::string written_path =
      "P\xc3\xa9\\\\q\x7f\xe2\x82\xac"
      R"(\u00e2\u0082\u00ed\u00a0\u0080\u00c0\u00af)";
  const Area area = {tag,         written_path, std::nullopt,          1,
                     "missing",   "null",       Limits("5", "0", "0"), "null",
                     std::nullopt};
  const std::string run = RunLine("report", config, std::nullopt, 1,
                                  {0, 1, 0, 0, 0, 0, 0, 0, 0}, 0, std::nullopt);
  EXPECT_EQ(r.out, AreaLine(config, area) + run);
  // Read back (in ASCII escapes), valid characters come as themselves
  // and every other byte as the character of its value.
  const std::string parsed_path =
      R"(P\u00e9\\q\u007f\u20ac\u00e2\u0082\u00ed\u00a0\u0080\u00c0\u00af)";
  const Area read_back = {
      tag,    parsed_path,           std::nullopt, 1,           "missing",
      "null", Limits("5", "0", "0"), "null",       std::nullopt};
  EXPECT_TRUE(
      testing_support::ParsesAs(r.out, AreaLine(config, read_back) + run));
}
#endif

}  // namespace
