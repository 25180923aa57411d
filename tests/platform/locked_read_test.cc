/*
 * Drives RetryLockedRead with reads that fail a chosen number of times, then checks the reads
 * made, the sleeps recorded by the fake and the final error. The cases pin the schedule: at most
 * five attempts, with a sleep of 1000 between them, and only for the lock error.
 */
#include "platform/locked_read.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "support/faulty_os.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Call;
using testing_support::FaultyOs;

class LockedReadTest : public ::testing::Test {
 protected:
  // The open is here and not in a constructor because ASSERT_TRUE needs a function returning void.
  void SetUp() override {
    testing_support::WriteFile(dir_.Path("base.sqd"), std::string(256, 'h'));
    IoResult r = fake_.Open(dir_.Path("base.sqd"), OpenMode::kReadOnly);
    ASSERT_TRUE(r.ok());
    fd_ = static_cast<int>(r.value);
  }
  void TearDown() override { fake_.Close(fd_); }

  // Reads the header through the fake; the first `locked` attempts meet a
  // lock violation (EAGAIN), or `err` in its place.
  IoResult Read(int locked, int err = EAGAIN) {
    // EAGAIN stays the error to retry on whatever `err` is, so another `err` must end the loop at
    // once.
    return RetryLockedRead(fake_, EAGAIN, [&] {
      // Arms one fault for the read that follows. With `locked` 1, attempt 0 fails and attempt 1
      // reads the file. The count runs on across calls, so a test that calls Read again resets
      // attempts_ first.
      if (attempts_++ < locked) fake_.FailNth(Call::kReadAt, 1, err);
      return fake_.ReadAt(fd_, 0, buf_, sizeof buf_);
    });
  }

  testing_support::TempDir dir_;
  FaultyOs fake_;
  int fd_ = -1;
  int attempts_ = 0;
  char buf_[256] = {};
};

TEST_F(LockedReadTest, LockViolationIsRetriedOnTheLockSchedule) {
  struct Case {
    const char* name;
    int locked;  // attempts that meet the lock
    int err;
    int reads;
    size_t sleeps;
    int result_err;
  };
  const Case cases[] = {
      {"free at once", 0, EAGAIN, 1, 0, 0},
      {"free on attempt 2", 1, EAGAIN, 2, 1, 0},
      {"free on the last attempt", 4, EAGAIN, 5, 4, 0},
      {"held through all five", 100, EAGAIN, 5, 4, EAGAIN},
      {"another error is not retried", 100, EACCES, 1, 0, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attempts_ = 0;
    fake_.ResetCounts();
    // Marks where this row's sleeps begin, so those of earlier rows are left out below.
    size_t slept_before = fake_.sleeps().size();
    IoResult r = Read(c.locked, c.err);
    EXPECT_EQ(fake_.count(Call::kReadAt), c.reads);
    std::vector<int64_t> slept(
        fake_.sleeps().begin() + static_cast<std::ptrdiff_t>(slept_before),
        fake_.sleeps().end());
    EXPECT_EQ(slept, std::vector<int64_t>(c.sleeps, 1000));
    EXPECT_EQ(r.err, c.result_err);
    if (c.result_err == 0) {
      EXPECT_EQ(r.value, 256);
      EXPECT_EQ(std::string(buf_, 256), std::string(256, 'h'));
    }
  }
}

TEST_F(LockedReadTest, StopRequestEndsTheWaitAtOnce) {
  // The stop arrives during the first sleep, after one failed read; no second read follows, and
  // the caller gets that read's EAGAIN.
  fake_.StopAtSleep(1, SIGTERM);
  IoResult r = Read(100);
  EXPECT_EQ(fake_.StopRequest(), SIGTERM);
  EXPECT_EQ(r.err, EAGAIN);
  EXPECT_EQ(fake_.count(Call::kReadAt), 1);
  EXPECT_EQ(fake_.sleeps().size(), 1u);
}

}  // namespace
}  // namespace platform
