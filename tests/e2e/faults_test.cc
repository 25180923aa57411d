// Faults of real files end to end: a base that may not be written (the
// read-only attribute on Windows) and directories where files belong. What
// needs POSIX (directory permissions, symlinks, FIFOs, a killed run) is in
// faults_posix_test.cc.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/unprivileged_run.h"

namespace {

using testing_support::BannerThen;
using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::ListNames;
using testing_support::MakeDir;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ToDos;
using testing_support::WriteFile;

// The tests lay out small bases in a temporary directory, add a file or directory that cannot be
// opened as the run needs, start the real program and compare its exit code and console text with
// the expected ones. They then compare files byte for byte or list directories, to show what the
// run changed and what it left alone. How far a fault reaches differs: a base that cannot be
// written ends the run at that area, an unusable log does not stop it, and an unusable
// configuration ends it at once.
void Chmod(const std::string& path, unsigned mode) {
  testing_support::SetPermissions(path, mode);
}

using testing_support::UnprivilegedRun;

// Areas are treated in the order of the configuration, so the fault sits between two good bases:
// "first" must be reset and "last" must stay as it was. The run is unprivileged because root on
// POSIX may write a file whatever its mode says.
TEST_F(UnprivilegedRun,
       DataFileWithoutWritePermissionEndsRunWithCode3Unchanged) {
  WritableBase("first", HeaderBytes().Messages(1));
  WritableBase("ro", HeaderBytes().Messages(2).BaseName("RO").MaxMsgs(7));
  // Comes after the base is written; 0444 still lets the run read the old limits.
  Chmod(dir_.Path("ro.sqd"), 0444);
  WritableBase("last", HeaderBytes().Messages(3));
  const std::string ro_before = ReadFile(dir_.Path("ro.sqd"));
  dir_.Config(
      "LOGFILE arlimat.log\nEchoArea F first -$M50\nEchoArea R ro -$M50\n"
      "EchoArea L last -$M50\n");

  RunResult r = Run();
  ASSERT_TRUE(r.ExitedWith(3)) << Describe(r);
  EXPECT_EQ(
      r.out,
      BannerThen(
          "   FIRST\n   RO\n"
          "Error opening the message area... Exiting.\nBetter run SqFix.\n"));
  // RO gets a "Now" line with maxmsg 50 although its file keeps 7, because the new limits are
  // logged before the data file fails to open.
  EXPECT_EQ(
      MaskLogStamps(ReadFile(dir_.Path("arlimat.log"))),
      ToDos("\nArlimat: <stamp>\n"
            "   FIRST\n      Was: skipmsg = 0, maxmsg = 0, days = 0\n"
            "      Now: skipmsg = 0, maxmsg = 50, days = 0\n"
            "   RO\n      Was: skipmsg = 0, maxmsg = 7, days = 0\n"
            "      Now: skipmsg = 0, maxmsg = 50, days = 0\n"
            "Error opening the message area... Exiting.\nBetter run SqFix.\n"
            "Arlimat end\n"));
  EXPECT_EQ(ReadFile(dir_.Path("first.sqd")),
            HeaderBytes().Messages(1).MaxMsgs(50).Bytes());
  EXPECT_EQ(ReadFile(dir_.Path("ro.sqd")), ro_before);
  EXPECT_EQ(ReadFile(dir_.Path("last.sqd")), HeaderBytes().Messages(3).Bytes());
}

// A LOGFILE that names a directory cannot be opened, even by root.
TEST(FaultyNames, LogfileNamingDirectoryRunGoesOnWithoutLog) {
  ConfigDir dir;
  MakeDir(dir.Path("logs"));
  HeaderBytes().Messages(1).WriteBase(dir.Path("one"));
  dir.Config("LOGFILE logs\nEchoArea O one -$M50\n");
  RunResult r = dir.Run();
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.out, BannerThen("   ONE\n"));
  // No log file may appear inside the directory either.
  EXPECT_EQ(ListNames(dir.Path("logs")), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dir.Path("one.sqd")),
            HeaderBytes().Messages(1).MaxMsgs(50).Bytes());
}

TEST(FaultyNames, SquishCfgThatIsDirectoryEndsRunWithCode1) {
  struct Case {
    const char* name;
    const char* squish;  // relative to the run's directory
  } cases[] = {
      {"SQUISH names a directory whose squish.cfg is a directory", "etc"},
      {"SQUISH names it with a trailing separator", "etc/"},
      {"SQUISH names the squish.cfg directory itself", "etc/squish.cfg"},
      {"search of the current directory finds a directory", "nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    MakeDir(dir.Path("etc/squish.cfg"));
    MakeDir(dir.Path("squish.cfg"));
    HeaderBytes().Messages(1).WriteBase(dir.Path("one"));
    // Taken after the setup, so a difference later can only come from the run.
    std::vector<std::string> names_before = ListNames(dir.path());
    RunOptions opts;
    opts.cwd = dir.path();
    // In the last row SQUISH leads to a name that does not exist, so the search goes on; the
    // current directory and PATH then both offer a squish.cfg that is a directory.
    opts.env = {{"SQUISH", dir.Path(c.squish)}, {"PATH", dir.Path("etc")}};
    RunResult r = testing_support::RunArlimat(opts);
    EXPECT_TRUE(r.ExitedWith(1)) << Describe(r);
    EXPECT_EQ(r.out,
              BannerThen("Squish configuration file not found... Exiting.\n"
                         "Better run SqFix.\n"));
    EXPECT_EQ(ListNames(dir.path()), names_before);
  }
}

}  // namespace
