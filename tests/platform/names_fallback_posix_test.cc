// What a listing cannot settle: a folder that lists empty or not at all
// while its files open, and a system that refuses descriptors or memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

#include "platform/names.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/lookup_fixture.h"
#include "support/skips.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::FileExists;
using testing_support::LookupTest;
using testing_support::MakeDir;
using testing_support::Opened;
using testing_support::ReadFile;
using testing_support::ReadThrough;
using testing_support::TempDir;
using testing_support::WriteFile;

// Every regular file holds its own name.
class NamesFallbackTest : public LookupTest {
 protected:
  NamesFallbackTest() {
    MakeDir(dir_.Path("share/sub"));
    for (const char* f : {"share/UPPER.SQD", "share/lower.sqd",
                          "share/sub/file.sqd", "share/Mixed.sqd"})
      WriteFile(dir_.Path(f), f);
    // The lookups below start in a folder whose parents are listed already.
    IoResult r = names_.Open(dir_.Path("share/lower.sqd"), OpenMode::kReadOnly);
    EXPECT_TRUE(r.ok());
    fake_.Close(static_cast<int>(r.value));
    fake_.ResetCounts();
  }

  using LookupTest::Read;
  Opened Read(const std::string& name) { return Read(names_, name); }

  NameLookup names_;
};

TEST(NamesFallback, ListingThatShowsNothingStillOpensTheNameAsGiven) {
  TempDir dir;
  MakeDir(dir.Path("share/sub"));
  MakeDir(dir.Path("share/FOLDER.SQD"));
  for (const char* f :
       {"share/UPPER.SQD", "share/lower.sqd", "share/sub/file.sqd"})
    WriteFile(dir.Path(f), f);
  ASSERT_EQ(mkfifo(dir.Path("share/FIFO.SQD").c_str(), 0644), 0);
  struct Case {
    const char* name;
    bool list_fails;    // else the listing of share shows nothing
    std::string given;  // under the temp dir, backslashes and all
    Opened outcome;
    int opens;  // of every kind, all spellings
  };
  const Case cases[] = {
      {"a capital name", false, "share/UPPER.SQD", "share/UPPER.SQD", 3},
      {"separators cleaned", false, "share\\\\UPPER.SQD  ", "share/UPPER.SQD",
       3},
      {"a lower-case name opens at once", false, "share/LOWER.SQD",
       "share/lower.sqd", 1},
      {"a folder on the way missing from its listing", false,
       "share/sub/file.sqd", "share/sub/file.sqd", 1},
      {"an absent name", false, "share/NONE.SQD", ENOENT, 3},
      {"a folder is no file", false, "share/FOLDER.SQD", EISDIR, 3},
      {"a FIFO is no file", false, "share/FIFO.SQD", kErrNotRegular, 3},
      {"a folder that cannot be listed", true, "share/UPPER.SQD",
       "share/UPPER.SQD", 1},
      // The spelling given is the one tried, before and after the second
      // listing; a name that something answers is not tried again.
      {"unlisted, a FIFO is no file", true, "share/FIFO.SQD", kErrNotRegular,
       1},
      {"unlisted, an absent name", true, "share/none.sqd", ENOENT, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyOs fake;
    ScopedPlatform use(fake);
    NameLookup names;
    // Every folder above share is listed as it is.
    names.IsDirectory(dir.Path("share"));
    fake.ResetCounts();
    if (c.list_fails)
      fake.FailNth(Call::kListDir, 1, EACCES, true);
    else
      fake.ListNothing(dir.Path("share"));
    std::string given = dir.path() + "/" + c.given;
    EXPECT_EQ(ReadThrough(fake, names, given), c.outcome);
    EXPECT_EQ(fake.count(Call::kOpen), c.opens);
    EXPECT_EQ(fake.open_descriptors(), 0u);
  }
}

TEST(NamesFallback, LogInAFolderListedEmptyIsCreatedAsWritten) {
  TempDir dir;
  FaultyOs fake;
  ScopedPlatform use(fake);
  fake.ListNothing(dir.path());
  NameLookup names;
  IoResult r = names.Open(dir.Path("LOGS/ARLIMAT.LOG"), OpenMode::kAppendCreate,
                          dir.Path("logs/Arlimat.log"));
  EXPECT_EQ(r.err, ENOENT) << "no folder, nothing created";
  MakeDir(dir.Path("logs"));
  NameLookup next_run;
  r = next_run.Open(dir.Path("LOGS/ARLIMAT.LOG"), OpenMode::kAppendCreate,
                    dir.Path("logs/Arlimat.log"));
  ASSERT_TRUE(r.ok());
  fake.Close(static_cast<int>(r.value));
  EXPECT_TRUE(FileExists(dir.Path("logs/Arlimat.log")));
}

// Descriptors or memory refused say nothing of a name: the lookup hands the
// errno on, lists nothing twice and tries no other spelling.
TEST_F(NamesFallbackTest, RefusedDescriptorsOrMemoryComeBackAsTheyCame) {
  struct Case {
    const char* name;
    void (*arm)(FaultyOs&);
    int err;
    int listings;  // of the folder looked in
    int opens;
  };
  const Case cases[] = {
      {"listing refused a descriptor",
       [](FaultyOs& os) { os.FailNth(Call::kListDir, 1, EMFILE); }, EMFILE, 1,
       0},
      {"listing refused by the system's table",
       [](FaultyOs& os) { os.FailNth(Call::kListDir, 1, ENFILE); }, ENFILE, 1,
       0},
      {"listing out of memory",
       [](FaultyOs& os) { os.FailNth(Call::kListDir, 1, ENOMEM); }, ENOMEM, 1,
       0},
      {"listing throws bad_alloc",
       [](FaultyOs& os) { os.ThrowInListingNth(1); }, ENOMEM, 1, 0},
      {"open refused a descriptor",
       [](FaultyOs& os) { os.FailNth(Call::kOpen, 1, EMFILE); }, EMFILE, 1, 1},
      {"open out of memory",
       [](FaultyOs& os) { os.FailNth(Call::kOpen, 1, ENOMEM); }, ENOMEM, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own for each case, so that its first listing is the
    // one that fails.
    const std::string folder = dir_.Path(std::string("share/") + c.name);
    MakeDir(folder);
    WriteFile(folder + "/Base.sqd", "Base.sqd");
    NameLookup names;
    names.IsDirectory(dir_.Path("share/x"));
    fake_.ResetCounts();
    c.arm(fake_);
    EXPECT_EQ(Read(names, folder + "/BASE.SQD"), Opened(c.err));
    EXPECT_EQ(fake_.listings_of(folder), c.listings);
    EXPECT_EQ(fake_.count(Call::kOpen), c.opens);
    EXPECT_EQ(fake_.open_descriptors(), 0u);
  }
}

TEST_F(NamesFallbackTest, FolderOnTheWayRefusedIsNoMissingFolder) {
  fake_.FailNth(Call::kListDir, 1, EMFILE);
  EXPECT_EQ(Read(dir_.Path("share/SUB/FILE.SQD")), Opened(EMFILE));
  EXPECT_EQ(fake_.listings_of(dir_.Path("share")), 0) << "listed before";
  EXPECT_EQ(fake_.listings_of(dir_.Path("share/sub")), 1);
  EXPECT_EQ(fake_.count(Call::kOpen), 0);
  // The refusal stays with the folder: no second listing, no absence.
  EXPECT_EQ(Read(dir_.Path("share/SUB/FILE.SQD")), Opened(EMFILE));
  EXPECT_EQ(fake_.listings_of(dir_.Path("share/sub")), 1);
  EXPECT_FALSE(names_.IsDirectory(dir_.Path("share/SUB/X")));
}

TEST_F(NamesFallbackTest, AbsentNameCostsOneOpenAsGivenAndNoMore) {
  EXPECT_EQ(Read(dir_.Path("SHARE/NONE.SQD")), Opened(ENOENT));
  EXPECT_EQ(fake_.opens_of(dir_.Path("share/none.sqd")), 2)
      << "before and after the folder's second listing";
  EXPECT_EQ(fake_.opens_of(dir_.Path("SHARE/NONE.SQD")), 1) << "as given";
  EXPECT_EQ(fake_.count(Call::kOpen), 3);
  // Spelled as the folder is: the spelling given was the one just tried.
  fake_.ResetCounts();
  EXPECT_EQ(Read(dir_.Path("share/none2.sqd")), Opened(ENOENT));
  EXPECT_EQ(fake_.count(Call::kOpen), 1);
  EXPECT_EQ(fake_.count(Call::kListDir), 0) << "the second listing is spent";
  // A name the listing answers costs no open more.
  fake_.ResetCounts();
  EXPECT_EQ(Read(dir_.Path("SHARE/MIXED.SQD")), Opened("share/Mixed.sqd"));
  EXPECT_EQ(fake_.count(Call::kOpen), 1);
  EXPECT_EQ(fake_.count(Call::kStatFd), 0);
}

// Valgrind keeps descriptors and address space of its own, out of the
// reach of the limits these tests set.
bool UnderValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

// With no descriptor left, neither a listing nor an open says anything of a
// name: the lookup hands EMFILE on, in a real process under a real limit.
TEST(NamesLimits, NoDescriptorLeftIsEMFILEAndNoAbsence) {
  if (UnderValgrind())
    SKIP_REFUSED_HERE()
        << "valgrind keeps descriptors of its own above the limit";
  TempDir dir;
  MakeDir(dir.Path("listed"));
  MakeDir(dir.Path("new"));
  WriteFile(dir.Path("listed/Base.sqd"), "");
  WriteFile(dir.Path("new/Base.sqd"), "");
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    NameLookup names;
    names.IsDirectory(dir.Path("listed/x"));  // lists every folder but "new"
    // Every descriptor below the lowest free one is taken.
    int lowest = dup(0);
    if (lowest < 0) _exit(2);
    close(lowest);
    rlimit rl{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(2);
    IoResult open =
        names.Open(dir.Path("LISTED/BASE.SQD"), OpenMode::kReadOnly);
    IoResult list = names.Open(dir.Path("NEW/BASE.SQD"), OpenMode::kReadOnly);
    _exit(open.err != EMFILE ? 3 : list.err != EMFILE ? 4 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: no limit set, 3: the open's answer, 4: the listing's answer";
}

#if defined(__SANITIZE_ADDRESS__)
#define ARLIMAT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARLIMAT_ADDRESS_SANITIZER 1
#endif
#endif

#ifndef ARLIMAT_ADDRESS_SANITIZER
// The address space the process maps now, in bytes.
size_t MappedBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
  std::fclose(f);
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
#endif

// A hub's folder of many mixed-case names, listed under a memory limit that
// its names do not fit in: the lookup says ENOMEM, and the process lives on.
TEST(NamesMemory, ListingBeyondTheMemoryLimitIsENOMEMAndNoAbort) {
#ifdef ARLIMAT_ADDRESS_SANITIZER
  SKIP_REFUSED_HERE()
      << "the address sanitizer needs more address space than the "
         "limit leaves";
#else
  if (UnderValgrind())
    SKIP_REFUSED_HERE() << "valgrind maps the address space itself";
  TempDir dir;
  MakeDir(dir.Path("hub"));
  constexpr int kNames = 100000;
  for (int i = 0; i < kNames; ++i) {
    std::string name = dir.Path("hub/Area") + std::to_string(i) + ".Sqd";
    int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    NameLookup names;
    names.IsDirectory(dir.Path("x"));  // lists the folders above hub
    // Room for the lookup's work, not for 100,000 names twice over.
    size_t limit = MappedBytes() + (4u << 20);
    rlimit rl{limit, limit};
    if (MappedBytes() == 0 || setrlimit(RLIMIT_AS, &rl) != 0) _exit(2);
    IoResult r = names.Open(dir.Path("HUB/AREA1.SQD"), OpenMode::kReadOnly);
    _exit(r.err == ENOMEM ? 0 : r.ok() ? 3 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: no limit set, 3: the names fitted, 4: another error";
#endif
}

}  // namespace
}  // namespace platform
