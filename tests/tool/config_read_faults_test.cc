// A read of squish.cfg that fails, injected through the fake platform into a
// whole run: it is no end of the file, and the run ends through the fatal
// exit. Each run goes in a death test's child, since the fatal exit ends the
// process. Where the child re-runs the test from its start (Windows), its
// folder is not the parent's, so the child checks its console and log
// itself, at its exit, and the parent checks the exit code and stderr.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/os.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tool/run.h"

namespace {

using testing_support::BannerThen;
using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::ToDos;
using testing_support::WriteFile;

// What the child's run must leave in its folder; none: no log at all.
struct Left {
  std::string dir;
  std::string console;
  std::optional<std::string> log;
};
const Left* left_at_exit = nullptr;

// Runs after the fatal exit has flushed and closed everything; a mismatch
// goes to stderr, where the parent sees it beside the run's own line.
void CheckLeftAtExit() {
  std::fflush(stdout);
  std::string report;
  const std::string console = ReadFile(left_at_exit->dir + "/out");
  if (console != left_at_exit->console) report += "console:\n" + console;
  const std::string log_file = left_at_exit->dir + "/arlimat.log";
  if (!left_at_exit->log) {
    if (testing_support::FileExists(log_file)) report += "a log was written\n";
  } else {
    const std::string log = MaskLogStamps(ReadFile(log_file));
    if (log != *left_at_exit->log) report += "log:\n" + log;
  }
  std::fputs(report.c_str(), stderr);
}

// Runs `arlimat -R` with squish.cfg in `dir`, its reads of the file going
// through a fake that fails read `n` with `err`; exits with the run's code.
[[noreturn]] void RunWithFailingRead(const TempDir& dir, int n, int err,
                                     const Left& left) {
  testing_support::SetEnv("SQUISH", dir.path() + "/");
  std::filesystem::current_path(dir.path());
  if (std::freopen(dir.Path("out").c_str(), "wb", stdout) == nullptr)
    std::_Exit(98);
  left_at_exit = &left;
  std::atexit(CheckLeftAtExit);
  FaultyOs fake;
  platform::ScopedPlatform use(fake);
  fake.FailNth(Call::kReadAt, n, err);
  char arg0[] = "arlimat";
  char arg1[] = "-R";
  char* argv[] = {arg0, arg1, nullptr};
  const int code = tool::Run(2, argv);
  // A read error must never end a run as a good one.
  std::exit(code == 0 ? 99 : code);
}

// The fatal exit's stderr: one line, the config file in whichever folder the
// child had, then the reason; after an area, the line that names it as
// where the run stopped (`stop_line`, 0: none).
class FatalLine : public ::testing::MatcherInterface<const std::string&> {
 public:
  FatalLine(const std::string& reason, int stop_line)
      : tail_("/squish.cfg: " + reason + "\n") {
    if (stop_line > 0)
      stop_ = "/squish.cfg:" + std::to_string(stop_line) +
              ": the run stopped at this area; the areas after it were not "
              "treated\n";
  }
  bool MatchAndExplain(const std::string& err,
                       ::testing::MatchResultListener*) const override {
    const size_t nl = err.find('\n');
    if (nl == std::string::npos) return false;
    const std::string first = err.substr(0, nl + 1);
    const std::string rest = err.substr(nl + 1);
    return first.rfind("arlimat: ", 0) == 0 && EndsIn(first, tail_) &&
           (stop_.empty()
                ? rest.empty()
                : rest.rfind("arlimat: ", 0) == 0 && EndsIn(rest, stop_) &&
                      rest.find('\n') == rest.size() - 1);
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "is the line \"arlimat: DIR" << tail_ << "\"";
    if (!stop_.empty()) *os << " and \"arlimat: DIR" << stop_ << "\"";
  }

 private:
  static bool EndsIn(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() &&
           s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }

  std::string tail_;
  std::string stop_;
};

TEST(ConfigReadFaults, FailedReadEndsTheRunWithCode1) {
  const std::string exit_text =
      "Squish configuration file could not be read... Exiting.\n"
      "Better run SqFix.\n";
  // One area in each of the first two reads of the file.
  std::string cfg = "LOGFILE arlimat.log\nEchoArea A first -$M5\n";
  while (cfg.size() < 70000) cfg += "; comment\n";
  cfg += "EchoArea B second -$M6\n";
  struct Case {
    const char* name;
    int failing_read;
    int err;
    std::string out;  // after the banner
  };
  const Case cases[] = {
      {"first read", 1, EIO, exit_text},
      // The failure is once only: a run that went on would read the rest.
      {"second read", 2, EIO, "   FIRST\n      Area missing\n" + exit_text},
      {"second read, another reason", 2, EISDIR,
       "   FIRST\n      Area missing\n" + exit_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("squish.cfg"), cfg);
    Left left{dir.path(), BannerThen(c.out), std::nullopt};
    if (c.failing_read != 1)
      left.log = ToDos("\nArlimat: <stamp>\n" + c.out + "Arlimat end\n");
    EXPECT_EXIT(RunWithFailingRead(dir, c.failing_read, c.err, left),
                ::testing::ExitedWithCode(1),
                ::testing::MakeMatcher(new FatalLine(
                    platform::ErrorText(c.err), c.failing_read == 1 ? 0 : 2)));
  }
}

}  // namespace
