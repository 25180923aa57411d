#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>

#include "platform/names.h"
#include "support/faulty_os.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::MakeDir;
using testing_support::TempDir;
using testing_support::WriteFile;

// Sets a directory's modification time `age_s` seconds back: old enough for a
// listing of it to be trusted, and distinct per age so a change is visible.
void AgeDirectory(const std::string& dir, time_t age_s) {
  timespec times[2];
  times[0].tv_sec = std::time(nullptr) - age_s;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

class NamesCacheTest : public ::testing::Test {
 protected:
  NamesCacheTest() : guard_(fake_) { MakeDir(bases_); }

  // Files named area1.sqd .. areaN.sqd, all in lower case.
  void MakeAreas(int n) {
    for (int i = 1; i <= n; ++i)
      WriteFile(bases_ + "/area" + std::to_string(i) + ".sqd", "");
  }
  std::optional<std::string> Lookup(int i) {
    return ResolveName(bases_ + "/AREA" + std::to_string(i) + ".sqd");
  }

  TempDir dir_;
  const std::string bases_ = dir_.Path("bases");
  FaultyOs fake_;
  ScopedOs guard_;
};

TEST_F(NamesCacheTest, UnchangedDirectoryIsListedOnceForManyLookups) {
  MakeAreas(50);
  AgeDirectory(bases_, 3600);
  ASSERT_EQ(Lookup(1), bases_ + "/area1.sqd");
  fake_.ResetCounts();
  for (int i = 1; i <= 50; ++i)
    ASSERT_EQ(Lookup(i), bases_ + "/area" + std::to_string(i) + ".sqd");
  // Folders above may be busy (other tests share the temporary directory);
  // only the bases' own folder is counted.
  EXPECT_EQ(fake_.listings_of(bases_), 0);
  EXPECT_EQ(fake_.looks_at(bases_), 50) << "one look at the directory per lookup";
}

TEST_F(NamesCacheTest, VariantCreatedLaterIsFoundOnceTheModificationTimeChanged) {
  MakeAreas(3);
  AgeDirectory(bases_, 3600);
  ASSERT_EQ(Lookup(2), bases_ + "/area2.sqd");
  WriteFile(bases_ + "/Area2.sqd", "");
  AgeDirectory(bases_, 1800);
  fake_.ResetCounts();
  EXPECT_EQ(Lookup(2), bases_ + "/Area2.sqd");
  EXPECT_EQ(Lookup(3), bases_ + "/area3.sqd");
  EXPECT_EQ(fake_.listings_of(bases_), 1);
}

TEST_F(NamesCacheTest, LowerCaseNamesAreNeverRemembered) {
  MakeAreas(10000);
  AgeDirectory(bases_, 3600);
  ASSERT_EQ(Lookup(1), bases_ + "/area1.sqd");
  for (int i = 1; i <= 10000; i += 999)
    ASSERT_EQ(Lookup(i), bases_ + "/area" + std::to_string(i) + ".sqd");
  EXPECT_EQ(RememberedNameCount(bases_), 0u);

  WriteFile(bases_ + "/AREA7.SQD", "");
  WriteFile(bases_ + "/Area7.sqd", "");
  AgeDirectory(bases_, 1800);
  EXPECT_EQ(Lookup(7), bases_ + "/AREA7.SQD");
  EXPECT_GT(RememberedNameCount(bases_), 0u);
  EXPECT_LE(RememberedNameCount(bases_), 4u) << "only the names with capitals";
}

TEST_F(NamesCacheTest, BatchSharesOneLookAndForgetsItWhenItEnds) {
  MakeAreas(3);
  AgeDirectory(bases_, 3600);
  ASSERT_EQ(Lookup(1), bases_ + "/area1.sqd");
  fake_.ResetCounts();
  {
    LookupBatch outer;
    EXPECT_EQ(Lookup(1), bases_ + "/area1.sqd");
    {
      LookupBatch inner;
      EXPECT_EQ(Lookup(2), bases_ + "/area2.sqd");
    }
    WriteFile(bases_ + "/AREA3.sqd", "");
    AgeDirectory(bases_, 1800);
    EXPECT_EQ(Lookup(3), bases_ + "/area3.sqd") << "the batch's look is from before";
    EXPECT_EQ(fake_.looks_at(bases_), 1);
  }
  EXPECT_EQ(Lookup(3), bases_ + "/AREA3.sqd") << "a fresh look after the batch";
  EXPECT_EQ(fake_.looks_at(bases_), 2);
}

TEST_F(NamesCacheTest, BatchTakesAFreshLookForAnotherDirectory) {
  MakeAreas(1);
  MakeDir(dir_.Path("other"));
  WriteFile(dir_.Path("other/x.sqd"), "");
  AgeDirectory(bases_, 3600);
  AgeDirectory(dir_.Path("other"), 3600);
  LookupBatch batch;
  EXPECT_EQ(Lookup(1), bases_ + "/area1.sqd");
  EXPECT_EQ(ResolveName(dir_.Path("OTHER/X.SQD")), dir_.Path("other/x.sqd"));
  fake_.ResetCounts();
  EXPECT_EQ(ResolveName(dir_.Path("nothere/X.SQD")), std::nullopt);
  EXPECT_GT(fake_.count(Call::kStat), 0);
}

// The folder that was followed is renamed away and another takes its name:
// lookups must follow the path as it stands, not the remembered folder. The
// lookup is relative to a quiet current directory, so that no busy folder on
// the way makes the cache check the whole path anyway.
TEST_F(NamesCacheTest, FolderReplacedOnTheWayIsFollowed) {
  MakeAreas(1);
  AgeDirectory(bases_, 3600);
  AgeDirectory(dir_.path(), 3600);
  char* here = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(ResolveName("BASES/AREA1.sqd"), "bases/area1.sqd");
  EXPECT_EQ(ResolveName("BASES/AREA1.sqd"), "bases/area1.sqd");
  ASSERT_EQ(std::rename("bases", "old"), 0);
  MakeDir("bases");
  WriteFile("bases/Area1.sqd", "");
  EXPECT_EQ(ResolveName("BASES/AREA1.sqd"), "bases/Area1.sqd");
  ASSERT_EQ(chdir(here), 0);
  std::free(here);
}

}  // namespace
}  // namespace platform
