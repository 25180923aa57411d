// The folders a run holds open: names are opened relative to them, up to a
// bound, and the rest by path; a second listing reopens a folder by its
// path; the look at a name before a write walks its whole path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/names.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/lookup_fixture.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::LookupTest;
using testing_support::MakeDir;
using testing_support::Opened;
using testing_support::ReadThrough;
using testing_support::WriteFile;

constexpr int kFolders = 10;

// Each base lies in a folder of its own below hub, and holds its own text.
class NamesHeldTest : public LookupTest {
 protected:
  NamesHeldTest() {
    for (int i = 0; i < kFolders; ++i) {
      MakeDir(Folder(i));
      WriteFile(Folder(i) + "/base.sqd", "base " + std::to_string(i));
    }
  }
  std::string Folder(int i) const {
    return dir_.Path("hub/f" + std::to_string(i));
  }
  std::string Given(int i) const {
    return dir_.Path("HUB/F" + std::to_string(i) + "/BASE.SQD");
  }

  // The folders listed on the way to the base folders, hub included.
  size_t FoldersAbove() {
    FaultyOs count;
    ScopedPlatform use(count);
    NameLookup names;
    names.IsDirectory(dir_.Path("HUB/X"));
    return static_cast<size_t>(count.count(Call::kListDir));
  }
};

TEST_F(NamesHeldTest, FoldersPastTheBoundAreOpenedByPathAndAllFound) {
  const size_t above = FoldersAbove();
  struct Case {
    const char* name;
    uint64_t descriptor_limit;
    size_t held;  // folders held once every base was opened
  };
  const Case cases[] = {
      {"no descriptor to spare", 3, 0},
      {"room for the folders above hub only", 4 * above, above},
      {"room for three base folders", 4 * (above + 3), above + 3},
      {"room for all", 1000000, above + kFolders},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyOs fake;
    fake.SetDescriptorLimit(c.descriptor_limit);
    ScopedPlatform use(fake);
    {
      NameLookup names;
      for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kFolders; ++i) {
          std::string path;
          ASSERT_EQ(ReadThrough(fake, names, Given(i), &path),
                    Opened("base " + std::to_string(i)))
              << i;
          EXPECT_EQ(path, Folder(i) + "/base.sqd");
        }
      }
      EXPECT_EQ(fake.folder_descriptors(), c.held);
      // Every base folder held is opened in relative to its descriptor, on
      // both rounds; the others by path.
      const size_t held_bases = c.held > above ? c.held - above : 0;
      EXPECT_EQ(fake.relative_calls(), static_cast<int>(2 * held_bases));
      EXPECT_EQ(fake.open_descriptors(), 0u);
    }
    EXPECT_EQ(fake.folder_descriptors(), 0u) << "closed with the lookup";
  }
}

// The look at a name before its file is written walks the whole path, never
// from the folder the open went through: a folder moved away since keeps its
// files open here, and must not answer for the name.
TEST_F(NamesHeldTest, StatOfTheOpenedNameWalksItsWholePath) {
  struct Step {
    const char* name;
    void (*change)(const std::string& folder, const std::string& opened);
    int err;    // of the stat
    bool same;  // the held file, when err is 0
  };
  const Step steps[] = {
      {"unchanged", [](const std::string&, const std::string&) {}, 0, true},
      {"the folder moved away, a link to it in its place",
       [](const std::string& folder, const std::string&) {
         ASSERT_EQ(std::rename(folder.c_str(), (folder + ".old").c_str()), 0);
         std::filesystem::create_directory_symlink(folder + ".old", folder);
       },
       0, true},
      {"the link replaced by a new folder with a copy",
       [](const std::string& folder, const std::string& opened) {
         std::filesystem::remove(folder);
         MakeDir(folder);
         WriteFile(opened, "copy");
       },
       0, false},
      {"the folder moved away, nothing in its place",
       [](const std::string& folder, const std::string&) {
         std::filesystem::remove_all(folder);
       },
       ENOENT, false},
  };
  struct Case {
    const char* name;
    uint64_t descriptor_limit;  // 3: no folder held
  };
  const Case cases[] = {{"held folder", 1000000}, {"folder not held", 3}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int i = n++;
    FaultyOs fake;
    fake.SetDescriptorLimit(c.descriptor_limit);
    ScopedPlatform use(fake);
    NameLookup names;
    std::string opened;
    IoResult r = names.Open(Given(i), OpenMode::kReadOnly, {}, &opened);
    ASSERT_TRUE(r.ok());
    File held(static_cast<int>(r.value));
    const FileStat was = fake.StatFd(held.fd());
    // The held file keeps a name of its own wherever its folder goes.
    ASSERT_EQ(
        link(opened.c_str(), dir_.Path("held" + std::to_string(i)).c_str()), 0);
    fake.ResetCounts();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      step.change(Folder(i), opened);
      FileStat now = names.StatOpened(opened);
      EXPECT_EQ(now.err, step.err);
      if (step.err == 0) {
        EXPECT_EQ(now.ino == was.ino && now.dev == was.dev, step.same);
      }
    }
    EXPECT_EQ(fake.count(Call::kStatPath), static_cast<int>(std::size(steps)));
    EXPECT_EQ(fake.relative_calls(), 0);
    // Opens still go through the held folder, wherever it went.
    if (c.descriptor_limit > 3) {
      EXPECT_EQ(Read(names, Given(i)), Opened("base " + std::to_string(i)));
    }
  }
}

TEST_F(NamesHeldTest, FolderReplacedAfterItsListingIsReopenedByItsPath) {
  NameLookup names;
  std::string opened;
  EXPECT_EQ(Read(names, Given(2), &opened), Opened("base 2"));
  const size_t held = fake_.folder_descriptors();
  // Another program moves the folder away and puts a new one at its path.
  ASSERT_EQ(std::rename(Folder(2).c_str(), dir_.Path("hub/gone").c_str()), 0);
  MakeDir(Folder(2));
  WriteFile(Folder(2) + "/base.sqd", "new base");
  WriteFile(Folder(2) + "/other.sqd", "new other");
  fake_.ResetCounts();
  // The run sees the folder as it was listed until a name is not found
  // there; the second listing opens the folder at its path again.
  EXPECT_EQ(Read(names, Given(2)), Opened("base 2"));
  EXPECT_EQ(fake_.listings_of(Folder(2)), 0);
  EXPECT_EQ(Read(names, dir_.Path("HUB/F2/OTHER.SQD")), Opened("new other"));
  EXPECT_EQ(fake_.listings_of(Folder(2)), 1);
  EXPECT_EQ(Read(names, Given(2)), Opened("new base"));
  EXPECT_EQ(fake_.folder_descriptors(), held) << "the old one is closed";
  // The name's stat asks the folder now held, the one at the path.
  File base(static_cast<int>(fake_.Open(opened, OpenMode::kReadOnly).value));
  FileStat now = names.StatOpened(opened);
  EXPECT_EQ(now.err, 0);
  EXPECT_EQ(now.ino, fake_.StatFd(base.fd()).ino);
}

TEST_F(NamesHeldTest, RefusedListingOfANewFolderLeavesTheHeldOnesInUse) {
  NameLookup names;
  EXPECT_EQ(Read(names, Given(0)), Opened("base 0"));
  const size_t held = fake_.folder_descriptors();
  fake_.ResetCounts();
  fake_.FailNth(Call::kListDir, 1, EMFILE);
  IoResult r = names.Open(Given(1), OpenMode::kReadOnly);
  EXPECT_EQ(r.err, EMFILE) << "no absence";
  EXPECT_EQ(fake_.folder_descriptors(), held);
  EXPECT_EQ(Read(names, Given(0)), Opened("base 0"));
  EXPECT_EQ(fake_.relative_calls(), 1);
}

}  // namespace
}  // namespace platform
