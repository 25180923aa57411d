/*
 * Runs each layer test with counting allocator hooks over the fake platform. The hooks share one
 * static set of counters, which starting the layer clears, so a test reads only its own numbers.
 * Teardown compares them with what the test should have given back, then puts the default hooks in
 * place.
 */
#include "support/layer_fixture.h"

#include <cstdlib>

#include "msgbase/layer.h"
#include "platform/ticks.h"

namespace testing_support {

AllocStats& Stats() {
  static AllocStats stats;
  return stats;
}

void* CountingAlloc(uint16_t size) {
  AllocStats& s = Stats();
  ++s.allocs;
  // The refused call has already been counted, so the first call is number 1 and a fail_at of 0
  // never matches.
  if (s.allocs == s.fail_at) return nullptr;
  // malloc(0) may return null, which would look like a refused allocation.
  void* block = std::malloc(size == 0 ? 1 : size_t{size});
  if (block != nullptr) ++s.live;
  return block;
}

void CountingFree(void* block) {
  AllocStats& s = Stats();
  ++s.frees;
  if (block != nullptr) {
    --s.live;
    s.freed.push_back(block);
  }
  std::free(block);
}

void* CountingRealloc(void* block, uint16_t size) {
  // The counters stay as they are: a block that moves is still one live block, and after a failure
  // the old one remains allocated.
  return std::realloc(block, size == 0 ? 1 : size_t{size});
}

void RestoreDefaultHooks() {
  msgbase::ApiInitInfo info{};
  info.wVersion = 1;
  info.pfnAlloc = msgbase::DefaultAlloc;
  info.pfnFree = msgbase::DefaultFree;
  info.pfnRealloc = msgbase::DefaultRealloc;
  info.pfnFarAlloc = msgbase::DefaultAlloc;
  info.pfnFarFree = msgbase::DefaultFree;
  info.pfnFarRealloc = msgbase::DefaultRealloc;
  msgbase::ApiStartup(&info);
}

LayerTest::LayerTest() : guard_(fake_) {}

msgbase::AreaHandle* LayerTest::OpenStored(const HeaderBytes& h,
                                           const std::string& tail) {
  h.WriteBase(Base(), true, tail);
  before_ = ReadFile(Sqd());
  msgbase::AreaHandle* ha = msgbase::AreaOpen(
      Base().c_str(), msgbase::AREA_MODE_EXISTING, msgbase::AREA_TYPE_SQUISH);
  fake_.ResetCounts();
  msgbase::apiError = msgbase::E_NONE;
  return ha;
}

void LayerTest::StartLayer(bool sharing) {
  fake_.SetRecordLocksWork(sharing);
  Stats() = AllocStats{};
  msgbase::ApiInitInfo info{};
  info.wVersion = 1;
  info.pfnAlloc = CountingAlloc;
  info.pfnFree = CountingFree;
  info.pfnRealloc = CountingRealloc;
  msgbase::ApiStartup(&info);
  msgbase::apiError = msgbase::E_NONE;
}

void LayerTest::TearDown() {
  EXPECT_EQ(msgbase::OpenAreaList(), nullptr) << "an area was left open";
  // Shut down before counting, so blocks the layer frees only at shutdown aren't reported as
  // leaks.
  msgbase::ApiShutdown();
  EXPECT_EQ(Stats().live, 0) << "a block of the layer was not given back";
  EXPECT_EQ(fake_.open_descriptors(), 0u) << "a descriptor was left open";
  EXPECT_EQ(fake_.locked_descriptors(), 0u) << "a lock was left held";
  RestoreDefaultHooks();
}

}  // namespace testing_support
