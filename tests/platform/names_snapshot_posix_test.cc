// A run's view of its folders: each listed at its first use and at most once
// more, whatever happens beside the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/names.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/lookup_fixture.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::FaultyOs;
using testing_support::FileExists;
using testing_support::LookupTest;
using testing_support::MakeDir;
using testing_support::Opened;
using testing_support::WriteFile;

void SetMtime(const std::string& dir, time_t when, long ns = 0) {
  timespec times[2] = {{when, ns}, {when, ns}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

constexpr int kAreas = 40;

// The bases sit two folders down in a folder of their own; the files are in
// lower case and hold their own names, the lookups are in capitals.
class NamesSnapshotTest : public LookupTest {
 protected:
  NamesSnapshotTest() {
    MakeDir(dir_.Path("spool/bases"));
    for (int i = 1; i <= kAreas; ++i) WriteFile(File(i), Name(i));
  }
  static std::string Name(int i) { return "area" + std::to_string(i) + ".sqd"; }
  std::string File(int i) const { return bases_ + "/" + Name(i); }
  std::string Given(int i) const {
    return dir_.Path("SPOOL/BASES/AREA") + std::to_string(i) + ".SQD";
  }

  const std::string bases_ = dir_.Path("spool/bases");
};

TEST_F(NamesSnapshotTest, BusyOrSkewedFolderIsListedOnceAndAnswersAsAQuietOne) {
  struct Case {
    const char* name;
    std::function<void(int)> before_lookup;  // given the lookup's number
  };
  int churn = 0;
  const Case cases[] = {
      {"quiet", [](int) {}},
      {"files created and removed between lookups",
       [&](int i) {
         std::string tmp = bases_ + "/Tmp" + std::to_string(churn++) + ".PKT";
         WriteFile(tmp, "");
         if (i % 2 == 0) std::remove(tmp.c_str());
       }},
      {"modification time an hour ahead",
       [&](int) { SetMtime(bases_, std::time(nullptr) + 3600); }},
      {"modification time changing every few milliseconds",
       [&](int i) { SetMtime(bases_, std::time(nullptr), i * 3000000L); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ResetCounts();
    NameLookup names;
    for (int i = 1; i <= kAreas; ++i) {
      c.before_lookup(i);
      EXPECT_EQ(Read(names, Given(i)), Opened(Name(i))) << i;
    }
    EXPECT_EQ(fake_.listings_of(bases_), 1);
    EXPECT_EQ(fake_.listings_of(dir_.Path("spool")), 1);
    EXPECT_EQ(fake_.listings_of(dir_.path()), 1);
    EXPECT_EQ(fake_.opens_of(File(1)), 1) << "one open per lookup";
  }
}

TEST_F(NamesSnapshotTest, MissingBasesCostOneNewListingOfTheirFolder) {
  NameLookup names;
  EXPECT_EQ(Read(names, Given(1)), Opened(Name(1)));
  fake_.ResetCounts();
  for (int i = kAreas + 1; i <= 3 * kAreas; ++i)
    EXPECT_EQ(Read(names, Given(i)), Opened(ENOENT));
  EXPECT_EQ(fake_.listings_of(bases_), 1);
  EXPECT_EQ(fake_.opens_of(File(kAreas + 1)), 2) << "before and after it";
  EXPECT_EQ(fake_.opens_of(File(kAreas + 2)), 1);
  // A missing folder costs no listing of anything at all.
  fake_.ResetCounts();
  EXPECT_EQ(Read(names, dir_.Path("SPOOL/NONE/AREA1.SQD")), Opened(ENOENT));
  EXPECT_EQ(Read(names, dir_.Path("SPOOL/NONE/AREA2.SQD")), Opened(ENOENT));
  EXPECT_EQ(fake_.count(testing_support::Call::kListDir), 0);
}

TEST_F(NamesSnapshotTest, BaseRenamedAwayAndBackIsFoundOnTheRetry) {
  WriteFile(bases_ + "/Mixed.sqd", "Mixed.sqd");
  NameLookup names;
  EXPECT_EQ(Read(names, dir_.Path("SPOOL/BASES/MIXED.SQD")),
            Opened("Mixed.sqd"));
  // A packer moves the base away and puts it back under another spelling.
  ASSERT_EQ(std::rename((bases_ + "/Mixed.sqd").c_str(),
                        dir_.Path("spool/away").c_str()),
            0);
  ASSERT_EQ(std::rename(dir_.Path("spool/away").c_str(),
                        (bases_ + "/MIXED.SQD").c_str()),
            0);
  fake_.ResetCounts();
  EXPECT_EQ(Read(names, dir_.Path("SPOOL/BASES/MIXED.SQD")),
            Opened("Mixed.sqd"));
  EXPECT_EQ(fake_.listings_of(bases_), 1);
  // The second listing is spent: it happens again, the name stays lost.
  ASSERT_EQ(std::rename((bases_ + "/MIXED.SQD").c_str(),
                        (bases_ + "/Mixed.sqd").c_str()),
            0);
  EXPECT_EQ(Read(names, dir_.Path("SPOOL/BASES/MIXED.SQD")), Opened(ENOENT));
  EXPECT_EQ(fake_.listings_of(bases_), 1);
}

// A walk may start from a folder that an earlier walk passed; once a folder
// on its way is listed anew, it goes through the new listing.
TEST_F(NamesSnapshotTest, WalkAfterANewListingSeesTheFolderReplaced) {
  MakeDir(dir_.Path("spool/Sub/one"));
  WriteFile(dir_.Path("spool/Sub/one/a.sqd"), "old");
  NameLookup names;
  EXPECT_EQ(Read(names, dir_.Path("SPOOL/SUB/ONE/A.SQD")), Opened("old"));
  ASSERT_EQ(std::rename(dir_.Path("spool/Sub").c_str(),
                        dir_.Path("spool/Old").c_str()),
            0);
  MakeDir(dir_.Path("spool/sub/two"));
  WriteFile(dir_.Path("spool/sub/two/b.sqd"), "new");
  fake_.ResetCounts();
  EXPECT_EQ(Read(names, dir_.Path("SPOOL/MISSING.SQD")), Opened(ENOENT));
  EXPECT_EQ(fake_.listings_of(dir_.Path("spool")), 1);
  EXPECT_EQ(Read(names, dir_.Path("SPOOL/SUB/TWO/B.SQD")), Opened("new"));
}

// A link among the folders is followed as the system follows it at each
// walk, whatever an earlier walk through it found.
TEST_F(NamesSnapshotTest, FolderLinkIsAskedAnewAtEachWalk) {
  MakeDir(dir_.Path("real/one"));
  MakeDir(dir_.Path("real/two"));
  WriteFile(dir_.Path("real/one/a.sqd"), "a");
  WriteFile(dir_.Path("real/two/b.sqd"), "b");
  ASSERT_EQ(symlink("real", dir_.Path("link").c_str()), 0);
  NameLookup names;
  EXPECT_EQ(Read(names, dir_.Path("LINK/ONE/A.SQD")), Opened("a"));
  ASSERT_EQ(std::remove(dir_.Path("link").c_str()), 0);
  ASSERT_EQ(symlink("real/one/a.sqd", dir_.Path("link").c_str()), 0);
  fake_.ResetCounts();
  EXPECT_EQ(Read(names, dir_.Path("LINK/TWO/B.SQD")), Opened(ENOTDIR));
  EXPECT_EQ(fake_.count(testing_support::Call::kStatPath), 1);
  EXPECT_EQ(fake_.count(testing_support::Call::kListDir), 0)
      << "nothing is listed through a link to a file";
}

// No listing proves a name absent: each lookup tries it as given once more,
// even right after the same name failed.
TEST_F(NamesSnapshotTest, NameInAFolderMadeAfterTheListingOpensAsGiven) {
  NameLookup names;
  const std::string given = dir_.Path("spool/new/x.sqd");
  EXPECT_EQ(Read(names, given), Opened(ENOENT));
  MakeDir(dir_.Path("spool/new"));
  WriteFile(given, "x.sqd");
  fake_.ResetCounts();
  EXPECT_EQ(Read(names, given), Opened("x.sqd"));
  EXPECT_EQ(fake_.count(testing_support::Call::kListDir), 0);
}

TEST_F(NamesSnapshotTest, LaterSpellingsAreSeenByTheNextRun) {
  NameLookup run;
  EXPECT_EQ(Read(run, Given(7)), Opened(Name(7)));
  WriteFile(bases_ + "/AREA7.SQD", "AREA7.SQD");
  EXPECT_EQ(Read(run, Given(7)), Opened(Name(7)))
      << "the old spelling still opens";
  NameLookup next_run;
  EXPECT_EQ(Read(next_run, Given(7)), Opened("AREA7.SQD"));
  // A folder in the exact spelling that appears later, the same way.
  MakeDir(dir_.Path("SPOOL/BASES"));
  WriteFile(dir_.Path("SPOOL/BASES/AREA8.SQD"), "other folder");
  EXPECT_EQ(Read(next_run, Given(8)), Opened(Name(8)));
  NameLookup third_run;
  EXPECT_EQ(Read(third_run, Given(8)), Opened("other folder"));
}

TEST_F(NamesSnapshotTest, FolderOfLowerCaseNamesNeedsOneOpenPerLookup) {
  NameLookup names;
  EXPECT_EQ(Read(names, Given(1)), Opened(Name(1)));
  fake_.ResetCounts();
  for (int i = 1; i <= kAreas; ++i)
    EXPECT_EQ(Read(names, Given(i)), Opened(Name(i)));
  EXPECT_EQ(fake_.count(testing_support::Call::kOpen), kAreas);
  EXPECT_EQ(fake_.count(testing_support::Call::kListDir), 0);
  EXPECT_EQ(fake_.count(testing_support::Call::kStatFd), 0);
  EXPECT_FALSE(FileExists(bases_ + "/AREA1.SQD"));
}

}  // namespace
}  // namespace platform
