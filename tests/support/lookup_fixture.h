// A fixture for tests of the name lookup: a temp dir, the fake platform over
// it, and what an open through a lookup reads. The files the tests make hold
// their own names (or some other short text), so what an open reads tells
// which file it opened.
#ifndef ARLIMAT_TESTS_SUPPORT_LOOKUP_FIXTURE_H_
#define ARLIMAT_TESTS_SUPPORT_LOOKUP_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "platform/names.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/temp_dir.h"

namespace testing_support {

// The text an open read (its first 64 bytes), or the code it failed with.
using Opened = std::variant<std::string, int>;

// Opens `given` read-only through `names` and reads it through `os`, closing
// what it opened; the path the lookup opened goes to `opened_as` when given.
Opened ReadThrough(platform::Os& os, platform::NameLookup& names,
                   const std::string& given, std::string* opened_as = nullptr);

class LookupTest : public ::testing::Test {
 protected:
  LookupTest() : guard_(fake_) {}

  // ReadThrough the fake.
  Opened Read(platform::NameLookup& names, const std::string& given,
              std::string* opened_as = nullptr) {
    return ReadThrough(fake_, names, given, opened_as);
  }

  TempDir dir_;
  FaultyOs fake_;
  platform::ScopedPlatform guard_;
};

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_LOOKUP_FIXTURE_H_
