#ifndef ARLIMAT_TESTS_MSGBASE_BASE_LOCK_FIXTURE_H_
#define ARLIMAT_TESTS_MSGBASE_BASE_LOCK_FIXTURE_H_

#include <string>

#include "msgbase/api.h"
#include "support/header_bytes.h"
#include "support/layer_fixture.h"

namespace msgbase {

// One fixture for the lock cases of every platform and of POSIX alone, so
// that both files' cases form one suite.
class BaseLockTest : public testing_support::LayerTest {
 protected:
  AreaHandle* OpenArea() {
    return OpenStored(testing_support::HeaderBytes()
                          .Messages(2)
                          .MaxMsgs(100)
                          .SkipMsgs(3)
                          .Days(9)
                          .BaseName("X"),
                      std::string(64, 'M'));
  }
};

}  // namespace msgbase

#endif  // ARLIMAT_TESTS_MSGBASE_BASE_LOCK_FIXTURE_H_
