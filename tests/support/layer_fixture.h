// A fixture for tests of the message-base layer: the fake platform installed
// over a fresh temp dir, the layer started with allocator hooks that count
// live blocks and can refuse the k-th allocation, and a check at the end that
// no area, block or descriptor is left behind.
#ifndef ARLIMAT_TESTS_SUPPORT_LAYER_FIXTURE_H_
#define ARLIMAT_TESTS_SUPPORT_LAYER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/api.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/temp_dir.h"

namespace testing_support {

struct AllocStats {
  int allocs = 0;   // calls of the allocation hook
  int frees = 0;    // calls of the free hook
  int live = 0;     // blocks taken through the hooks and not given back
  int fail_at = 0;  // allocation number (1-based) that returns null; 0: none
  std::vector<void*> freed;  // blocks in the order they were given back
};

// The counting hooks; they allocate on the heap like the defaults.
AllocStats& Stats();
void* CountingAlloc(uint16_t size);
void CountingFree(void* block);
void* CountingRealloc(void* block, uint16_t size);

// Puts the layer's six hooks back to the defaults.
void RestoreDefaultHooks();

class LayerTest : public ::testing::Test {
 protected:
  LayerTest();
  void SetUp() override { StartLayer(true); }
  void TearDown() override;

  // Starts the layer with the counting hooks; `sharing` is what the fake
  // answers to the file-sharing detection.
  void StartLayer(bool sharing);

  // dir_.Path(rel) as the base path the layer is given.
  std::string Base(const std::string& rel = "area") const {
    return dir_.Path(rel);
  }
  std::string Sqd() const { return Base() + ".sqd"; }

  // Writes `h` as the base (with `tail` after the header), keeps the data
  // file's bytes in before_, opens the area and then clears the fake's counts
  // and the last error, so a test sees only what it does itself.
  msgbase::AreaHandle* OpenStored(const HeaderBytes& h,
                                  const std::string& tail = "");

  TempDir dir_;
  FaultyOs fake_;
  std::string before_;

 private:
  platform::ScopedPlatform guard_;
};

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_LAYER_FIXTURE_H_
