// Arlimat beside a live mail system, the cases that need POSIX: signals from
// cron and systemd, a packer renaming a base over the file the run holds
// open while it waits for the lock (Windows refuses a rename over an open
// file), FIFOs and devices as the log, and the file-size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "live_system.h"
#include "support/cause_lines.h"
#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using live_system::Count;
using live_system::LockWait;
using live_system::ManyAreas;
using live_system::RunIn;
using live_system::Same;
using live_system::StartRun;
using testing_support::BannerThen;
using testing_support::Child;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::ToDos;
using testing_support::WaitUntil;
using testing_support::WriteFile;

// True when process `pid` holds a descriptor open on `path`.
bool HoldsOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
    std::error_code ec2;
    if (std::filesystem::read_symlink(e.path(), ec2).string() == path)
      return true;
  }
  return false;
}

// SIGTERM, SIGINT and SIGHUP in the middle of a reset end it between two
// areas, with the notice, the trailer and 128 + N; log and headers agree.
TEST(StopSignal, EndsTheRunBetweenTwoAreas) {
  constexpr int kAreas = 3000;
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signo);
    ManyAreas areas(kAreas);
    // Read before the start, so that a run ahead of this process still
    // leaves a change to wait for.
    const std::string watched = areas.dir().Path("a100.sqd");
    const std::string old_bytes = ReadFile(watched);
    std::unique_ptr<Child> run = StartRun(areas.dir());
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(watched) != old_bytes; }));
    ASSERT_EQ(kill(run->pid(), signo), 0);
    std::string console;
    for (std::string line; !(line = run->ReadLine()).empty();)
      console += line + "\n";
    int code = run->Wait();
    int updated = areas.Updated();
    if (updated == kAreas && code == 0) continue;  // ended before the signal
    EXPECT_EQ(code, 128 + signo);
    EXPECT_LT(updated, kAreas);
    const std::string notice =
        "Interrupted by signal " + std::to_string(signo) + "\n";
    std::string expected = "\nArlimat: <stamp>\n";
    for (int i = 0; i < updated; ++i) expected += areas.AreaLog(i);
    EXPECT_TRUE(Same(MaskLogStamps(areas.Log()),
                     ToDos(expected + notice + "Arlimat end\n")));
    ASSERT_GE(console.size(), notice.size());
    EXPECT_EQ(console.substr(console.size() - notice.size()), notice);
    EXPECT_EQ(Count(console, "   A"), static_cast<size_t>(updated));
  }
}

// The run has logged the held area's limits and opened its data file, so it
// is at the lock.
bool AtTheLock(const testing_support::ConfigDir& dir, pid_t pid) {
  std::ifstream in(dir.Path("ARLIMAT.LOG"), std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  return log.find("Now:") != std::string::npos &&
         HoldsOpen(pid, dir.Path("held.sqd"));
}

// A stop signal during the wait for the lock ends the wait at once: the lock,
// let go a second later, is not taken, and the area gets its line.
TEST_P(LockWait, StopSignalCutsItShort) {
  const std::string before = ReadFile(dir_.Path("held.sqd"));
  Child holder(HelperPath("lock_holder"), {GetParam(), dir_.Path("held.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");
  std::unique_ptr<Child> run = StartRun(dir_);
  ASSERT_TRUE(WaitUntil([&] { return AtTheLock(dir_, run->pid()); }));
  ASSERT_EQ(kill(run->pid(), SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "released");
  EXPECT_EQ(run->Wait(), 128 + SIGTERM);
  EXPECT_EQ(ReadFile(dir_.Path("held.sqd")), before);
  EXPECT_EQ(ReadFile(dir_.Path("next.sqd")),
            HeaderBytes().Messages(6).MaxMsgs(100).Bytes());
  EXPECT_TRUE(
      Same(MaskLogStamps(Log()),
           ToDos("\nArlimat: <stamp>\n"
                 "   HELD\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
                 "      Now: skipmsg = 0, maxmsg = 500, days = 0\n"
                 "      Not written: the base is in use by another program\n"
                 "Interrupted by signal 15\n"
                 "Arlimat end\n")));
}

// A run stopped during the held area's wait names that area as where it
// stopped, after the area's own line: the next area was not treated.
TEST_P(LockWait, StopSignalNamesTheAreaItStoppedAt) {
  Child holder(HelperPath("lock_holder"), {GetParam(), dir_.Path("held.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");
  RunOptions opts = RunIn(dir_);
  const std::string err_file = dir_.Path("err");
  opts.args = {"-c", "exec \"$0\" 2>\"$1\"", ARLIMAT_BINARY, err_file};
  Child run("/bin/sh", opts);
  ASSERT_TRUE(WaitUntil([&] { return AtTheLock(dir_, run.pid()); }));
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  EXPECT_EQ(run.Wait(), 128 + SIGTERM);
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "released");
  EXPECT_TRUE(testing_support::CauseThenStop(
      ReadFile(err_file), "held.sqd", "",
      testing_support::StopLine(dir_.Path("squish.cfg"), 2)));
  EXPECT_EQ(ReadFile(dir_.Path("next.sqd")),
            HeaderBytes().Messages(6).MaxMsgs(100).Bytes());
}

// Under nohup SIGHUP stays ignored: the run waits on, takes the lock once it
// is let go and finishes normally.
TEST_P(LockWait, SignalIgnoredAtStartStaysIgnored) {
  Child holder(HelperPath("lock_holder"), {GetParam(), dir_.Path("held.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");
  std::unique_ptr<Child> run = StartRun(dir_, "/usr/bin/nohup");
  ASSERT_TRUE(WaitUntil([&] { return AtTheLock(dir_, run->pid()); }));
  ASSERT_EQ(kill(run->pid(), SIGHUP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "released");
  EXPECT_EQ(run->Wait(), 0);
  EXPECT_EQ(ReadFile(dir_.Path("held.sqd")),
            HeaderBytes().Messages(4).MaxMsgs(500).Bytes());
  EXPECT_EQ(ReadFile(dir_.Path("next.sqd")),
            HeaderBytes().Messages(6).MaxMsgs(500).Bytes());
  EXPECT_EQ(Count(Log(), "Interrupted"), 0u);
}

// A packer renames a new data file over the base while it holds the old
// file's lock: the tool, which opened the old file, writes nothing anywhere.
TEST_P(LockWait, BaseRenamedOverWhileWaitingIsNotWritten) {
  const std::string packed = HeaderBytes().Messages(7).MaxMsgs(100).Bytes();
  WriteFile(dir_.Path("held.new"), packed);
  Child packer(HelperPath("packer"),
               {GetParam(), dir_.Path("held.sqd"), dir_.Path("held.new")});
  ASSERT_EQ(packer.ReadLine(), "locked");
  std::unique_ptr<Child> run = StartRun(dir_);
  ASSERT_TRUE(WaitUntil([&] { return AtTheLock(dir_, run->pid()); }));
  packer.Send("go\n");
  EXPECT_EQ(packer.ReadLine(), "replaced");
  std::string console;
  for (std::string line; !(line = run->ReadLine()).empty();)
    console += line + "\n";
  EXPECT_EQ(run->Wait(), 0);
  EXPECT_EQ(packer.Wait(), 0);
  EXPECT_EQ(ReadFile(dir_.Path("held.sqd")), packed);
  EXPECT_EQ(ReadFile(dir_.Path("next.sqd")),
            HeaderBytes().Messages(6).MaxMsgs(500).Bytes());
  EXPECT_EQ(console, BannerThen("   HELD\n"
                                "      Not written: the base is in use by "
                                "another program\n"
                                "   NEXT\n"));
}

// A LOGFILE that names a FIFO or a device is passed over like one that cannot
// be opened, and the run never waits on it.
TEST(LogThatIsNotAFile, FifoOrDeviceGivesWayToTheNextLogfileLine) {
  struct Case {
    const char* name;
    std::string logfile;  // relative to the run's directory, or absolute
  } cases[] = {
      {"FIFO with a reader that never reads", "PIPE"},
      {"FIFO without a reader", "LONELY"},
      {"/dev/null", "/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManyAreas areas(3000, "LOGFILE " + c.logfile + "\nLOGFILE ARLIMAT.LOG\n");
    ASSERT_EQ(mkfifo(areas.dir().Path("PIPE").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(areas.dir().Path("LONELY").c_str(), 0600), 0);
    int reader = open(areas.dir().Path("PIPE").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RunOptions opts = RunIn(areas.dir());
    // A run stuck on the FIFO is ended, and then fails the test.
    opts.args = {"120", ARLIMAT_BINARY};
    RunResult r = RunProgram("/usr/bin/timeout", opts);
    close(reader);
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(areas.Updated(), 3000);
    EXPECT_TRUE(Same(MaskLogStamps(areas.Log()), areas.FullLog()));
  }
}

// With the file-size limit at the log's size every log write fails: the run
// still treats every area and ends normally.
TEST(LogAtTheFileSizeLimit, RunGoesOn) {
  ManyAreas areas(500);
  const std::string full(8192, 'x');
  WriteFile(areas.dir().Path("ARLIMAT.LOG"), full);
  RunOptions opts = RunIn(areas.dir());
  opts.args = {"-c", "ulimit -f 8 && exec \"$0\"", ARLIMAT_BINARY};
  RunResult r = RunProgram("/bin/bash", opts);
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(areas.Updated(), 500);
  EXPECT_EQ(areas.Log(), full);
}

}  // namespace
