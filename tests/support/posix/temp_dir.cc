// The temporary directory on POSIX: mkdtemp under TMPDIR.
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(base && *base ? base : "/tmp") + "/arlimat-test-XXXXXX";
  char* made = mkdtemp(tmpl.data());
  if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = tmpl;
}

}  // namespace testing_support
