// Faults of real files end to end that need POSIX: a log directory without
// write permission, symlink loops, FIFOs and devices where files belong, and
// a run killed in the middle of a large reset.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/skips.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/unprivileged_run.h"

namespace {

using testing_support::BannerThen;
using testing_support::Child;
using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::FileExists;
using testing_support::HeaderBytes;
using testing_support::ListNames;
using testing_support::MakeDir;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ToDos;
using testing_support::WriteFile;

void Chmod(const std::string& path, mode_t mode) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void Symlink(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

// The POSIX-only cases of the runs as an ordinary user.
class UnprivilegedPosixRun : public testing_support::UnprivilegedRun {};

TEST_F(UnprivilegedPosixRun,
       LogInDirectoryThatCannotBeWrittenRunGoesOnWithoutLog) {
  MakeDir(dir_.Path("logs"));
  Chmod(dir_.Path("logs"), 0555);
  WritableBase("one", HeaderBytes().Messages(1));
  WritableBase("two", HeaderBytes().Messages(2));
  dir_.Config(
      "LOGFILE logs/arlimat.log\nEchoArea O one -$M50\nEchoArea T two -$D9\n");

  RunResult r = Run();
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.out, BannerThen("   ONE\n   TWO\n"));
  EXPECT_EQ(ListNames(dir_.Path("logs")), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dir_.Path("one.sqd")),
            HeaderBytes().Messages(1).MaxMsgs(50).Bytes());
  EXPECT_EQ(ReadFile(dir_.Path("two.sqd")),
            HeaderBytes().Messages(2).Days(9).Bytes());
}

// Names that lead nowhere a file can be opened: the area counts as missing,
// nothing is created or changed, and the next area is still updated.
TEST(FaultyNames, DataFileThatCannotBeOpenedCountsAsMissing) {
  struct Case {
    const char* name;
    void (*make)(const ConfigDir&);
    const char* base;  // as the configuration names it
  } cases[] = {
      {"data file is a directory",
       [](const ConfigDir& d) {
         MakeDir(d.Path("dir.sqd"));
         WriteFile(d.Path("dir.sqi"), "");
       },
       "DIR"},
      {"data file is a symlink to itself",
       [](const ConfigDir& d) {
         Symlink("loop.sqd", d.Path("loop.sqd"));
         WriteFile(d.Path("loop.sqi"), "");
       },
       "LOOP"},
      {"data files are symlinks to each other",
       [](const ConfigDir& d) {
         Symlink("pong.sqd", d.Path("ping.sqd"));
         Symlink("ping.sqd", d.Path("pong.sqd"));
       },
       "PING"},
      {"directory of the base is a symlink loop",
       [](const ConfigDir& d) { Symlink("ring", d.Path("ring")); },
       "RING/AREA"},
      {"data file is a FIFO",
       [](const ConfigDir& d) {
         ASSERT_EQ(mkfifo(d.Path("fifo.sqd").c_str(), 0644), 0);
         WriteFile(d.Path("fifo.sqi"), "");
       },
       "FIFO"},
      {"data file is a symlink to a device",
       [](const ConfigDir& d) {
         Symlink("/dev/zero", d.Path("zero.sqd"));
         WriteFile(d.Path("zero.sqi"), "");
       },
       "ZERO"},
      {"the first variant of the data file is a directory",
       [](const ConfigDir& d) {
         MakeDir(d.Path("VAR.SQD"));
         HeaderBytes().Messages(9).WriteBase(d.Path("var"));
       },
       "VAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir dir;
    c.make(dir);
    HeaderBytes().Messages(5).WriteBase(dir.Path("next"));
    dir.Config(std::string("LOGFILE arlimat.log\nEchoArea X ") + c.base +
               " -$M50\nEchoArea N next -$M50\n");
    std::vector<std::string> names_before = ListNames(dir.path());

    RunResult r = dir.Run();
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(r.out, BannerThen("   " + std::string(c.base) + "\n   NEXT\n"));
    EXPECT_EQ(MaskLogStamps(ReadFile(dir.Path("arlimat.log"))),
              ToDos("\nArlimat: <stamp>\n   " + std::string(c.base) +
                    "\n      Area missing\n"
                    "   NEXT\n      Was: skipmsg = 0, maxmsg = 0, days = 0\n"
                    "      Now: skipmsg = 0, maxmsg = 50, days = 0\n"
                    "Arlimat end\n"));
    names_before.push_back("arlimat.log");
    std::sort(names_before.begin(), names_before.end());
    EXPECT_EQ(ListNames(dir.path()), names_before);
    EXPECT_EQ(ReadFile(dir.Path("next.sqd")),
              HeaderBytes().Messages(5).MaxMsgs(50).Bytes());
  }
}

// An index file that is no regular file is not opened: it could block a run
// or take writes meant for a base. A report still reads the data file.
TEST(FaultyNames, IndexFileThatIsNoRegularFileEndsResetWithCode3) {
  struct Case {
    const char* name;
    void (*make)(const std::string& sqi);
  } cases[] = {
      {"a FIFO",
       [](const std::string& sqi) { ASSERT_EQ(mkfifo(sqi.c_str(), 0644), 0); }},
      {"a symlink to /dev/zero",
       [](const std::string& sqi) { Symlink("/dev/zero", sqi); }},
      {"a symlink to a tty",
       [](const std::string& sqi) { Symlink("/dev/tty", sqi); }},
      {"a directory", [](const std::string& sqi) { MakeDir(sqi); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir dir;
    const std::string before = HeaderBytes().Messages(2).MaxMsgs(7).Bytes();
    WriteFile(dir.Path("area.sqd"), before);
    c.make(dir.Path("area.sqi"));
    dir.Config("EchoArea A area -$M50\n");
    RunResult report = dir.Run({"-R"});
    EXPECT_TRUE(report.ExitedWith(0)) << Describe(report);
    EXPECT_EQ(report.out,
              BannerThen("   AREA\n"
                         "      Skipmsg = 0, maxmsg = 7, days = 0\n"));
    RunResult reset = dir.Run();
    EXPECT_TRUE(reset.ExitedWith(3)) << Describe(reset);
    EXPECT_EQ(reset.out, BannerThen("   AREA\nError opening the message area"
                                    "... Exiting.\nBetter run SqFix.\n"));
    EXPECT_EQ(ReadFile(dir.Path("area.sqd")), before);
  }
}

// Killed at an arbitrary point of a long reset, the run leaves every header
// exactly as it was or exactly as it is meant to be, never a mix; the next
// run finishes the job.
TEST(KilledRun, EveryHeaderOldOrNewAndNextRunCompletes) {
  constexpr int kAreas = 3000;
  ConfigDir dir;
  std::vector<std::string> old_bytes, new_bytes;
  std::string cfg = "LOGFILE arlimat.log\n";
  for (int i = 0; i < kAreas; ++i) {
    std::string name = "a" + std::to_string(i);
    HeaderBytes old = HeaderBytes()
                          .Messages(static_cast<uint32_t>(i))
                          .BaseName("OLD" + name)
                          .MaxMsgs(static_cast<uint32_t>(100 + i))
                          .SkipMsgs(static_cast<uint32_t>(i % 7))
                          .Days(static_cast<uint16_t>(i % 365));
    old.WriteBase(dir.Path(name));
    old_bytes.push_back(old.Bytes());
    new_bytes.push_back(HeaderBytes()
                            .Messages(static_cast<uint32_t>(i))
                            .MaxMsgs(5000)
                            .SkipMsgs(25)
                            .Days(90)
                            .Bytes());
    cfg += "EchoArea T" + std::to_string(i) + " " + name +
           " -$M5000 -$S25 -$D90\n";
  }
  dir.Config(cfg);

  // env(1) gives the run a scrubbed environment and its directory; the pid is
  // arlimat's own, since env execs it.
  Child run("/usr/bin/env", {"-i", "-C", dir.path(),
                             "SQUISH=" + dir.path() + "/", ARLIMAT_BINARY});
  const std::string watched =
      dir.Path("a" + std::to_string(kAreas / 20) + ".sqd");
  auto start = std::chrono::steady_clock::now();
  while (ReadFile(watched) != new_bytes[kAreas / 20]) {
    ASSERT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(60))
        << "the run never reached area " << kAreas / 20;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(kill(run.pid(), SIGKILL), 0);
  bool killed = run.Wait() == -1;  // -1: ended by a signal, ours

  int updated = 0;
  for (int i = 0; i < kAreas; ++i) {
    std::string sqd = ReadFile(dir.Path("a" + std::to_string(i) + ".sqd"));
    if (sqd == new_bytes[i]) {
      ++updated;
    } else {
      ASSERT_EQ(sqd, old_bytes[i]) << "area " << i << " holds a mixed header";
    }
  }
  std::cout << "[ figures  ] killed after " << updated << " of " << kAreas
            << " areas were updated"
            << (killed ? "" : " (the run had already ended)") << "\n";
  if (!killed) SKIP_REFUSED_HERE() << "the run ended before the kill arrived";
  EXPECT_LT(updated, kAreas);

  RunResult r = dir.Run();
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  for (int i = 0; i < kAreas; ++i)
    ASSERT_EQ(ReadFile(dir.Path("a" + std::to_string(i) + ".sqd")),
              new_bytes[i])
        << "area " << i;
}

}  // namespace
