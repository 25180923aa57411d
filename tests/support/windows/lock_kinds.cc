// Windows has one kind of byte-range lock.
#include "support/lock_kinds.h"

namespace testing_support {

const std::vector<const char*>& LockKinds() {
  static const std::vector<const char*> kinds{"LockFileEx"};
  return kinds;
}

}  // namespace testing_support
