#include "msgbase/api.h"

#include <gtest/gtest.h>

#include "msgbase/layer.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/layer_fixture.h"

namespace msgbase {
namespace {

using testing_support::CountingAlloc;
using testing_support::CountingFree;
using testing_support::CountingRealloc;
using testing_support::FaultyOs;
using testing_support::HeaderBytes;
using testing_support::LayerTest;
using testing_support::RestoreDefaultHooks;
using testing_support::Stats;

TEST(DetectFileSharingTest, FollowsWhetherRecordLocksWork) {
  FaultyOs fake;
  platform::ScopedPlatform guard(fake);
  fake.SetRecordLocksWork(true);
  EXPECT_NE(DetectFileSharing(), 0);
  fake.SetRecordLocksWork(false);
  EXPECT_EQ(DetectFileSharing(), 0);
}

// The far hooks share the near hooks' default functions, so three functions account for all six
// slots.
bool AllDefaults(const AllocHooks& h) {
  return h.pfnAlloc == DefaultAlloc && h.pfnFree == DefaultFree &&
         h.pfnRealloc == DefaultRealloc && h.pfnFarAlloc == DefaultAlloc &&
         h.pfnFarFree == DefaultFree && h.pfnFarRealloc == DefaultRealloc;
}

class ApiTest : public LayerTest {
 protected:
  // Opens and closes one area, so that the hooks in force show in Stats().
  void OpenAndClose() {
    // AREA_MODE_EXISTING needs a base on disk, so one is written before the open.
    HeaderBytes().WriteBase(Base());
    AreaHandle* ha =
        AreaOpen(Base().c_str(), AREA_MODE_EXISTING, AREA_TYPE_SQUISH);
    ASSERT_NE(ha, nullptr);
    EXPECT_EQ(ha->pOps->AreaClose(ha), 0);
  }
};

// Under version 0 even a full set of hooks is ignored. The zero counts show that the area's blocks
// bypass them too, not just that the table looks right.
TEST_F(ApiTest, VersionZeroKeepsEveryDefaultHook) {
  RestoreDefaultHooks();
  Stats() = {};
  ApiInitInfo info{};
  info.wVersion = 0;
  info.pfnAlloc = CountingAlloc;
  info.pfnFree = CountingFree;
  info.pfnRealloc = CountingRealloc;
  info.pfnFarAlloc = CountingAlloc;
  info.pfnFarFree = CountingFree;
  info.pfnFarRealloc = CountingRealloc;
  EXPECT_EQ(ApiStartup(&info), 0);
  EXPECT_TRUE(AllDefaults(CurrentAllocHooks()));
  OpenAndClose();
  EXPECT_EQ(Stats().allocs, 0);
  EXPECT_EQ(Stats().frees, 0);
}

// The five hooks left null by info{} keep the function already in force.
TEST_F(ApiTest, VersionOneReplacesOnlyTheHooksGiven) {
  RestoreDefaultHooks();
  Stats() = {};
  ApiInitInfo info{};
  info.wVersion = 1;
  info.pfnAlloc = CountingAlloc;
  EXPECT_EQ(ApiStartup(&info), 0);
  const AllocHooks& h = CurrentAllocHooks();
  EXPECT_EQ(h.pfnAlloc, CountingAlloc);
  EXPECT_EQ(h.pfnFree, DefaultFree);
  EXPECT_EQ(h.pfnRealloc, DefaultRealloc);
  EXPECT_EQ(h.pfnFarAlloc, DefaultAlloc);
  EXPECT_EQ(h.pfnFarFree, DefaultFree);
  EXPECT_EQ(h.pfnFarRealloc, DefaultRealloc);
  OpenAndClose();
  EXPECT_EQ(Stats().allocs, 5);
  EXPECT_EQ(Stats().frees, 0);  // the default free gave the blocks back
  // CountingFree never ran for those five blocks, so the live count is set back by hand.
  Stats().live = 0;

  // A later start-up without hooks never puts the defaults back.
  ApiInitInfo again{};
  again.wVersion = 1;
  ApiStartup(&again);
  EXPECT_EQ(CurrentAllocHooks().pfnAlloc, CountingAlloc);
}

// fSharePresent is overwritten by start-up: a caller's 0xFFFF becomes 0 when record locks fail and
// 1 when they work, under either version.
TEST_F(ApiTest, FileSharingIsDetectedWhateverTheCallerPutThere) {
  struct Case {
    const char* name;
    uint16_t version;
    uint16_t given;
    bool locks_work;
    uint16_t expected;
  };
  const Case cases[] = {
      {"locks work, caller said 0", 1, 0, true, 1},
      {"locks work, caller said 0xFFFF", 1, 0xFFFF, true, 1},
      {"no locks, caller said 1", 1, 1, false, 0},
      {"no locks, caller said 0xFFFF", 1, 0xFFFF, false, 0},
      {"version 0 still detects", 0, 0, true, 1},
      {"version 0 without locks", 0, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must precede ApiStartup, which does the detecting.
    fake_.SetRecordLocksWork(c.locks_work);
    ApiInitInfo info{};
    info.wVersion = c.version;
    info.wDefaultZone = 2;
    info.fSharePresent = c.given;
    EXPECT_EQ(ApiStartup(&info), 0);
    EXPECT_EQ(info.fSharePresent, c.expected);
    EXPECT_EQ(LayerSettings().fSharePresent, c.expected);
    EXPECT_EQ(LayerSettings().wVersion, c.version);
    EXPECT_EQ(LayerSettings().wDefaultZone, 2);
  }
}

TEST_F(ApiTest, ShutdownWithNoAreaOpen) {
  // A preset error shows that a successful shutdown leaves apiError alone.
  apiError = E_WRITE;
  EXPECT_EQ(ApiShutdown(), 0);
  EXPECT_EQ(OpenAreaList(), nullptr);
  EXPECT_EQ(apiError, E_WRITE);
  EXPECT_EQ(ApiShutdown(), 0);
}

// The return value is 0 even when the area isn't found; only E_BADARG in apiError tells the
// caller.
TEST_F(ApiTest, UnregisterAreaNotInTheListChangesNothing) {
  SQDATA stray_data{};
  AreaHandle stray{};
  stray.dwAreaId = kAreaId;
  stray.apidata = &stray_data;

  apiError = E_NONE;
  EXPECT_EQ(UnregisterArea(&stray), 0);  // empty list
  EXPECT_EQ(apiError, E_BADARG);

  HeaderBytes().WriteBase(Base("one"));
  HeaderBytes().WriteBase(Base("two"));
  AreaHandle* one =
      AreaOpen(Base("one").c_str(), AREA_MODE_EXISTING, AREA_TYPE_SQUISH);
  AreaHandle* two =
      AreaOpen(Base("two").c_str(), AREA_MODE_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // Clears the E_BADARG left by the first call, which would otherwise satisfy the check below by
  // itself.
  apiError = E_NONE;
  EXPECT_EQ(UnregisterArea(&stray), 0);
  EXPECT_EQ(apiError, E_BADARG);
  // New areas go to the head, so the list reads two, one, null.
  EXPECT_EQ(OpenAreaList(), two);
  EXPECT_EQ(two->apidata->pNextArea, one);
  EXPECT_EQ(one->apidata->pNextArea, nullptr);
  EXPECT_EQ(AreaClose(one), 0);
  EXPECT_EQ(AreaClose(two), 0);
}

// A valid identifier has low word 0x414D and high word 0x0201; each is spoiled alone, then both
// are swapped to 0x414D0201.
TEST_F(ApiTest, CheckAreaHandleTestsBothIdentifierWords) {
  struct Case {
    const char* name;
    bool null;
    uint32_t id;
    int16_t expected;
  };
  const Case cases[] = {
      {"valid", false, 0x0201414Du, 0},
      {"null", true, 0, 1},
      {"cleared", false, 0, 1},
      {"low word wrong", false, 0x0201414Eu, 1},
      {"high word wrong", false, 0x0202414Du, 1},
      {"words swapped", false, 0x414D0201u, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaHandle ha{};
    ha.dwAreaId = c.id;
    // A valid handle must leave this value in place, while a bad one replaces it with E_BADHANDLE.
    apiError = E_WRITE;
    EXPECT_EQ(CheckAreaHandle(c.null ? nullptr : &ha), c.expected);
    EXPECT_EQ(apiError, c.expected == 0 ? E_WRITE : E_BADHANDLE);
  }
}

}  // namespace
}  // namespace msgbase
