// What a run asks of the system about locks, seen by strace: nothing is made
// or locked at start-up (not for the usage text, a dry run or a reset),
// every lock call of a reset is on a base's own data file, and the data
// file's name is looked at under the lock in the folder it was opened in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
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
using testing_support::ListNames;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;

constexpr const char* kStrace = "/usr/bin/strace";

// Why strace cannot watch a run here, or empty when it can.
std::string StraceUnusable() {
  if (access(kStrace, X_OK) != 0) return "strace is not installed";
  RunOptions opts;
  opts.args = {"-o", "/dev/null", "/bin/true"};
  RunResult r = RunProgram(kStrace, opts);
  if (!r.ExitedWith(0))
    return testing_support::kMaySkip + ("ptrace is refused here: " + r.err);
  return {};
}

struct Traced {
  RunResult run;
  std::vector<std::string> lines;  // strace's, one per call
};

// Runs arlimat under strace in `dir` with TMPDIR at `tmp`, tracing the
// system calls `calls` (strace's comma-separated names).
Traced RunTraced(const ConfigDir& dir, const std::string& tmp,
                 const std::string& trace, const std::string& calls,
                 const std::vector<std::string>& args) {
  RunOptions opts;
  opts.cwd = dir.path();
  opts.env = {{"SQUISH", dir.path() + "/"}, {"TMPDIR", tmp}};
  // The leak checker does not work under ptrace.
  const char* asan = std::getenv("ASAN_OPTIONS");
  opts.env["ASAN_OPTIONS"] =
      std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  opts.args = {"-f",          "-y", "-qq", "-o", trace, "-e", "trace=" + calls,
               ARLIMAT_BINARY};
  opts.args.insert(opts.args.end(), args.begin(), args.end());
  Traced t;
  t.run = RunProgram(kStrace, opts);
  std::istringstream in(ReadFile(trace));
  for (std::string line; std::getline(in, line);) t.lines.push_back(line);
  return t;
}

// The files named by the lock calls of a trace (strace -y shows the path
// behind each descriptor).
std::vector<std::string> LockedFiles(const std::vector<std::string>& lines) {
  static const std::regex kLock(
      R"(fcntl\(\d+<([^>]*)>, (F_SETLK|F_SETLKW|F_OFD_SETLK|F_OFD_SETLKW)\b)");
  std::vector<std::string> files;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, kLock)) files.push_back(m[1]);
  }
  return files;
}

TEST(LockCalls, NothingIsMadeOrLockedAtStartAndEveryLockIsOnADataFile) {
  if (std::string why = StraceUnusable(); !why.empty()) GTEST_SKIP() << why;
  ConfigDir dir;
  TempDir own;  // TMPDIR of the runs, and where the traces go
  const std::string tmp = own.Path("tmp");
  std::filesystem::create_directory(tmp);
  HeaderBytes().Messages(2).MaxMsgs(100).WriteBase(dir.Path("one"));
  HeaderBytes().Messages(3).MaxMsgs(100).WriteBase(dir.Path("two"));
  dir.Config(
      "LOGFILE arlimat.log\nEchoArea ONE one -$M500\nEchoArea TWO two "
      "-$M500\n");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> locked;  // the files of the lock calls, in order
  };
  const std::string one = dir.Path("one.sqd");
  const std::string two = dir.Path("two.sqd");
  const Case cases[] = {
      {"usage text", {"--help"}, {}},
      {"dry run", {"--dry-run"}, {}},
      {"reset", {}, {one, one, two, two}},  // each locked and unlocked
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string trace = own.Path("trace" + std::to_string(++n));
    Traced t = RunTraced(dir, tmp, trace, "openat,open,fcntl,creat", c.args);
    ASSERT_TRUE(t.run.ExitedWith(0)) << Describe(t.run);
    ASSERT_FALSE(t.lines.empty()) << "strace wrote no trace";
    for (const std::string& line : t.lines)
      EXPECT_EQ(line.find(tmp), std::string::npos)
          << "opened below TMPDIR: " << line;
    EXPECT_EQ(LockedFiles(t.lines), c.locked);
    EXPECT_TRUE(ListNames(tmp).empty());
  }
  EXPECT_EQ(ReadFile(dir.Path("two.sqd")),
            HeaderBytes().Messages(3).MaxMsgs(500).Bytes());
}

// A packer that renames a new data file over the base while the tool waits
// is caught by a stat of the name once the lock is taken, and so is a folder
// moved away: the open goes through the folder's descriptor, the stat walks
// the whole path from the working folder, and comes between the lock and the
// unlock.
TEST(LockCalls, NameIsStatedUnderTheLockByItsWholePath) {
  if (std::string why = StraceUnusable(); !why.empty()) GTEST_SKIP() << why;
  ConfigDir dir;
  TempDir own;
  const std::string tmp = own.Path("tmp");
  std::filesystem::create_directory(tmp);
  std::filesystem::create_directory(dir.Path("bases"));
  HeaderBytes().Messages(2).MaxMsgs(100).WriteBase(dir.Path("bases/one"));
  dir.Config("LOGFILE arlimat.log\nEchoArea ONE BASES/ONE -$M500\n");
  Traced t =
      RunTraced(dir, tmp, own.Path("trace"), "openat,fcntl,newfstatat", {});
  ASSERT_TRUE(t.run.ExitedWith(0)) << Describe(t.run);
  // Folder descriptors as strace -y shows them: 4</path/of/folder>.
  static const std::regex kOpenForUpdate(
      R"(openat\((\d+<[^>]*>), "one\.sqd", O_RDWR\b)");
  static const std::regex kStat(R"re(newfstatat\(([^,]*), "([^"]*)", )re");
  static const std::regex kLock(R"(fcntl\(\d+<[^>]*one\.sqd>, F_\w*SETLK, )"
                                R"(\{l_type=(F_WRLCK|F_UNLCK))");
  std::string folder;  // of the open for the update
  std::vector<std::string> steps;
  for (const std::string& line : t.lines) {
    std::smatch m;
    if (std::regex_search(line, m, kOpenForUpdate)) {
      folder = m[1];
      steps.push_back("open");
    } else if (std::regex_search(line, m, kLock)) {
      steps.push_back(m[1] == "F_WRLCK" ? "lock" : "unlock");
    } else if (std::regex_search(line, m, kStat) &&
               m[2].str().ends_with("one.sqd")) {
      EXPECT_EQ(m[1].str().substr(0, 8), "AT_FDCWD") << line;
      EXPECT_EQ(m[2].str(), "bases/one.sqd") << line;
      steps.push_back("stat");
    }
  }
  EXPECT_NE(folder.find(dir.Path("bases") + ">"), std::string::npos)
      << "the data file was opened relative to its folder";
  EXPECT_EQ(steps,
            (std::vector<std::string>{"open", "lock", "stat", "unlock"}));
  EXPECT_EQ(ReadFile(dir.Path("bases/one.sqd")),
            HeaderBytes().Messages(2).MaxMsgs(500).Bytes());
}

}  // namespace
