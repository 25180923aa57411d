// Windows has one kind of byte-range lock.
#include "support/lock_kinds.h"

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace testing_support {

// With one entry, a test that loops over the kinds runs once.
const std::vector<const char*>& LockKinds() {
  static const std::vector<const char*> kinds{"LockFileEx"};
  return kinds;
}

void OverwriteHeldHeader(Child& holder, const std::string& path,
                         const std::string& bytes) {
  const std::string scratch = path + ".header";
  WriteFile(scratch, bytes);
  // The holder does the writing because its lock bars other handles from byte 0. Its reply shows
  // that the bytes are in place before the test goes on.
  holder.Send("write " + scratch + "\n");
  ASSERT_EQ(holder.ReadLine(), "written");
}

}  // namespace testing_support
