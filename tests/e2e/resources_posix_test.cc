// Descriptors refused by the system are the tool's own failure, never an
// area's absence: the run ends with its resources message and code 3, no
// base is left half written, and nothing says a base is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/process.h"
#include "support/skips.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;

constexpr int kAreas = 3;
const std::string kResourcesExit =
    "Not enough system resources... Exiting.\nBetter run SqFix.\n";

HeaderBytes Old() { return HeaderBytes().Messages(5).MaxMsgs(100); }
HeaderBytes New() { return HeaderBytes().Messages(5).MaxMsgs(500); }

// Runs the binary itself (no test wrapper: valgrind needs descriptors of its
// own) with at most `limit` descriptors open.
RunResult RunWithDescriptors(const ConfigDir& dir, int limit,
                             const std::vector<std::string>& args) {
  RunOptions opts;
  opts.cwd = dir.path();
  opts.env["SQUISH"] = dir.path() + "/";
  opts.args = {"-c", "ulimit -n " + std::to_string(limit) + " && exec \"$@\"",
               "sh", ARLIMAT_BINARY};
  opts.args.insert(opts.args.end(), args.begin(), args.end());
  return RunProgram("/bin/bash", opts);
}

// Every limit from "not even squish.cfg opens" up to "the whole run fits",
// in each mode: the run either ends normally with every base treated, or with
// the resources exit, and it never calls a base missing.
TEST(RefusedDescriptors, EndTheRunAndNeverMakeABaseMissing) {
#if defined(__SANITIZE_ADDRESS__)
  SKIP_REFUSED_HERE()
      << "the sanitizers' runtime needs descriptors of its own to "
         "check the program, so a run this short of them tests them";
#endif
  const std::vector<std::vector<std::string>> modes = {
      {}, {"-R"}, {"--dry-run"}};
  for (const auto& args : modes) {
    bool refused = false;
    bool whole = false;
    for (int limit = 3; limit <= 12 && !whole; ++limit) {
      SCOPED_TRACE((args.empty() ? std::string("reset") : args[0]) +
                   " with at most " + std::to_string(limit) + " descriptors");
      ConfigDir dir;
      MakeDir(dir.Path("bases"));
      std::string cfg = "LOGFILE arlimat.log\n";
      for (int i = 1; i <= kAreas; ++i) {
        Old().WriteBase(dir.Path("bases/area" + std::to_string(i)));
        cfg += "EchoArea A" + std::to_string(i) + " BASES/AREA" +
               std::to_string(i) + " -$ -$M500\n";
      }
      dir.Config(cfg);
      RunResult r = RunWithDescriptors(dir, limit, args);
      // Too few for the loader to start the program at all.
      if (r.ExitedWith(127) &&
          r.err.find("error while loading shared libraries") !=
              std::string::npos)
        continue;
      EXPECT_EQ(r.signal, 0) << Describe(r);
      EXPECT_EQ(r.out.find("Area missing"), std::string::npos) << Describe(r);
      EXPECT_EQ(r.out.find("Cannot be"), std::string::npos) << Describe(r);
      int updated = 0;
      for (int i = 1; i <= kAreas; ++i) {
        std::string sqd =
            ReadFile(dir.Path("bases/area" + std::to_string(i) + ".sqd"));
        if (sqd == New().Bytes()) {
          ++updated;
        } else {
          EXPECT_EQ(sqd, Old().Bytes()) << "area " << i << " half written";
        }
      }
      if (r.ExitedWith(0)) {
        whole = true;
        EXPECT_EQ(updated, args.empty() ? kAreas : 0) << Describe(r);
        EXPECT_EQ(r.err, "") << Describe(r);
        continue;
      }
      refused = true;
      ASSERT_TRUE(r.ExitedWith(3)) << Describe(r);
      EXPECT_GE(r.out.size(), kResourcesExit.size());
      EXPECT_EQ(r.out.substr(r.out.size() - kResourcesExit.size()),
                kResourcesExit)
          << Describe(r);
      EXPECT_NE(r.err.find("Too many open files"), std::string::npos)
          << Describe(r);
      if (!args.empty()) {
        EXPECT_EQ(updated, 0);
      }
    }
    EXPECT_TRUE(refused) << "no limit was low enough to refuse a descriptor";
    EXPECT_TRUE(whole) << "no limit let the whole run through";
  }
}

}  // namespace
