// The read-ahead pool against the real Windows system: a worker's read that
// meets another program's lock is dropped without a wait, every worker closes
// its descriptor once it has read, so that a packer's rename over a base and
// a delete ahead of the run both succeed, and the run's thread opens each
// name itself at its turn and reads what the name stands for then.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "msgbase/header.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "tool/read_ahead.h"

namespace {

using testing_support::Child;
using testing_support::FaultyOs;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::TempDir;
using testing_support::WaitUntil;

TEST(ReadAheadWindows, BasesRenamedOverOrDeletedAheadOfTheRunAreSeenAtTheTurn) {
  TempDir dir;
  auto data = [&dir](int i) {
    return dir.Path("area" + std::to_string(i) + ".sqd");
  };
  auto stored = [](uint32_t messages) {
    return HeaderBytes().Messages(messages).MaxMsgs(100 + messages);
  };
  for (int i = 1; i <= 4; ++i)
    stored(i).WriteBase(dir.Path("area" + std::to_string(i)), false);
  stored(77).WriteBase(dir.Path("packed"), false);
  FaultyOs fake;
  // No bound on handles: the whole window.
  EXPECT_EQ(tool::ReadAheadWindow(fake.DescriptorLimit()), 256u);
  // The packer holds area 2's lock while the workers read it.
  Child packer(HelperPath("packer"), {"any", data(2), dir.Path("packed.sqd")});
  ASSERT_EQ(packer.ReadLine(), "locked");
  {
    tool::ReadAheadOs pool(fake, 256, 8);
    for (int i = 1; i <= 4; ++i) pool.Queue(static_cast<uint64_t>(i), data(i));
    // However long the workers take, each closes what it opened.
    ASSERT_TRUE(WaitUntil([&fake] { return fake.worker_closes() == 4; }));
    EXPECT_EQ(fake.worker_opens(), 4);
    EXPECT_EQ(fake.worker_waiting_reads(), 0);
    EXPECT_EQ(fake.open_descriptors(), 0u);
    // A rename over a file that any handle holds is refused.
    packer.Send("go\n");
    EXPECT_EQ(packer.ReadLine(), "replaced");
    EXPECT_EQ(packer.Wait(), 0);
    EXPECT_TRUE(std::filesystem::remove(data(4)));

    const struct {
      int area;
      std::string header;  // empty: the name stands for nothing
    } turns[] = {
        {1, stored(1).Bytes()},
        {2, stored(77).Bytes()},
        {3, stored(3).Bytes()},
        {4, ""},
    };
    for (const auto& t : turns) {
      SCOPED_TRACE(t.area);
      pool.Turn(static_cast<uint64_t>(t.area));
      platform::IoResult r =
          pool.OpenAt(-1, data(t.area), 0, platform::OpenMode::kReadOnly);
      EXPECT_EQ(fake.opens_of(data(t.area)), 1) << "the run's own open";
      if (t.header.empty()) {
        EXPECT_EQ(platform::ClassifyError(platform::FileOp::kOpen, r.err),
                  platform::ErrorKind::kAbsent);
        continue;
      }
      ASSERT_TRUE(r.ok()) << r.err;
      std::string header(msgbase::kHeaderSize, '\0');
      pool.ReadAt(static_cast<int>(r.value), 0, header.data(), header.size());
      pool.Close(static_cast<int>(r.value));
      EXPECT_EQ(header, t.header.substr(0, msgbase::kHeaderSize));
    }
  }
  EXPECT_EQ(fake.open_descriptors(), 0u);
}

}  // namespace
