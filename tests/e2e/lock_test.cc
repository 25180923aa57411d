// The base lock end to end: a real second process holds byte 0 of a data file
// with a classic record lock or an open-file-description lock while arlimat
// resets the area.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/lock_kinds.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::BannerThen;
using testing_support::Child;
using testing_support::ChildCpuSeconds;
using testing_support::ConfigDir;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::MaskLogStamps;
using testing_support::OverwriteHeldHeader;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ToDos;

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during a run cannot bend the bounds
// checked on the result.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The parameter is the lock kind, handed unchanged to the lock_holder helper. Each test lets that
// helper lock the data file of "held" and leaves "next" free, so that the second area shows
// whether the run went on.
class BaseLock : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Both bases start at a limit of 100 and the config asks for 500, so the limit alone tells a
    // written header from one left as it was.
    HeaderBytes().Messages(4).BaseName("HELD").MaxMsgs(100).WriteBase(
        dir_.Path("held"));
    HeaderBytes().Messages(6).MaxMsgs(100).WriteBase(dir_.Path("next"));
    dir_.Config(
        "LOGFILE arlimat.log\nEchoArea H held -$M500\nEchoArea N next "
        "-$M500\n");
  }

  ConfigDir dir_;
};

TEST_P(BaseLock, HeldThroughAllAttemptsLeavesHeaderAndGoesOnWithNextArea) {
  const std::string before = ReadFile(dir_.Path("held.sqd"));
  // The run may start only after "locked" is read; started sooner, it could reach the base before
  // the helper does.
  Child holder(HelperPath("lock_holder"), {GetParam(), dir_.Path("held.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");

  double cpu_before = ChildCpuSeconds();
  Clock::time_point start = Clock::now();
  RunResult r = dir_.Run();
  double took = SecondsSince(start);
  double cpu = ChildCpuSeconds() - cpu_before;

  ASSERT_TRUE(r.ExitedWith(0)) << r.exit_code << " signal " << r.signal << "\n"
                               << r.err;
  // Five pauses of 18 ticks; the first may lose part of a tick.
  EXPECT_GE(took, 4.5) << "five attempts a second apart";
  // The pauses sleep; a wait that spins on the clock burns all of them.
  EXPECT_LT(cpu, took / 2) << "CPU seconds used while waiting for the lock";
  std::cout << "[ figures  ] " << GetParam()
            << " lock held throughout: run took " << took << " s, " << cpu
            << " s of CPU\n";
  EXPECT_EQ(ReadFile(dir_.Path("held.sqd")), before);
  EXPECT_EQ(ReadFile(dir_.Path("next.sqd")),
            HeaderBytes().Messages(6).MaxMsgs(500).Bytes());
  EXPECT_EQ(
      r.out,
      BannerThen("   HELD\n"
                 "      Not written: the base is in use by another program\n"
                 "   NEXT\n"));
  // A "Now" line is no proof of a write: HELD gets one with 500 while its header stays at 100, and
  // the line below it tells the difference.
  EXPECT_EQ(MaskLogStamps(ReadFile(dir_.Path("arlimat.log"))),
            ToDos("\nArlimat: <stamp>\n"
                  "   HELD\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
                  "      Now: skipmsg = 0, maxmsg = 500, days = 0\n"
                  "      Not written: the base is in use by another program\n"
                  "   NEXT\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
                  "      Now: skipmsg = 0, maxmsg = 500, days = 0\n"
                  "Arlimat end\n"));

  // The helper lets go when its input closes, so this must come after the run has ended.
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "released")
      << "the holder kept its lock to the end";
  EXPECT_EQ(holder.Wait(), 0);
}

// The holder adds messages while arlimat waits, then lets go before the last
// attempt: the header is written with the holder's counters and the new limit.
TEST_P(BaseLock, ReleasedBeforeLastAttemptWritesHeaderKeepingHoldersCounters) {
  Child holder(HelperPath("lock_holder"), {GetParam(), dir_.Path("held.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");

  RunResult r;
  Clock::time_point start = Clock::now();
  // Run() returns when arlimat has ended, so it needs its own thread while this one changes the
  // header and frees the lock. Until the join, r belongs to that thread.
  std::thread run([&] { r = dir_.Run(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // The count goes from 4 to 9 and the limit stays at 100. A run that wrote back a header read
  // before the wait would bring the 4 back.
  OverwriteHeldHeader(
      holder, dir_.Path("held.sqd"),
      HeaderBytes().Messages(9).WaterMark(3).MaxMsgs(100).Bytes());
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  holder.CloseInput();
  // Checks before the join must not be fatal: an ASSERT returning here would destroy a joinable
  // thread, which ends the process.
  EXPECT_EQ(holder.ReadLine(), "released");
  run.join();
  double took = SecondsSince(start);

  ASSERT_TRUE(r.ExitedWith(0)) << r.exit_code << " signal " << r.signal << "\n"
                               << r.err;
  // The two sleeps, 700 and 800 ms, come before the release, and the clock started before the run
  // did; a shorter time means the run did not wait for the lock.
  EXPECT_GE(took, 1.5);
  std::cout << "[ figures  ] " << GetParam()
            << " lock released after 1.5 s: run took " << took << " s\n";
  EXPECT_EQ(ReadFile(dir_.Path("held.sqd")),
            HeaderBytes().Messages(9).WaterMark(3).MaxMsgs(500).Bytes());
  EXPECT_EQ(ReadFile(dir_.Path("next.sqd")),
            HeaderBytes().Messages(6).MaxMsgs(500).Bytes());
  EXPECT_EQ(holder.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BaseLock,
                         ::testing::ValuesIn(testing_support::LockKinds()));

}  // namespace
