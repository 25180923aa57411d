// Symbolic links as the last component of a name: followed only when every
// link of the chain belongs to the run's user or to the owner of the file it
// ends at. Other users' links need lchown, so these tests need root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/names.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/lookup_fixture.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace platform {
namespace {

using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::FileExists;
using testing_support::kUnprivilegedId;
using testing_support::LookupTest;
using testing_support::MakeDir;
using testing_support::Opened;
using testing_support::ReadFile;
using testing_support::WriteFile;

constexpr uid_t kOther = kUnprivilegedId;

// Every regular file holds its own name; links are made by the run's user
// unless given to kOther.
class NamesLinksTest : public LookupTest {
 protected:
  NamesLinksTest() {
    MakeDir(dir_.Path("sub"));
    for (const char* f : {"mine.txt", "theirs.txt", "victim.txt"})
      WriteFile(dir_.Path(f), f);
    Own(dir_.Path("theirs.txt"), kOther);
  }

  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "giving a link to another user needs root";
  }

  void Link(const std::string& target, const std::string& rel,
            uid_t owner = 0) {
    ASSERT_EQ(symlink(target.c_str(), dir_.Path(rel).c_str()), 0) << rel;
    if (owner != 0) Own(dir_.Path(rel), owner);
  }
  static void Own(const std::string& path, uid_t owner) {
    ASSERT_EQ(lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
  }
};

TEST_F(NamesLinksTest, FollowsOnlyLinksOfTheUserOrOfTheTargetsOwner) {
  Link("mine.txt", "own");
  Link("mine.txt", "foreign", kOther);
  Link("theirs.txt", "theirs_own", kOther);
  Link("theirs.txt", "to_theirs");
  Link("../mine.txt", "sub/relative");
  Link(dir_.Path("mine.txt"), "absolute");
  Link("own", "chain_own");
  Link("foreign", "chain_mid_foreign");
  Link("own", "chain_end_foreign", kOther);
  Link("theirs_own", "chain_to_theirs", kOther);
  Link("nowhere", "dangling");
  Link("nowhere", "dangling_foreign", kOther);
  Link("sub", "to_folder");
  Link("/dev/null", "to_device");
  Link("loop_b", "loop_a");
  Link("loop_a", "loop_b");
  // A chain of 40 links is as long as the kernel follows; 41 is one too many.
  Link("mine.txt", "hop0");
  for (int i = 1; i <= 40; ++i)
    Link("hop" + std::to_string(i - 1), "hop" + std::to_string(i));

  struct Case {
    const char* name;
    const char* given;
    Opened outcome;
  };
  const Case cases[] = {
      {"the user's own link", "OWN", "mine.txt"},
      {"another user's link to the user's file", "FOREIGN", kErrForeignLink},
      {"a link of the target's owner", "THEIRS_OWN", "theirs.txt"},
      {"the user's link to another's file", "TO_THEIRS", "theirs.txt"},
      {"a relative target from the link's folder", "SUB/RELATIVE", "mine.txt"},
      {"an absolute target", "ABSOLUTE", "mine.txt"},
      {"a chain of the user's links", "CHAIN_OWN", "mine.txt"},
      {"a foreign link inside a chain", "CHAIN_MID_FOREIGN", kErrForeignLink},
      {"a foreign link at the start of a chain", "CHAIN_END_FOREIGN",
       kErrForeignLink},
      {"a chain of the target owner's links", "CHAIN_TO_THEIRS", "theirs.txt"},
      {"a dangling link", "DANGLING", ENOENT},
      {"another user's dangling link", "DANGLING_FOREIGN", kErrForeignLink},
      {"a link to a folder", "TO_FOLDER", EISDIR},
      {"a link to a device", "TO_DEVICE", kErrNotRegular},
      {"a loop", "LOOP_A", ELOOP},
      {"40 links", "HOP39", "mine.txt"},
      {"41 links", "HOP40", ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NameLookup names;
    EXPECT_EQ(Read(names, dir_.Path(c.given)), c.outcome);
    EXPECT_EQ(fake_.open_descriptors(), 0u);
  }
  EXPECT_EQ(ErrorText(kErrForeignLink), "symbolic link owned by another user");
}

TEST_F(NamesLinksTest, AppendsOnlyThroughAllowedLinksAndCreatesNothing) {
  Link("mine.txt", "own.log");
  Link("mine.txt", "foreign.log", kOther);
  Link("new.log", "dangling.log");
  Link("newer.log", "foreign_dangling.log", kOther);
  struct Case {
    const char* given;
    int err;  // 0: appended to mine.txt
  };
  const Case cases[] = {{"OWN.LOG", 0},
                        {"FOREIGN.LOG", kErrForeignLink},
                        {"DANGLING.LOG", ENOENT},
                        {"FOREIGN_DANGLING.LOG", kErrForeignLink}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string before = ReadFile(dir_.Path("mine.txt"));
    NameLookup names;
    IoResult r = names.Open(dir_.Path(c.given), OpenMode::kAppendCreate,
                            dir_.Path(c.given));
    EXPECT_EQ(r.err, c.err);
    if (r.ok()) {
      fake_.WriteAt(static_cast<int>(r.value), kAtEnd, "+", 1);
      fake_.Close(static_cast<int>(r.value));
    }
    EXPECT_EQ(ReadFile(dir_.Path("mine.txt")),
              before + (c.err == 0 ? "+" : ""));
  }
  EXPECT_FALSE(FileExists(dir_.Path("new.log")));
  EXPECT_FALSE(FileExists(dir_.Path("newer.log")));
  EXPECT_FALSE(FileExists(dir_.Path("DANGLING.LOG")));
  EXPECT_EQ(fake_.open_descriptors(), 0u);
}

// The listing saw a regular file; a link put in its place afterwards is
// caught by the open and judged like one the listing had shown.
TEST_F(NamesLinksTest, LinkSwappedInAfterTheListingIsJudged) {
  struct Case {
    const char* name;
    uid_t owner;
    Opened outcome;
  };
  const Case cases[] = {
      {"another user's link", kOther, kErrForeignLink},
      {"the user's own link", 0, "mine.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_.Path("victim.txt"), "victim.txt");
    NameLookup names;
    ASSERT_EQ(Read(names, dir_.Path("VICTIM.TXT")), Opened("victim.txt"));
    ASSERT_EQ(std::remove(dir_.Path("victim.txt").c_str()), 0);
    Link("mine.txt", "victim.txt", c.owner);
    fake_.ResetCounts();
    EXPECT_EQ(Read(names, dir_.Path("VICTIM.TXT")), c.outcome);
    EXPECT_EQ(fake_.count(Call::kListDir), 0) << "the listing still stands";
    EXPECT_EQ(fake_.open_descriptors(), 0u);
    ASSERT_EQ(std::remove(dir_.Path("victim.txt").c_str()), 0);
  }
  // The same for a log: nothing is appended through the link.
  NameLookup names;
  WriteFile(dir_.Path("victim.txt"), "victim.txt");
  ASSERT_EQ(Read(names, dir_.Path("VICTIM.TXT")), Opened("victim.txt"));
  ASSERT_EQ(std::remove(dir_.Path("victim.txt").c_str()), 0);
  Link("mine.txt", "victim.txt", kOther);
  IoResult r = names.Open(dir_.Path("VICTIM.TXT"), OpenMode::kAppendCreate,
                          dir_.Path("victim.txt"));
  EXPECT_EQ(r.err, kErrForeignLink);
  EXPECT_EQ(ReadFile(dir_.Path("mine.txt")), "mine.txt");
}

// A listing that shows nothing still leaves the name's own spelling, and a
// link found there is judged all the same.
TEST_F(NamesLinksTest, NameTriedAsGivenIsJudgedToo) {
  Link("mine.txt", "FOREIGN.TXT", kOther);
  Link("mine.txt", "OWN.TXT");
  fake_.ListNothing(dir_.path());
  NameLookup names;
  EXPECT_EQ(Read(names, dir_.Path("FOREIGN.TXT")), Opened(kErrForeignLink));
  EXPECT_EQ(Read(names, dir_.Path("OWN.TXT")), Opened("mine.txt"));
  EXPECT_EQ(fake_.open_descriptors(), 0u);
}

}  // namespace
}  // namespace platform
