// The folder cache by itself, through the fake platform: what each listing
// keeps, how many folder descriptors it keeps, and what a second listing
// changes.
#include <gtest/gtest.h>

#include <string>

#include "platform/folder_cache.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::MakeDir;
using testing_support::TempDir;
using testing_support::WriteFile;

class FolderCacheTest : public ::testing::Test {
 protected:
  FolderCacheTest() : guard_(fake_) {}
  std::string Folder(int i) const { return dir_.Path("f" + std::to_string(i)); }

  TempDir dir_;
  FaultyOs fake_;
  ScopedPlatform guard_;
};

TEST_F(FolderCacheTest, ListsEachFolderOnceAndKeepsWhatTheRulesNeed) {
  MakeDir(Folder(0));
  WriteFile(Folder(0) + "/lower.sqd", "");
  WriteFile(Folder(0) + "/Mixed.sqd", "");
  WriteFile(Folder(0) + "/MIXED.sqd", "");
  MakeDir(Folder(0) + "/sub");
  FolderCache cache;
  const FolderListing& first = cache.Of(Folder(0));
  const FolderListing& again = cache.Of(Folder(0));
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(fake_.listings_of(Folder(0)), 1);
  EXPECT_TRUE(first.listed);
  EXPECT_FALSE(first.AllLowerCase());
  // Names with capitals, their first variant in byte order, what is no file.
  EXPECT_TRUE(first.capital_names.contains("Mixed.sqd"));
  EXPECT_FALSE(first.capital_names.contains("lower.sqd"));
  EXPECT_EQ(first.first_variant.at("mixed.sqd"), "MIXED.sqd");
  EXPECT_EQ(first.TypeOf("sub"), EntryType::kDirectory);
  EXPECT_EQ(first.TypeOf("lower.sqd"), EntryType::kRegular);
  EXPECT_EQ(cache.Find(Folder(0)), &first);
  EXPECT_EQ(cache.Find(Folder(1)), nullptr);  // asks nothing
  EXPECT_EQ(fake_.listings_of(Folder(1)), 0);
}

// A quarter of the descriptor limit, at most: past it a folder is listed
// and walked by its path; a second listing keeps a kept folder's place.
TEST_F(FolderCacheTest, KeepsFolderDescriptorsUpToAQuarterOfTheLimit) {
  struct Case {
    const char* name;
    uint64_t limit;
    size_t kept;
  } const cases[] = {
      {"no room", 3, 0},
      {"room for one", 4, 1},
      {"room for two", 11, 2},
      {"room for all", 1000, 5},
  };
  for (int i = 0; i < 5; ++i) {
    MakeDir(Folder(i));
    WriteFile(Folder(i) + "/base.sqd", "");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetDescriptorLimit(c.limit);
    {
      FolderCache cache;
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(cache.Of(Folder(i)).kept_fd() >= 0, size_t(i) < c.kept) << i;
      EXPECT_EQ(fake_.folder_descriptors(), c.kept);
      for (int i = 0; i < 5; ++i) {
        const bool kept =
            cache.KeptFolderOf(Folder(i) + "/base.sqd") != nullptr;
        EXPECT_EQ(kept, size_t(i) < c.kept) << i;
      }
      if (c.kept > 0) {
        EXPECT_GE(cache.Relist(Folder(0)).kept_fd(), 0);
        EXPECT_EQ(fake_.folder_descriptors(), c.kept);
      }
    }
    EXPECT_EQ(fake_.folder_descriptors(), 0u) << "closed with the cache";
  }
}

TEST_F(FolderCacheTest, ARefusalOfDescriptorsIsKeptAndAnUnreadableFolderIsNot) {
  struct Case {
    const char* name;
    int err;
    bool listed;
    int kept_err;
  } const cases[] = {
      {"listed", 0, true, 0},
      {"descriptors refused", EMFILE, false, EMFILE},
      {"memory refused", ENOMEM, false, ENOMEM},
      {"unreadable", EACCES, false, 0},
  };
  MakeDir(Folder(0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderCache cache;
    if (c.err != 0) fake_.FailNth(Call::kListDir, 1, c.err);
    const FolderListing& listing = cache.Of(Folder(0));
    EXPECT_EQ(listing.listed, c.listed);
    EXPECT_EQ(listing.err, c.kept_err);
    EXPECT_EQ(listing.kept_fd() >= 0, c.listed);
  }
}

// Marks answer the first area on an entry, and a second listing keeps them.
TEST_F(FolderCacheTest, ASecondListingKeepsTheMarksOfTheFirst) {
  MakeDir(Folder(0));
  WriteFile(Folder(0) + "/one.sqd", "");
  WriteFile(Folder(0) + "/two.sqd", "");
  FolderCache cache;
  cache.MarkEntriesEndingIn(".SQD");
  FolderListing& first = cache.Of(Folder(0));
  EXPECT_EQ(FolderCache::Mark(first, "one.sqd", 7), 0u);
  EXPECT_EQ(FolderCache::Mark(first, "one.sqd", 8), 7u);
  EXPECT_EQ(FolderCache::Mark(first, "other.sqd", 9), 0u) << "no such entry";
  WriteFile(Folder(0) + "/three.sqd", "");
  FolderListing& second = cache.Relist(Folder(0));
  EXPECT_TRUE(second.relisted);
  EXPECT_EQ(FolderCache::Mark(second, "one.sqd", 10), 7u);
  EXPECT_EQ(FolderCache::Mark(second, "three.sqd", 11), 0u);
  EXPECT_EQ(FolderCache::Mark(second, "three.sqd", 12), 11u);
  EXPECT_EQ(fake_.listings_of(Folder(0)), 2);
}

}  // namespace
}  // namespace platform
