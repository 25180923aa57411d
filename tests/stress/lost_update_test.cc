// No update of the mail processor is lost while arlimat resets the same base
// again and again: a simulated mail processor adds 300 messages under the
// byte-0 lock while 30 runs set alternating limits. The base is configured
// twice and once more through a hard link, so that the workers that read
// ahead hold descriptors of the very file whose lock the run holds: a close
// of one of them at the wrong time drops a classic lock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "msgbase/header.h"
#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/lock_kinds.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Child;
using testing_support::ConfigDir;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::ReadFile;
using testing_support::RunResult;

using Clock = std::chrono::steady_clock;

constexpr int kIncrements = 300;
constexpr int kRuns = 30;
// The writer holds the lock about 40 % of the time, so that many runs meet
// it held and wait through a pause while the writer goes on adding messages:
// exactly the window in which a stale header would undo its work.
constexpr const char* kHoldUs = "8000";
constexpr const char* kGapUs = "12000";
// Spreads the runs over the writer's life.
constexpr auto kRunSpacing = std::chrono::milliseconds(200);

constexpr uint32_t kStartMessages = 1000;
constexpr uint32_t kStartNextId = 4000;

struct Limits {
  const char* flags;
  uint32_t max;
  uint32_t skip;
  uint16_t days;
};
constexpr Limits kSets[2] = {{"-$M500 -$S10 -$D30", 500, 10, 30},
                             {"-$M800 -$S0 -$D60", 800, 0, 60}};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

class LostUpdate : public ::testing::TestWithParam<const char*> {};

TEST_P(LostUpdate, EveryIncrementSurvivesRepeatedResets) {
  ConfigDir dir;
  HeaderBytes()
      .Messages(kStartMessages)
      .NextId(kStartNextId)
      .MaxMsgs(1)
      .WriteBase(dir.Path("area"));
  for (const char* ext : {".sqd", ".sqi"}) {
    std::error_code err;
    std::filesystem::create_hard_link(dir.Path(std::string("area") + ext),
                                      dir.Path(std::string("pair") + ext), err);
    ASSERT_FALSE(err) << err.message();
  }

  Clock::time_point start = Clock::now();
  Child writer(HelperPath("mailproc_sim"),
               {GetParam(), dir.Path("area.sqd"), std::to_string(kIncrements),
                kHoldUs, kGapUs});
  int waited = 0;
  int gave_up = 0;
  double longest = 0;
  double writer_done = 0;
  for (int i = 0; i < kRuns; ++i) {
    if (i == kRuns - 1) {
      // A run that meets the lock held through all five attempts rightly
      // gives up, so the run whose limits must stand goes after the writer.
      EXPECT_EQ(writer.ReadLine(60000), "done " + std::to_string(kIncrements));
      EXPECT_EQ(writer.Wait(), 0);
      writer_done = Seconds(Clock::now() - start);
    }
    std::this_thread::sleep_until(start + i * kRunSpacing);
    const std::string flags = kSets[i % 2].flags;
    dir.Config("LOGFILE arlimat.log\nEchoArea A area " + flags +
               "\nEchoArea B AREA " + flags + "\nEchoArea C pair " + flags +
               "\n");
    Clock::time_point run_start = Clock::now();
    RunResult r = dir.Run();
    double took = Seconds(Clock::now() - run_start);
    ASSERT_TRUE(r.ExitedWith(0)) << "run " << i << ": exit " << r.exit_code
                                 << " signal " << r.signal << "\n"
                                 << r.out << r.err;
    // A run that met the lock held paused about a second before its next
    // attempt; one that paused five times gave up.
    if (took > 0.9) ++waited;
    if (took > 4.5) ++gave_up;
    if (took > longest) longest = took;
  }
  double total = Seconds(Clock::now() - start);

  std::string sqd = ReadFile(dir.Path("area.sqd"));
  ASSERT_EQ(sqd.size(), msgbase::kHeaderSize);
  const auto* buf = reinterpret_cast<const uint8_t*>(sqd.data());
  EXPECT_EQ(msgbase::CheckHeader(buf), 1);
  msgbase::BaseHeader h = msgbase::DecodeHeader(buf);
  EXPECT_EQ(h.dwMsgCount, kStartMessages + kIncrements) << "increments lost";
  EXPECT_EQ(h.dwHighMsg, kStartMessages + kIncrements) << "increments lost";
  EXPECT_EQ(h.dwNextId, kStartNextId + kIncrements) << "increments lost";
  const Limits& last = kSets[(kRuns - 1) % 2];
  // The rest of the header: the last run's limits, nothing else changed.
  EXPECT_EQ(sqd, HeaderBytes()
                     .Messages(kStartMessages + kIncrements)
                     .NextId(kStartNextId + kIncrements)
                     .MaxMsgs(last.max)
                     .SkipMsgs(last.skip)
                     .Days(last.days)
                     .Bytes());
  std::cout << "[ figures  ] " << GetParam() << ": writer done after "
            << writer_done << " s, all " << kRuns << " runs after " << total
            << " s; " << waited << " runs met the lock held, " << gave_up
            << " of them gave up (longest run " << longest << " s)\n";
}

INSTANTIATE_TEST_SUITE_P(Kinds, LostUpdate,
                         ::testing::ValuesIn(testing_support::LockKinds()),
                         [](const auto& info) {
                           return std::string(info.param);
                         });

}  // namespace
