/*
 * Opens and closes Squish bases on real files in a temporary directory and checks the records in
 * memory, the error code and cause, and what is left behind. An open reads and checks the header,
 * builds five heap blocks and puts the area at the head of a global list; a close undoes this, and
 * ApiShutdown does it for the areas still listed. The fixture's allocation statistics and fake
 * system count blocks and descriptors and make a chosen call fail. Since these counts, the list
 * and apiError are shared, tests reset them where a case depends on its own numbers.
 */
#include "msgbase/squish_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/api.h"
#include "msgbase/base_lock.h"
#include "msgbase/header.h"
#include "msgbase/layer.h"
#include "msgbase/limits.h"
#include "platform/os.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/layer_fixture.h"
#include "support/temp_dir.h"

namespace msgbase {
namespace {

using testing_support::Call;
using testing_support::DistinctBytes;
using testing_support::HeaderBytes;
using testing_support::LayerTest;
using testing_support::ListNames;
using testing_support::ReadFile;
using testing_support::Stats;
using testing_support::WriteFile;

// A base whose every carried field holds a value of its own.
HeaderBytes Busy() {
  // The values still pass the header check: the length is the largest accepted, 7 messages are
  // within next id 40 + 1, and the frame offsets lie below the end of file 1200. The skip of 70000
  // does not fit 16 bits, which makes its narrowing visible.
  return HeaderBytes()
      .HeaderLen(1023)
      .Messages(7)
      .NextId(40)
      .SkipMsgs(70000)
      .WaterMark(33)
      .BaseName("C:\\MAIL\\BUSY")
      .FirstFrame(256)
      .LastFrame(900)
      .FreeFrame(512)
      .LastFreeFrame(700)
      .EndOfFile(1200)
      .MaxMsgs(500)
      .Days(30)
      .FrameHeaderLen(28)
      .Reserved1(0xBEEF)
      .Reserved2Fill(0x5A);
}

class SquishAreaTest : public LayerTest {
 protected:
  AreaHandle* Open(const std::string& base, uint16_t type = AREA_TYPE_SQUISH) {
    return AreaOpen(base.c_str(), AREA_MODE_EXISTING, type);
  }
  // Checks what a failed open must leave: nothing at all.
  void ExpectNothingLeft() {
    // The three checks cover separate leaks: an area still listed, a block not freed and a file
    // not closed.
    EXPECT_EQ(OpenAreaList(), nullptr);
    EXPECT_EQ(Stats().live, 0);
    EXPECT_EQ(fake_.open_descriptors(), 0u);
  }
};

// The handle, its SQDATA, its AreaOps, its IndexHandle, and (once the data
// file is open) the block that keeps the data file's path.
TEST_F(SquishAreaTest, AllocationFailureAtEachBlockLeavesNothing) {
  HeaderBytes().WriteBase(Base());
  // Allocation k is made to fail, so the k - 1 blocks before it must be given back. At k = 5 both
  // files are already open and must be closed too.
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    Stats() = {};
    Stats().fail_at = k;
    apiError = E_NONE;
    apiErrorCause = {};
    EXPECT_EQ(Open(Base()), nullptr);
    EXPECT_EQ(apiError, E_NOMEM);
    EXPECT_EQ(apiErrorCause.reason, "out of memory");
    // The first four blocks belong to the area as a whole and the error names the base path; the
    // fifth belongs to the data file and names that.
    EXPECT_EQ(apiErrorCause.file, k < 5 ? Base() : Base() + ".sqd");
    // The failing attempt is counted too, so this shows that the open stopped right there and
    // allocated nothing more.
    EXPECT_EQ(Stats().allocs, k);
    ExpectNothingLeft();
  }
  Stats() = {};
  // A sixth allocation would fail, so an open that succeeds proves that five are enough and the
  // loop above covered each of them.
  Stats().fail_at = 6;
  AreaHandle* ha = Open(Base());
  ASSERT_NE(ha, nullptr);
  EXPECT_EQ(Stats().allocs, 5);
  EXPECT_EQ(Stats().live, 5);
  EXPECT_STREQ(ha->apidata->pszDataPath, (Base() + ".sqd").c_str());
  EXPECT_EQ(AreaClose(ha), 0);
}

TEST_F(SquishAreaTest, FailedOpensCloseEverythingAndSetTheirCode) {
  struct Case {
    const char* name;
    bool data_file;
    bool index_file;
    std::string content;
    int read_err;  // -1: no fault; 0: a short read
    uint16_t expected;
  };
  const std::string good = HeaderBytes().Bytes();
  const Case cases[] = {
      {"no data file", false, true, "", -1, E_NOTFOUND},
      {"no index file", true, false, good, -1, E_NOTFOUND},
      {"neither file", false, false, "", -1, E_NOTFOUND},
      {"refused header", true, true, HeaderBytes().HeaderLen(255).Bytes(), -1,
       E_BADBASE},
      {"data file shorter than a header", true, true, good.substr(0, 100), -1,
       E_BADBASE},
      {"empty data file", true, true, "", -1, E_BADBASE},
      {"header read denied", true, true, good, EACCES, E_SHARE},
      {"header read invalid", true, true, good, EINVAL, E_BADBASE},
      {"header read short", true, true, good, 0, E_BADBASE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position in the table gives each case its own base, x0, x1 and so on, so a file written
    // for one case cannot make up for a missing one in another.
    const std::string base =
        Base(std::string("x") + std::to_string(&c - cases));
    if (c.data_file) WriteFile(base + ".sqd", c.content);
    if (c.index_file) WriteFile(base + ".sqi", "");
    // Listed after the setup, so that a file the open creates or removes shows as a difference.
    const std::vector<std::string> names = ListNames(dir_.path());
    if (c.read_err > 0) fake_.FailNth(Call::kReadAt, 1, c.read_err);
    if (c.read_err == 0) fake_.ShortReadNth(1, 100);
    apiError = E_NONE;
    EXPECT_EQ(Open(base), nullptr);
    EXPECT_EQ(apiError, c.expected);
    ExpectNothingLeft();
    EXPECT_EQ(ListNames(dir_.path()), names) << "a file was created";
    if (c.data_file) {
      EXPECT_EQ(ReadFile(base + ".sqd"), c.content);
    }
    // Call numbers start again at 1, so that the next case's first read is its own header read.
    fake_.ResetCounts();
  }
}

TEST_F(SquishAreaTest, NullNameFailsBeforeAnyAllocation) {
  apiError = E_NONE;
  EXPECT_EQ(AreaOpen(nullptr, AREA_MODE_EXISTING, AREA_TYPE_SQUISH), nullptr);
  EXPECT_EQ(apiError, E_BADARG);
  EXPECT_EQ(Stats().allocs, 0);
}

TEST_F(SquishAreaTest, OtherTypesAndModesAreRefused) {
  HeaderBytes().WriteBase(Base());
  struct Case {
    const char* name;
    uint16_t mode;
    uint16_t type;
  };
  // A type needs the Squish bit, and the echo bit alone does not select a base. The last two cases
  // have a valid type, so the mode alone must cause the refusal.
  const Case cases[] = {
      {"*.MSG type", AREA_MODE_EXISTING, 0x01},
      {"no type bits", AREA_MODE_EXISTING, 0},
      {"echo bit alone", AREA_MODE_EXISTING, AREA_TYPE_ECHO},
      {"create mode", 1, AREA_TYPE_SQUISH},
      {"another mode", 0x100, AREA_TYPE_SQUISH | AREA_TYPE_ECHO},
  };
  const std::string before = ReadFile(Base() + ".sqd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apiError = E_NONE;
    EXPECT_EQ(AreaOpen(Base().c_str(), c.mode, c.type), nullptr);
    EXPECT_EQ(apiError, E_BADARG);
    ExpectNothingLeft();
  }
  EXPECT_EQ(ReadFile(Base() + ".sqd"), before);
  EXPECT_EQ(ListNames(dir_.path()),
            (std::vector<std::string>{"area.sqd", "area.sqi"}));
}

TEST_F(SquishAreaTest, GoodOpenSetsUpTheRecords) {
  Busy().WriteBase(Base());
  // A stale error is put in place, so that the check below shows that a successful open clears it.
  apiError = E_WRITE;
  // The base path in capitals finds the lower-case files, as DOS would.
  AreaHandle* ha = Open(dir_.path() + "/AREA");
  ASSERT_NE(ha, nullptr);
  EXPECT_EQ(apiError, E_NONE);
  EXPECT_EQ(ha->dwAreaId, 0x0201414Du);
  EXPECT_EQ(ha->cbHandle, sizeof(AreaHandle));
  EXPECT_EQ(ha->wType, AREA_TYPE_SQUISH);
  EXPECT_EQ(ha->fEcho, 0);
  EXPECT_EQ(ha->dwMsgCount, 7u);
  EXPECT_EQ(ha->dwHighMsg, 7u);
  EXPECT_EQ(ha->dwWaterMark, 33u);
  EXPECT_EQ(ha->dwCurrentMsg, 0u);
  EXPECT_EQ(ha->cbMsgHeader, 238);
  const SQDATA* sq = ha->apidata;
  EXPECT_EQ(sq->wHeaderLength, 1023);
  EXPECT_EQ(sq->wFrameHeaderLength, 28);
  EXPECT_EQ(sq->dwLimitMsgs, 500u);
  EXPECT_EQ(sq->wLimitDays, 30);
  EXPECT_EQ(sq->wLimitSkip, 4464);  // 70000 in 16 bits
  EXPECT_EQ(sq->dwUidCounter, 40u);
  EXPECT_EQ(sq->foFirst, 256);
  EXPECT_EQ(sq->foLast, 900);
  EXPECT_EQ(sq->foFreeFirst, 512);
  EXPECT_EQ(sq->foFreeLast, 700);
  EXPECT_EQ(sq->foDataEnd, 1200);
  // After an open no message is current: the cursor and its predecessor are 0 and the next
  // position is the first frame, so moving forward would start at the oldest end of the chain.
  EXPECT_EQ(sq->foCursorNext, sq->foFirst);
  EXPECT_EQ(sq->foCursorPrev, 0);
  EXPECT_EQ(sq->foCursor, 0);
  EXPECT_EQ(sq->fHaveExclusive, 0);
  EXPECT_EQ(sq->cBaseLockHolds, 0);
  EXPECT_EQ(sq->cAreaLockHolds, 0);
  EXPECT_GE(sq->hDataFile, 0);
  EXPECT_GE(sq->hIndexFile, 0);
  // The two descriptors must differ, as each file is opened and closed on its own.
  EXPECT_NE(sq->hDataFile, sq->hIndexFile);
  EXPECT_EQ(sq->pOpenMsgs, nullptr);
  EXPECT_EQ(sq->pNextArea, nullptr);
  const IndexHandle* ix = sq->pIndex;
  ASSERT_NE(ix, nullptr);
  EXPECT_EQ(ix->id, 0x9fee);
  EXPECT_EQ(ix->pArea, ha);
  EXPECT_EQ(ix->dwFirstChanged, 0xFFFFFFFFu);
  EXPECT_EQ(ix->dwLastChanged, 0xFFFFFFFFu);
  EXPECT_EQ(ix->cLoads, 0);
  EXPECT_EQ(ix->cSegments, 0);
  EXPECT_EQ(OpenAreaList(), ha);
  EXPECT_EQ(fake_.open_descriptors(), 2u);
  EXPECT_EQ(fake_.count(Call::kLock), 0) << "the open takes no lock";
  EXPECT_EQ(fake_.count(Call::kWriteAt), 0);
  EXPECT_EQ(AreaClose(ha), 0);
}

TEST_F(SquishAreaTest, EchoBitIsRecordedApart) {
  HeaderBytes().WriteBase(Base());
  AreaHandle* ha = Open(Base(), AREA_TYPE_SQUISH | AREA_TYPE_ECHO);
  ASSERT_NE(ha, nullptr);
  // The type keeps the Squish bit and loses the echo bit, which goes into fEcho. Code that
  // compares wType with AREA_TYPE_SQUISH then works for echo areas too.
  EXPECT_EQ(ha->wType, 0x02);
  EXPECT_EQ(ha->fEcho, 1);
  EXPECT_EQ(AreaClose(ha), 0);
}

TEST_F(SquishAreaTest, OpsTableIsAPrivateCopyWithCloseInSlotOne) {
  HeaderBytes().Messages(2).MaxMsgs(9).WriteBase(Base());
  const std::string before = ReadFile(Base() + ".sqd");
  AreaHandle* ha = Open(Base());
  ASSERT_NE(ha, nullptr);
  // With a copy per area, a slot replaced in one handle does not change the shared table or
  // another open area.
  EXPECT_NE(ha->pOps, &SquishOps());
  EXPECT_EQ(ha->pOps->AreaClose, &AreaClose);
  // Pointers to members let one loop call each slot through this area's own table. The order
  // matches the slot numbers in the trace.
  AreaOpFn AreaOps::*const slots[] = {
      &AreaOps::MessageOpen,      &AreaOps::MessageClose,
      &AreaOps::MessageRead,      &AreaOps::MessageWrite,
      &AreaOps::MessageDelete,    &AreaOps::AreaLockHold,
      &AreaOps::AreaLockRelease,  &AreaOps::PositionSet,
      &AreaOps::PositionGet,      &AreaOps::NumberToUid,
      &AreaOps::UidToNumber,      &AreaOps::WaterMarkGet,
      &AreaOps::WaterMarkSet,     &AreaOps::TextLengthGet,
      &AreaOps::ControlLengthGet, &AreaOps::UidNextGet};
  for (size_t i = 0; i < std::size(slots); ++i) {
    // AreaClose is slot 1, so index 0 here is slot 2 and index 15 is slot 17.
    SCOPED_TRACE(i + 2);
    AreaOpFn op = ha->pOps->*slots[i];
    ASSERT_NE(op, nullptr);
    apiError = E_NONE;
    // These slots hold callable functions that fail with an error instead of null pointers. A call
    // must leave the handle valid, which CheckAreaHandle reports as 0, and must not lock or write.
    EXPECT_EQ(op(ha), -1);
    EXPECT_NE(apiError, E_NONE);
    EXPECT_EQ(CheckAreaHandle(ha), 0);
  }
  EXPECT_EQ(fake_.count(Call::kWriteAt), 0);
  EXPECT_EQ(fake_.count(Call::kLock), 0);
  EXPECT_EQ(ha->pOps->AreaClose(ha), 0);
  EXPECT_EQ(ReadFile(Base() + ".sqd"), before);
}

TEST_F(SquishAreaTest, HeaderToMemoryAndBackKeepsWhatTheRecordsCarry) {
  // The two conversions need no open file: zeroed records on the stack, joined through apidata,
  // are enough. The members not set by the load therefore start at 0.
  SQDATA sq{};
  AreaHandle ha{};
  ha.apidata = &sq;
  const std::string image = DistinctBytes();
  EXPECT_EQ(HeaderToMemory(&ha, reinterpret_cast<const uint8_t*>(image.data())),
            1);
  // The buffer starts filled with 0xAA while the expected image starts as zeros, so fields the
  // records do not carry must be cleared actively, not just skipped.
  std::string out(kHeaderSize, '\xAA');
  EXPECT_EQ(MemoryToHeader(&ha, reinterpret_cast<uint8_t*>(out.data())), 1);

  std::string expected(kHeaderSize, '\0');
  auto keep = [&](size_t off, size_t len) {
    expected.replace(off, len, image, off, len);
  };
  keep(kOffHeaderLen, 2);
  keep(kOffMsgCount, 4);
  // The image has 04 05 06 07 at the count and 08 09 0A 0B at the highest number; both places must
  // come out as 04 05 06 07.
  expected.replace(kOffHighMsg, 4, image, kOffMsgCount, 4);  // from the count
  keep(kOffSkipCount, 2);                                    // low half only
  keep(kOffWaterMark, 4);
  keep(kOffNextId, 4);
  keep(kOffFirstFrame, 20);  // the five frame offsets
  keep(kOffMsgLimit, 4);
  keep(kOffAgeLimit, 2);
  keep(kOffFrameHeaderLen, 2);
  EXPECT_EQ(out, expected);
}

TEST_F(SquishAreaTest, LoadAndStoreRoundTrip) {
  // The 256 header bytes plus 944 make up the 1200 that Busy gives as the end of file.
  const std::string tail(944, 'M');  // frames up to foEndOfFile 1200
  Busy().WriteBase(Base(), true, tail);
  AreaHandle* ha = Open(Base());
  ASSERT_NE(ha, nullptr);
  // Nothing is changed between the two calls, so a difference in the file comes from the trip
  // through memory alone.
  ASSERT_EQ(EnterExclusive(ha), 1);
  ASSERT_EQ(LeaveExclusive(ha), 1);
  EXPECT_EQ(AreaClose(ha), 0);

  const std::string after = ReadFile(Base() + ".sqd");
  ASSERT_EQ(after.size(), kHeaderSize + tail.size());
  EXPECT_EQ(after.substr(kHeaderSize), tail);
  BaseHeader want = Busy().header();
  // What the 16-bit skip and the missing members cannot hold is lost on the first header write:
  // 70000 becomes 4464, and the name and reserved fields become zero.
  want.dwSkipCount = 4464;
  want.wReserved1 = 0;
  want.achBaseName.fill(0);
  want.abReserved2.fill(0);
  EXPECT_EQ(DecodeHeader(reinterpret_cast<const uint8_t*>(after.data())), want);
  EXPECT_EQ(after.substr(kOffBaseName, kBaseNameSize), std::string(80, '\0'));
}

TEST_F(SquishAreaTest, TwoOpensOfOneBaseAreIndependent) {
  HeaderBytes().WriteBase(Base());
  AreaHandle* first = Open(Base());
  AreaHandle* second = Open(Base());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(first->apidata, second->apidata);
  EXPECT_NE(first->pOps, second->pOps);
  EXPECT_NE(first->apidata->pIndex, second->apidata->pIndex);
  EXPECT_NE(first->apidata->hDataFile, second->apidata->hDataFile);
  // A new area goes to the head of the list and points at the one that was there before.
  EXPECT_EQ(OpenAreaList(), second);
  EXPECT_EQ(second->apidata->pNextArea, first);
  // Two areas of five blocks each; sharing even one block between them would give a lower number.
  EXPECT_EQ(Stats().live, 10);

  // Closing the older one unlinks it from behind the newer.
  EXPECT_EQ(AreaClose(first), 0);
  EXPECT_EQ(OpenAreaList(), second);
  EXPECT_EQ(second->apidata->pNextArea, nullptr);
  EXPECT_EQ(Stats().live, 5);
  EXPECT_EQ(fake_.open_descriptors(), 2u);
  EXPECT_EQ(AreaClose(second), 0);
  EXPECT_EQ(OpenAreaList(), nullptr);
}

TEST_F(SquishAreaTest, CloseFreesAllFiveBlocks) {
  HeaderBytes().WriteBase(Base());
  AreaHandle* ha = Open(Base());
  ASSERT_NE(ha, nullptr);
  // The addresses are taken while the handle is still valid, since the close frees the records
  // that hold them.
  std::vector<void*> blocks = {ha, ha->apidata, ha->pOps, ha->apidata->pIndex,
                               ha->apidata->pszDataPath};
  Stats().freed.clear();
  EXPECT_EQ(AreaClose(ha), 0);
  std::vector<void*> freed = Stats().freed;
  // Both lists are sorted because the order of freeing does not matter here. Comparing them whole
  // shows a block that was missed, freed twice or not part of the area.
  std::sort(blocks.begin(), blocks.end());
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, blocks);
  EXPECT_EQ(OpenAreaList(), nullptr);
}

TEST_F(SquishAreaTest, CloseOfAnInvalidHandleChangesNothing) {
  apiError = E_NONE;
  EXPECT_EQ(AreaClose(nullptr), -1);
  EXPECT_EQ(apiError, E_BADHANDLE);

  HeaderBytes().WriteBase(Base());
  AreaHandle* ha = Open(Base());
  ASSERT_NE(ha, nullptr);
  // Flipping one bit is enough to make the id invalid, and flipping it again further down restores
  // it for the real close.
  ha->dwAreaId ^= 1;
  apiError = E_NONE;
  EXPECT_EQ(AreaClose(ha), -1);
  EXPECT_EQ(apiError, E_BADHANDLE);
  EXPECT_EQ(OpenAreaList(), ha);
  // A refused close must stop before its first step: the area stays listed, with its five blocks
  // and both files.
  EXPECT_EQ(Stats().live, 5);
  EXPECT_EQ(fake_.open_descriptors(), 2u);
  ha->dwAreaId ^= 1;
  EXPECT_EQ(AreaClose(ha), 0);
}

TEST_F(SquishAreaTest, CloseWritesBackAnExclusiveHoldStillTaken) {
  HeaderBytes().MaxMsgs(5).WriteBase(Base());
  AreaHandle* ha = Open(Base());
  ASSERT_NE(ha, nullptr);
  ASSERT_EQ(EnterExclusive(ha), 1);
  // The new limit is in memory only, and the hold is left open on purpose. AreaClose must end it,
  // which writes the header before the unlock and the closing of the file; otherwise the file
  // would still say 5.
  ha->apidata->dwLimitMsgs = 77;
  EXPECT_EQ(fake_.locked_descriptors(), 1u);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(fake_.count(Call::kUnlock), 1);
  const std::string after = ReadFile(Base() + ".sqd");
  EXPECT_EQ(
      DecodeHeader(reinterpret_cast<const uint8_t*>(after.data())).dwMsgLimit,
      77u);
}

// A network file system may report a failed write only at the close: the
// close of the data file after a header write counts as part of the write.
// The area is closed all the same; without a write a failed close says
// nothing.
TEST_F(SquishAreaTest, FailedCloseOfTheDataFileIsAFailedWriteAfterAWrite) {
  struct Case {
    const char* name;
    bool write;
    int close_call;  // which close fails: 1 the data file, 2 the index file
    uint16_t expected;
  };
  const Case cases[] = {
      {"data file close fails after a write", true, 1, E_WRITE},
      {"index file close fails after a write", true, 2, E_NONE},
      {"data file close fails, nothing written", false, 1, E_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderBytes().MaxMsgs(5).WriteBase(Base());
    AreaHandle* ha = Open(Base());
    ASSERT_NE(ha, nullptr);
    if (c.write) {
      // Going from 5 to 9 makes a real difference, so a header write takes place; asking for 5
      // would write nothing.
      SetAreaLimits(ha, 9, LIMIT_KEEP, LIMIT_KEEP);
      ASSERT_EQ(apiError, E_NONE);
    }
    apiErrorCause = {};
    // The closes are numbered from the data file on, so 1 and 2 pick the file. Setting the fault
    // after the update keeps it out of the write itself.
    fake_.FailNth(Call::kClose, c.close_call, EIO);
    // The result is 0 even when the write is reported as failed, because the area is gone. A
    // caller learns of the lost write from apiError alone.
    EXPECT_EQ(AreaClose(ha), 0);
    EXPECT_EQ(apiError, c.expected);
    if (c.expected == E_WRITE) {
      EXPECT_EQ(apiErrorCause.file, Sqd());
      EXPECT_EQ(apiErrorCause.reason, platform::ErrorText(EIO));
    } else {
      EXPECT_EQ(apiErrorCause.reason, "");
    }
    ExpectNothingLeft();
    fake_.ResetCounts();
  }
}

// An open refused because another program holds the file, or because the
// system is out of descriptors or memory, is no missing base.
TEST_F(SquishAreaTest, RefusedOpensSayWhyAndWhichFile) {
  struct Case {
    const char* name;
    int open_call;  // 1 the data file, 2 the index file
    int err;
    uint16_t expected;
    const char* ext;
    std::string reason;
  };
  // The data file is opened first, so a fault at call 2 also checks that it is closed again. Busy
  // errors give E_SHARE, a shortage of descriptors or memory gives E_NOMEM, and the rest here give
  // E_NOTFOUND. EACCES belongs to the last group at an open, but gives E_SHARE when a header read
  // reports it.
  const Case cases[] = {
      {"data file busy", 1, EBUSY, E_SHARE, ".sqd", platform::ErrorText(EBUSY)},
      {"data file would block", 1, EAGAIN, E_SHARE, ".sqd",
       platform::ErrorText(EAGAIN)},
      {"index file busy", 2, ETXTBSY, E_SHARE, ".sqi",
       platform::ErrorText(ETXTBSY)},
      {"out of descriptors at the data file", 1, EMFILE, E_NOMEM, ".sqd",
       platform::ErrorText(EMFILE)},
      {"system out of descriptors at the index file", 2, ENFILE, E_NOMEM,
       ".sqi", platform::ErrorText(ENFILE)},
      {"out of memory", 1, ENOMEM, E_NOMEM, ".sqd",
       platform::ErrorText(ENOMEM)},
      {"data file refused", 1, EACCES, E_NOTFOUND, ".sqd",
       platform::ErrorText(EACCES)},
      {"index file absent", 2, ENOENT, E_NOTFOUND, ".sqi",
       platform::ErrorText(ENOENT)},
  };
  // One base serves all cases, as a refused open must leave both files as they were.
  HeaderBytes().WriteBase(Base());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault stays on from the chosen call, so a further attempt within the same open would
    // fail as well.
    fake_.FailNth(Call::kOpen, c.open_call, c.err, true);
    apiError = E_NONE;
    EXPECT_EQ(Open(Base()), nullptr);
    EXPECT_EQ(apiError, c.expected);
    EXPECT_EQ(apiErrorCause.file, Base() + c.ext);
    EXPECT_EQ(apiErrorCause.reason, c.reason);
    ExpectNothingLeft();
    fake_.ResetCounts();
  }
}

// The header read and check at the open name the data file and the reason.
TEST_F(SquishAreaTest, RefusedHeadersSayWhy) {
  struct Case {
    const char* name;
    std::string content;
    int read_err;  // -1: no fault
    uint16_t expected;
    std::string reason;
  };
  const std::string good = HeaderBytes().Bytes();
  // The number in the reason is the rule that FirstBrokenRule returns: a count of 3 with highest
  // number 2 breaks rule 1. A header cut to 255 bytes is refused for its length, before a rule is
  // applied. Read faults use a good header, so the reason can only come from the read.
  const Case cases[] = {
      {"a header shorter than 256 bytes", good.substr(0, 255), -1, E_BADBASE,
       "short header"},
      {"rule 1: more messages than the highest",
       HeaderBytes().MsgCount(3).HighMsg(2).NextId(9).Bytes(), -1, E_BADBASE,
       "header check 1 failed"},
      {"rule 6: header length", HeaderBytes().HeaderLen(1024).Bytes(), -1,
       E_BADBASE, "header check 6 failed"},
      {"rule 11: no end of file", HeaderBytes().EndOfFile(0).Bytes(), -1,
       E_BADBASE, "header check 11 failed"},
      {"read denied", good, EACCES, E_SHARE, platform::ErrorText(EACCES)},
      {"read of a stale share", good, EIO, E_SHARE, platform::ErrorText(EIO)},
      {"read out of memory", good, ENOMEM, E_NOMEM,
       platform::ErrorText(ENOMEM)},
      {"read invalid", good, EINVAL, E_BADBASE, platform::ErrorText(EINVAL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are written again for each case, since the content differs and a missing index
    // file would hide the header error.
    WriteFile(Base() + ".sqd", c.content);
    WriteFile(Base() + ".sqi", "");
    if (c.read_err > 0) fake_.FailNth(Call::kReadAt, 1, c.read_err);
    apiError = E_NONE;
    EXPECT_EQ(Open(Base()), nullptr);
    EXPECT_EQ(apiError, c.expected);
    EXPECT_EQ(apiErrorCause.file, Sqd());
    EXPECT_EQ(apiErrorCause.reason, c.reason);
    ExpectNothingLeft();
    fake_.ResetCounts();
  }
}

TEST_F(SquishAreaTest, CloseGoesOnWhenClosingAFileFails) {
  HeaderBytes().WriteBase(Base());
  AreaHandle* ha = Open(Base());
  ASSERT_NE(ha, nullptr);
  // The first close and those after it fail, for the data file and the index file alike. The area
  // must still leave the list, or a later shutdown would meet it again.
  fake_.FailNth(Call::kClose, 1, EIO, true);
  EXPECT_EQ(AreaClose(ha), 0);
  EXPECT_EQ(OpenAreaList(), nullptr);
}

TEST_F(SquishAreaTest, ShutdownClosesEveryAreaNewestFirst) {
  std::vector<AreaHandle*> opened;
  for (const char* name : {"one", "two", "three"}) {
    HeaderBytes().WriteBase(Base(name));
    opened.push_back(Open(Base(name)));
    ASSERT_NE(opened.back(), nullptr);
  }
  // Blocks freed during the opens are dropped from the record, so that what follows comes from the
  // shutdown.
  Stats().freed.clear();
  EXPECT_EQ(ApiShutdown(), 0);
  EXPECT_EQ(OpenAreaList(), nullptr);
  EXPECT_EQ(Stats().live, 0);
  EXPECT_EQ(fake_.open_descriptors(), 0u);
  // Each close gives its handle back last, so the handles show the order.
  std::vector<void*> handles;
  for (void* block : Stats().freed)
    if (std::find(opened.begin(), opened.end(), block) != opened.end())
      handles.push_back(block);
  // The list has the newest area at its head, and closing from the head gives three, two, one.
  EXPECT_EQ(handles, (std::vector<void*>{opened[2], opened[1], opened[0]}));
}

TEST_F(SquishAreaTest, ShutdownDropsAnAreaThatCannotBeClosed) {
  HeaderBytes().WriteBase(Base());
  AreaHandle* ha = Open(Base());
  ASSERT_NE(ha, nullptr);
  // A zero id makes AreaClose refuse this area. The shutdown must then take it off the list
  // itself, or it would try the same head again without end.
  ha->dwAreaId = 0;
  // The shutdown still reports success; the refused close shows in apiError.
  EXPECT_EQ(ApiShutdown(), 0);
  EXPECT_EQ(OpenAreaList(), nullptr);
  EXPECT_EQ(apiError, E_BADHANDLE);
  EXPECT_EQ(Stats().live, 5);  // dropped, not freed
  ha->dwAreaId = kAreaId;      // let the test give it back
  // The area is no longer listed here, yet the close must still free its blocks and return 0.
  EXPECT_EQ(AreaClose(ha), 0);
}

}  // namespace
}  // namespace msgbase
