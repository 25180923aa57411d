/*
 * Opens a stored base through the layer, changes its limits with SetAreaLimits and compares the
 * memory records, the counted system calls and the final file bytes with what is expected. Stored
 * gives the header on disk and Rewritten the header a successful update must leave, so a changed
 * file is checked as one whole string. The fake system in the fixture counts calls and injects
 * faults; a fault for the update is set after the open, because the open reads the header too.
 * Memory is looked at before AreaClose, which frees the records.
 */
#include "msgbase/limits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "msgbase/api.h"
#include "msgbase/header.h"
#include "msgbase/layer.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/layer_fixture.h"
#include "support/temp_dir.h"

namespace msgbase {
namespace {

using testing_support::Call;
using testing_support::HeaderBytes;
using testing_support::LayerTest;
using testing_support::ReadFile;

// As a limit, -1 in 32 bits acts like LIMIT_KEEP, while -2 is an ordinary value: 4294967294 as
// max, and 65534 once cut to the 16 bits of the skip.
constexpr uint32_t kMinus1 = static_cast<uint32_t>(-1);
constexpr uint32_t kMinus2 = static_cast<uint32_t>(-2);
// Stands in for the frames after the header: 256 + 200 bytes give the end of file 456 that Stored
// declares. An update must leave these bytes as they are.
const std::string kFrames(200, 'M');

// The reserved fields and the base name are filled on purpose, so that their clearing by a header
// write can be seen in the file.
HeaderBytes Stored(uint32_t skip = 10) {
  return HeaderBytes()
      .Messages(3)
      .SkipMsgs(skip)
      .MaxMsgs(500)
      .Days(30)
      .WaterMark(2)
      .BaseName("MAIL\\AREA")
      .Reserved1(0x1234)
      .Reserved2Fill(0x77)
      .FirstFrame(256)
      .LastFrame(400)
      .EndOfFile(456);
}

// What the layer writes back for `h` with the given limits.
std::string Rewritten(BaseHeader h, uint32_t max, uint16_t skip,
                      uint16_t days) {
  // The skip arrives in 16 bits and is stored in a 32-bit field, so its high half becomes 0. The
  // name and reserved fields are cleared because the memory records do not carry them. The highest
  // message number is kept from `h`, which matches the layer only when it equals the count, since
  // the layer writes the count in both places.
  h.dwMsgLimit = max;
  h.dwSkipCount = skip;
  h.wAgeLimit = days;
  h.wReserved1 = 0;
  h.achBaseName.fill(0);
  h.abReserved2.fill(0);
  std::string out(kHeaderSize, '\0');
  EncodeHeader(h, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

BaseHeader OnDisk(const std::string& sqd) {
  const std::string bytes = ReadFile(sqd);
  EXPECT_GE(bytes.size(), kHeaderSize);
  return DecodeHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
}

// The limits, counters and frame offsets that a header read puts in memory.
void ExpectSameMemory(const SQDATA& sq, const AreaHandle& was,
                      const AreaHandle& now) {
  // A copied AreaHandle still points at the same SQDATA, so `was.apidata` would show the new
  // values. The old SQDATA therefore comes in as a copy of its own.
  const SQDATA& n = *now.apidata;
  EXPECT_EQ(n.wHeaderLength, sq.wHeaderLength);
  EXPECT_EQ(n.wFrameHeaderLength, sq.wFrameHeaderLength);
  EXPECT_EQ(n.dwLimitMsgs, sq.dwLimitMsgs);
  EXPECT_EQ(n.wLimitDays, sq.wLimitDays);
  EXPECT_EQ(n.wLimitSkip, sq.wLimitSkip);
  EXPECT_EQ(n.dwUidCounter, sq.dwUidCounter);
  EXPECT_EQ(n.foFirst, sq.foFirst);
  EXPECT_EQ(n.foLast, sq.foLast);
  EXPECT_EQ(n.foFreeFirst, sq.foFreeFirst);
  EXPECT_EQ(n.foFreeLast, sq.foFreeLast);
  EXPECT_EQ(n.foDataEnd, sq.foDataEnd);
  EXPECT_EQ(now.dwMsgCount, was.dwMsgCount);
  EXPECT_EQ(now.dwHighMsg, was.dwHighMsg);
  EXPECT_EQ(now.dwWaterMark, was.dwWaterMark);
}

class LimitsTest : public LayerTest {
 protected:
  AreaHandle* OpenStored(const HeaderBytes& h = Stored()) {
    return LayerTest::OpenStored(h, kFrames);
  }
  void ExpectFree(const AreaHandle* ha) {
    EXPECT_EQ(ha->apidata->cBaseLockHolds, 0);
    EXPECT_EQ(ha->apidata->fHaveExclusive, 0);
    EXPECT_EQ(fake_.locked_descriptors(), 0u);
    // However many lock calls were needed, a single unlock must follow; with no lock call there
    // must be no unlock. The counts must therefore cover one update and no more.
    EXPECT_EQ(fake_.count(Call::kLock) > 0 ? 1 : 0, fake_.count(Call::kUnlock));
  }
};

TEST_F(LimitsTest, WritesOnlyWhatDiffersAndStoresItAsTheFormatHoldsIt) {
  struct Case {
    const char* name;
    uint32_t stored_skip;
    uint32_t max, skip, days;
    bool writes;
    uint32_t want_max;
    uint16_t want_skip, want_days;
  };
  // A limit is compared in its full 32 bits and cut to 16 only when stored. So 65536 differs from
  // a stored 0 and causes a write, although it is stored as 0 again, and 65536 + 30 differs from
  // 30 days. In the other direction, a stored skip of 70000 is 70000 - 65536 = 4464 in memory, so
  // asking for 4464 changes nothing.
  const Case cases[] = {
      {"all kept", 10, LIMIT_KEEP, LIMIT_KEEP, LIMIT_KEEP, false, 500, 10, 30},
      {"all equal", 10, 500, 10, 30, false, 500, 10, 30},
      {"equal to a narrowed skip", 70000, 500, 4464, 30, false, 500, 4464, 30},
      {"max 0 is no limit", 10, 0, 10, 30, true, 0, 10, 30},
      {"skip 65536 differs and stores 0", 10, 500, 65536, 30, true, 500, 0, 30},
      {"skip 65536 differs from a stored 0", 0, 500, 65536, 30, true, 500, 0,
       30},
      {"days 70000 stores 4464", 10, 500, 10, 70000, true, 500, 10, 4464},
      {"days with a high half differ", 10, 500, 10, 65536 + 30, true, 500, 10,
       30},
      {"-1 keeps the skip", 10, 100, kMinus1, 30, true, 100, 10, 30},
      {"-1 keeps max and days", 10, kMinus1, 20, kMinus1, true, 500, 20, 30},
      {"-2 as skip", 10, 500, kMinus2, 30, true, 500, 65534, 30},
      {"-2 as max", 10, kMinus2, 10, 30, true, 4294967294u, 10, 30},
      {"all three change", 10, 1, 2, 3, true, 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaHandle* ha = OpenStored(Stored(c.stored_skip));
    ASSERT_NE(ha, nullptr);
    SetAreaLimits(ha, c.max, c.skip, c.days);
    EXPECT_EQ(apiError, E_NONE);
    // An update that writes takes the lock once, reads the header again under it and writes it
    // once. One without a difference makes none of these calls.
    const int n = c.writes ? 1 : 0;
    EXPECT_EQ(fake_.count(Call::kLock), n);
    EXPECT_EQ(fake_.count(Call::kReadAt), n);
    EXPECT_EQ(fake_.count(Call::kWriteAt), n);
    ExpectFree(ha);
    EXPECT_EQ(ha->apidata->dwLimitMsgs, c.want_max);
    EXPECT_EQ(ha->apidata->wLimitSkip, c.want_skip);
    EXPECT_EQ(ha->apidata->wLimitDays, c.want_days);
    EXPECT_EQ(AreaClose(ha), 0);
    const std::string after = ReadFile(Sqd());
    if (c.writes) {
      EXPECT_EQ(after, Rewritten(Stored(c.stored_skip).header(), c.want_max,
                                 c.want_skip, c.want_days) +
                           kFrames);
    } else {
      // Without a write the header keeps even what memory cannot hold, such as the stored skip of
      // 70000.
      EXPECT_EQ(after, before_);
    }
  }
}

TEST_F(LimitsTest, UntouchedHeaderBytesStayIdentical) {
  AreaHandle* ha = OpenStored();
  ASSERT_NE(ha, nullptr);
  SetAreaLimits(ha, 1000, 5, 60);
  EXPECT_EQ(AreaClose(ha), 0);
  const std::string after = ReadFile(Sqd());
  ASSERT_EQ(after.size(), before_.size());
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    // These ranges hold data in the stored header but have no place in the memory records, so a
    // header write leaves zeros there.
    const bool zeroed =
        (i >= kOffReserved1 && i < kOffReserved1 + 2) ||
        (i >= kOffBaseName && i < kOffBaseName + kBaseNameSize) ||
        (i >= kOffReserved2 && i < kHeaderSize);
    const bool limit = (i >= kOffSkipCount && i < kOffSkipCount + 4) ||
                       (i >= kOffMsgLimit && i < kOffMsgLimit + 4) ||
                       (i >= kOffAgeLimit && i < kOffAgeLimit + 2);
    if (zeroed) {
      EXPECT_EQ(after[i], '\0');
    } else if (!limit) {
      EXPECT_EQ(after[i], before_[i]);
    }
  }
  const BaseHeader h = OnDisk(Sqd());
  EXPECT_EQ(h.dwMsgLimit, 1000u);
  EXPECT_EQ(h.dwSkipCount, 5u);
  EXPECT_EQ(h.wAgeLimit, 60);
}

TEST_F(LimitsTest, WithoutFileSharingWritesWithoutAnyLockCall) {
  // Restarts the layer with file sharing off before the open. ExpectFree still holds below, as no
  // lock and no unlock are both counted as 0.
  StartLayer(false);
  AreaHandle* ha = OpenStored();
  ASSERT_NE(ha, nullptr);
  SetAreaLimits(ha, 7, 8, 9);
  EXPECT_EQ(apiError, E_NONE);
  EXPECT_EQ(fake_.count(Call::kLock), 0);
  EXPECT_EQ(fake_.count(Call::kUnlock), 0);
  EXPECT_EQ(fake_.count(Call::kWriteAt), 1);
  ExpectFree(ha);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(OnDisk(Sqd()).dwMsgLimit, 7u);
}

TEST_F(LimitsTest, InvalidHandleChangesNothing) {
  SetAreaLimits(nullptr, 1, 2, 3);
  EXPECT_EQ(apiError, E_BADHANDLE);
  AreaHandle* ha = OpenStored();
  ASSERT_NE(ha, nullptr);
  ha->dwAreaId = 0;
  SetAreaLimits(ha, 1, 2, 3);
  EXPECT_EQ(apiError, E_BADHANDLE);
  EXPECT_EQ(fake_.count(Call::kLock) + fake_.count(Call::kWriteAt), 0);
  // The id must be valid again before the close, since AreaClose refuses a bad handle and would
  // leave the area open.
  ha->dwAreaId = kAreaId;
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(ReadFile(Sqd()), before_);
}

TEST_F(LimitsTest, FailingWriteDropsTheLockAndEndsTheHold) {
  AreaHandle* ha = OpenStored();
  ASSERT_NE(ha, nullptr);
  // The update changes memory before it writes, so the new limits stay in memory while the file
  // keeps the old ones. The hold must end even so: a hold still open would make AreaClose write
  // the header again.
  fake_.FailNth(Call::kWriteAt, 1, ENOSPC);
  SetAreaLimits(ha, 1, 2, 3);
  EXPECT_EQ(apiError, E_WRITE);
  ExpectFree(ha);
  EXPECT_EQ(fake_.count(Call::kUnlock), 1);
  EXPECT_EQ(ha->apidata->dwLimitMsgs, 1u);  // memory holds the new values
  EXPECT_EQ(ha->apidata->wLimitSkip, 2);
  EXPECT_EQ(ha->apidata->wLimitDays, 3);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(fake_.count(Call::kWriteAt), 1) << "the close wrote again";
  EXPECT_EQ(ReadFile(Sqd()), before_);
}

TEST_F(LimitsTest, FailingReadUnderTheLockLeavesHeaderAndMemory) {
  struct Case {
    const char* name;
    int err;  // 0: a short read
    uint16_t expected;
  };
  // A read error that can come from sharing, such as EACCES or EIO, gives E_SHARE; EINVAL or too
  // few bytes mean the base itself is bad.
  const Case cases[] = {
      {"access denied", EACCES, E_SHARE},
      {"device error", EIO, E_SHARE},
      {"invalid", EINVAL, E_BADBASE},
      {"short read", 0, E_BADBASE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaHandle* ha = OpenStored();
    ASSERT_NE(ha, nullptr);
    // Both records are copied by value before the update, because a failed read must not leave a
    // half-loaded header in them.
    const SQDATA sq_before = *ha->apidata;
    const AreaHandle ha_before = *ha;
    if (c.err != 0)
      fake_.FailNth(Call::kReadAt, 1, c.err);
    else
      fake_.ShortReadNth(1, 10);
    SetAreaLimits(ha, 1, 2, 3);
    EXPECT_EQ(apiError, c.expected);
    ExpectFree(ha);
    EXPECT_EQ(fake_.count(Call::kLock), 1);
    EXPECT_EQ(fake_.count(Call::kWriteAt), 0);
    ExpectSameMemory(sq_before, ha_before, *ha);
    EXPECT_EQ(AreaClose(ha), 0);
    EXPECT_EQ(ReadFile(Sqd()), before_);
  }
}

// Another writer adds two messages after the open, through a handle of its
// own; the update must carry its counters and frame offsets, not the ones
// seen at the open.
TEST_F(LimitsTest, CountersWrittenByAnotherWriterSinceTheOpenSurvive) {
  AreaHandle* ha = OpenStored();
  ASSERT_NE(ha, nullptr);
  const HeaderBytes grown =
      Stored().Messages(5).WaterMark(4).LastFrame(600).EndOfFile(700);
  const std::string grown_bytes = grown.Bytes();
  {
    // Opening for both input and output keeps the existing content, so the frames behind the 256
    // header bytes stay; output alone would empty the file.
    std::fstream other(Sqd(), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(other.is_open());
    other.write(grown_bytes.data(),
                static_cast<std::streamsize>(grown_bytes.size()));
    ASSERT_TRUE(other.flush());
  }

  SetAreaLimits(ha, 1000, 1, 2);
  EXPECT_EQ(apiError, E_NONE);
  // The count was 3 at the open; 5 shows that the header read under the lock reached memory before
  // the limits were written.
  EXPECT_EQ(ha->dwMsgCount, 5u);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(ReadFile(Sqd()), Rewritten(grown.header(), 1000, 1, 2) + kFrames);
}

// Fails call 1, 2, ... of one kind over a whole open, update and close, until
// the run no longer reaches the failing call.
TEST_F(LimitsTest, FaultSweepLeavesTheFileUnchangedOrFullyUpdated) {
  const std::string updated = Rewritten(Stored().header(), 42, 4, 14) + kFrames;
  struct Kind {
    const char* name;
    Call call;
    int err;
    bool from_then_on;
  };
  const Kind kinds[] = {
      {"read", Call::kReadAt, EIO, false},
      {"read from then on", Call::kReadAt, EINVAL, true},
      {"write", Call::kWriteAt, ENOSPC, false},
      {"write from then on", Call::kWriteAt, EIO, true},
      {"lock", Call::kLock, EAGAIN, false},
      {"lock from then on", Call::kLock, EACCES, true},
      {"unlock", Call::kUnlock, EINVAL, false},
      {"close", Call::kClose, EIO, false},
      {"close from then on", Call::kClose, EBADF, true},
  };
  // For the single write fault, n = 1 hits the header write and n = 2 is not reached, which ends
  // that kind. A fault may also stop the open itself, and then there is no area to update or
  // close.
  for (const Kind& k : kinds) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(k.name) + " #" + std::to_string(n));
      // The base is written anew for each run, because an earlier run may have updated it and the
      // next update would then find no difference to write.
      Stored().WriteBase(Base(), true, kFrames);
      const std::string before = ReadFile(Sqd());
      fake_.ResetCounts();
      fake_.FailNth(k.call, n, k.err, k.from_then_on);
      AreaHandle* ha =
          AreaOpen(Base().c_str(), AREA_MODE_EXISTING, AREA_TYPE_SQUISH);
      if (ha != nullptr) {
        SetAreaLimits(ha, 42, 4, 14);
        EXPECT_EQ(AreaClose(ha), 0);
      }
      // Taken after the close, so that the calls made while closing are counted as well.
      const bool reached = fake_.count(k.call) >= n;
      EXPECT_EQ(OpenAreaList(), nullptr);
      EXPECT_EQ(fake_.open_descriptors(), 0u);
      EXPECT_EQ(fake_.locked_descriptors(), 0u);
      EXPECT_EQ(testing_support::Stats().live, 0);
      const std::string after = ReadFile(Sqd());
      // Either outcome is allowed under a fault, but a mix of old and new bytes is not.
      EXPECT_TRUE(after == before || after == updated);
      if (!reached) {
        EXPECT_EQ(after, updated) << "a run without the fault must update";
        break;
      }
      ASSERT_LT(n, 50) << "the sweep does not end";
    }
  }
}

}  // namespace
}  // namespace msgbase
