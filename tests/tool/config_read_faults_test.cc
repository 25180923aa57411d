// A read of squish.cfg that fails, injected through the fake platform into a
// whole run: it is no end of the file, and the run ends through the fatal
// exit. Each run goes in a forked child, since the fatal exit ends the
// process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/log_stamps.h"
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

struct Outcome {
  int code = -1;  // -1: no normal exit
  std::string out;
  std::string err;
};

// Runs `arlimat -R` in a child with squish.cfg in `dir`, its reads of the
// file going through a fake that fails read `n` with `err`.
Outcome RunWithFailingRead(const TempDir& dir, int n, int err) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("SQUISH", (dir.path() + "/").c_str(), 1);
    if (chdir(dir.path().c_str()) != 0) _exit(97);
    if (std::freopen(dir.Path("out").c_str(), "w", stdout) == nullptr ||
        std::freopen(dir.Path("err").c_str(), "w", stderr) == nullptr)
      _exit(98);
    FaultyOs fake;
    platform::ScopedPlatform use(fake);
    fake.FailNth(Call::kReadAt, n, err);
    char arg0[] = "arlimat";
    char arg1[] = "-R";
    char* argv[] = {arg0, arg1, nullptr};
    tool::Run(2, argv);
    _exit(99);  // a read error must never end a run as a good one
  }
  Outcome o;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return o;
  if (WIFEXITED(status)) o.code = WEXITSTATUS(status);
  o.out = ReadFile(dir.Path("out"));
  o.err = ReadFile(dir.Path("err"));
  return o;
}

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
    Outcome o = RunWithFailingRead(dir, c.failing_read, c.err);
    EXPECT_EQ(o.code, 1) << o.out << o.err;
    EXPECT_EQ(o.out, BannerThen(c.out));
    EXPECT_EQ(o.err, "arlimat: " + dir.Path("squish.cfg") + ": " +
                         platform::ErrorText(c.err) + "\n");
    if (c.failing_read == 1) {
      EXPECT_FALSE(testing_support::FileExists(dir.Path("arlimat.log")));
    } else {
      EXPECT_EQ(MaskLogStamps(ReadFile(dir.Path("arlimat.log"))),
                ToDos("\nArlimat: <stamp>\n" + c.out + "Arlimat end\n"));
    }
  }
}

}  // namespace
