// The temporary directory on Windows: the C runtime has no mkdtemp.
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace testing_support {

// A random name, tried until one is new.
TempDir::TempDir() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path p =
        base / ("arlimat-test-" + std::to_string(rng() % 1000000000));
    if (std::filesystem::create_directory(p, ec)) {
      path_ = p.string();
      return;
    }
  }
  ADD_FAILURE() << "cannot make a temporary directory in " << base.string();
}

}  // namespace testing_support
