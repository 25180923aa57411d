// --strict: a run that would end with 0 ends with 6 when it said anything on
// standard error; every other code comes first. Each situation runs in every
// mode with and without --strict, and --strict changes the code alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::MakeDir;
using testing_support::RunResult;

struct Situation {
  const char* name;
  std::string config;
  // Changes the folder after the bases are written; may be null.
  std::function<void(const ConfigDir&)> arrange;
  // The codes without --strict, in a report, a dry run and a reset; with
  // --strict a 0 becomes 6 exactly when standard error is not empty.
  int report, dry_run, reset;
  // The modes whose run writes to standard error: 1 report, 2 dry run, 4
  // reset.
  int says;
};

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

TEST(StrictExitStatus, SixForAnythingOnStandardErrorAndOtherCodesFirst) {
  const std::string areas =
      "EchoArea A area_a -$M500\nEchoArea B area_b -$M9\n";
  const Situation situations[] = {
      {"nothing needs attention", "LOGFILE arlimat.log\n" + areas, nullptr, 0,
       0, 0, 0},
      {"a misread limit", "EchoArea A area_a -$M5OO\n", nullptr, 0, 0, 0, 7},
      {"a LOGFILE that does not open", "LOGFILE logs\n" + areas,
       [](const ConfigDir& d) { MakeDir(d.Path("logs")); }, 0, 0, 0, 5},
      {"relative areas, none found", areas,
       [](const ConfigDir& d) {
         RemoveFile(d.Path("area_a.sqd"));
         RemoveFile(d.Path("area_b.sqd"));
       },
       0, 0, 0, 7},
      {"an --area pattern that matches nothing", areas, nullptr, 0, 0, 0, 7},
      // A reset stops where a dry run only says so.
      {"a missing index", areas,
       [](const ConfigDir& d) { RemoveFile(d.Path("area_b.sqi")); }, 0, 0, 3,
       6},
      {"a damaged header", areas,
       [](const ConfigDir& d) {
         HeaderBytes().HeaderLen(100).WriteBase(d.Path("area_b"));
       },
       0, 0, 3, 6},
      {"no squish.cfg", "",
       [](const ConfigDir& d) { RemoveFile(d.Path("squish.cfg")); }, 1, 1, 1,
       7},
  };
  const std::vector<std::vector<std::string>> modes = {
      {"-R"}, {"--dry-run"}, {}};
  for (const Situation& s : situations) {
    for (size_t m = 0; m < modes.size(); ++m) {
      const int expected = m == 0 ? s.report : m == 1 ? s.dry_run : s.reset;
      std::vector<std::string> args = modes[m];
      if (std::string(s.name).find("--area") != std::string::npos)
        args.insert(args.end(), {"--area", "nosuch"});
      SCOPED_TRACE(std::string(s.name) + ", mode " + std::to_string(m));
      auto run = [&](bool strict) {
        ConfigDir d;
        HeaderBytes().MaxMsgs(100).WriteBase(d.Path("area_a"));
        HeaderBytes().MaxMsgs(100).WriteBase(d.Path("area_b"));
        d.Config(s.config);
        if (s.arrange) s.arrange(d);
        std::vector<std::string> a = args;
        if (strict) a.insert(a.begin(), "--strict");
        RunResult r = d.Run(a);
        // The folder's own path in a reason is the one thing that differs.
        for (size_t at; (at = r.err.find(d.path())) != std::string::npos;)
          r.err.replace(at, d.path().size(), "DIR");
        return r;
      };
      const RunResult plain = run(false);
      const RunResult strict = run(true);
      EXPECT_TRUE(plain.ExitedWith(expected)) << Describe(plain);
      const int strict_code =
          expected == 0 && !plain.err.empty() ? 6 : expected;
      EXPECT_TRUE(strict.ExitedWith(strict_code)) << Describe(strict);
      EXPECT_EQ(strict.out, plain.out);
      EXPECT_EQ(strict.err, plain.err);
      EXPECT_EQ(!plain.err.empty(), (s.says >> m & 1) != 0) << plain.err;
    }
  }
}

// The command line's code comes before everything.
TEST(StrictExitStatus, RefusedCommandLineKeepsItsCode) {
  ConfigDir d;
  d.Config("EchoArea A area_a -$M500\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--strict", "-X"},
                                             {"--strict", "-R", "--dry-run"},
                                             {"--strict", "--area"},
                                             {"--strict", "--json", "-Q"}}) {
    RunResult r = d.Run(args);
    EXPECT_TRUE(r.ExitedWith(64)) << Describe(r);
  }
  RunResult help = d.Run({"--strict", "--help"});
  EXPECT_TRUE(help.ExitedWith(0)) << Describe(help);
}

}  // namespace
