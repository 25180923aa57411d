#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"
#include "support/faulty_os.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Call;
using testing_support::FaultyOs;

TEST(PlatformTest, GuardsInstallOnePlatformAndRestoreTheOneBefore) {
  FaultyOs outer_os, inner_os;
  ScopedPlatform outer(outer_os);
  EXPECT_EQ(&CurrentPlatform(), &outer.platform());
  EXPECT_EQ(&CurrentOs(), &outer_os);
  {
    ScopedPlatform inner(inner_os);
    EXPECT_EQ(&CurrentOs(), &inner_os);
    EXPECT_NE(&CurrentPlatform().names(), &outer.platform().names());
  }
  EXPECT_EQ(&CurrentPlatform(), &outer.platform());
}

// A file opened in one run and closed after another platform was installed
// still closes through the Os that opened it.
TEST(PlatformTest, FileClosesThroughTheOsThatOpenedIt) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Path("a.sqd"), "x");
  FaultyOs opener, later;
  File file;
  {
    ScopedPlatform run(opener);
    IoResult r = OpenByName(dir.Path("a.sqd"), OpenMode::kReadOnly);
    ASSERT_TRUE(r.ok());
    file = File(static_cast<int>(r.value));
  }
  // The run's lookup has closed the folders it held.
  const int closed = opener.count(Call::kClose);
  ScopedPlatform other(later);
  File moved(std::move(file));
  moved.Reset();
  EXPECT_EQ(opener.open_descriptors(), 0u);
  EXPECT_EQ(opener.count(Call::kClose), closed + 1);
  EXPECT_EQ(later.count(Call::kClose), 0);
}

}  // namespace
}  // namespace platform
