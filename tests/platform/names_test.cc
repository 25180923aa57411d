#include "platform/names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string>

#include "support/faulty_os.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::FaultyOs;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Works on its own copy and turns every slash, those of the temporary root included, so the lookup
// gets an absolute path that starts with a backslash.
std::string Backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Moves a directory's modification time an hour back, so that a listing of
// it is old enough to be trusted by the lookup cache.
void AgeDirectory(const std::string& dir) {
  timespec times[2];
  times[0].tv_sec = std::time(nullptr) - 3600;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

class NamesTest : public ::testing::Test {
 protected:
  NamesTest() : guard_(fake_) {
    for (const char* f : {"ALPHA.CFG", "Alpha.cfg", "alpha.Cfg", "lower.txt",
                          "LOWER.TXT", "only.txt", "dir/sub/file.txt"}) {
      if (std::string(f).find('/') != std::string::npos)
        MakeDir(dir_.Path("dir/sub"));
      WriteFile(dir_.Path(f), f);
    }
  }

  TempDir dir_;
  FaultyOs fake_;
  ScopedOs guard_;
};

TEST_F(NamesTest, ResolvesAsDosWould) {
  const std::string root = dir_.path();
  struct Case {
    const char* name;
    std::string given;
    bool for_create;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"exact spelling beats a variant earlier in byte order",
       root + "/Alpha.cfg", false, root + "/Alpha.cfg"},
      {"first variant in byte order", root + "/alpha.CFG", false,
       root + "/ALPHA.CFG"},
      {"exact all-lower-case spelling beats capital variants",
       root + "/lower.txt", false, root + "/lower.txt"},
      {"a capital variant sorts before the lower-case one", root + "/Lower.Txt",
       false, root + "/LOWER.TXT"},
      {"capitals find a lower-case file", root + "/ONLY.TXT", false,
       root + "/only.txt"},
      {"directories match regardless of case", root + "/DIR/Sub/FILE.TXT",
       false, root + "/dir/sub/file.txt"},
      {"backslash separates", Backslashed(root + "/dir/sub/file.txt"), false,
       root + "/dir/sub/file.txt"},
      {"repeated and mixed separators count as one",
       root + "//DIR\\\\/sub\\//file.txt", false, root + "/dir/sub/file.txt"},
      {"trailing blanks and tabs are dropped", root + "/ONLY.TXT \t \t", false,
       root + "/only.txt"},
      {"a missing directory resolves to nothing", root + "/nodir/only.txt",
       false, std::nullopt},
      {"a file where a directory is wanted resolves to nothing",
       root + "/only.txt/x", false, std::nullopt},
      {"create keeps the given spelling without a variant",
       root + "/DIR/SUB/New.Log", true, root + "/dir/sub/New.Log"},
      {"create uses an existing variant of the file", root + "/ONLY.TXT ", true,
       root + "/only.txt"},
      {"create needs its directories", root + "/nodir/New.Log", true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> got =
        c.for_create ? ResolveNameForCreate(c.given) : ResolveName(c.given);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(NamesTest, OpenByNameOpensTheResolvedFileAndCreatesWithGivenSpelling) {
  IoResult r =
      OpenByName(dir_.Path("DIR\\SUB\\FILE.TXT  "), OpenMode::kReadOnly);
  ASSERT_TRUE(r.ok());
  char buf[32];
  IoResult got =
      CurrentOs().ReadAt(static_cast<int>(r.value), 0, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(got.value)),
            "dir/sub/file.txt");
  CurrentOs().Close(static_cast<int>(r.value));

  IoResult missing =
      OpenByName(dir_.Path("NODIR/FILE.TXT"), OpenMode::kReadOnly);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.err, ENOENT);

  IoResult created =
      OpenByName(dir_.Path("Dir/New.Log"), OpenMode::kAppendCreate);
  ASSERT_TRUE(created.ok());
  CurrentOs().Close(static_cast<int>(created.value));
  EXPECT_TRUE(testing_support::FileExists(dir_.Path("dir/New.Log")));
  EXPECT_EQ(fake_.open_descriptors(), 0u);
}

TEST_F(NamesTest, VariantCreatedAfterALookupIsSeenOnceTheDirectoryChanged) {
  const std::string d = dir_.Path("late");
  MakeDir(d);
  WriteFile(d + "/data.txt", "");
  AgeDirectory(d);
  EXPECT_EQ(ResolveName(d + "/DATA.TXT"), d + "/data.txt");
  WriteFile(d + "/DATA.TXT", "");  // the exact spelling now exists
  EXPECT_EQ(ResolveName(d + "/DATA.TXT"), d + "/DATA.TXT");
}

// A remembered directory must not outlive a change to a folder on its way:
// an exact spelling created there later wins over the variant found first.
TEST_F(NamesTest, DirectoryInExactSpellingCreatedLaterWinsOverRememberedVariant) {
  MakeDir(dir_.Path("late/sub"));
  WriteFile(dir_.Path("late/sub/x"), "");
  AgeDirectory(dir_.Path("late/sub"));
  AgeDirectory(dir_.Path("late"));
  EXPECT_EQ(ResolveName(dir_.Path("late/SUB/x")), dir_.Path("late/sub/x"));
  EXPECT_EQ(ResolveName(dir_.Path("late/SUB/x")), dir_.Path("late/sub/x"));
  MakeDir(dir_.Path("late/SUB"));
  WriteFile(dir_.Path("late/SUB/x"), "");
  EXPECT_EQ(ResolveName(dir_.Path("late/SUB/x")), dir_.Path("late/SUB/x"));
}

}  // namespace
}  // namespace platform
