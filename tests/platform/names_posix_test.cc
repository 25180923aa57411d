#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/name_parts.h"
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
using testing_support::ReadFile;
using testing_support::WriteFile;

std::string Backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Every regular file holds its own name.
class NamesTest : public LookupTest {
 protected:
  NamesTest() {
    MakeDir(dir_.Path("dir/sub"));
    MakeDir(dir_.Path("two"));
    MakeDir(dir_.Path("TWO"));
    MakeDir(dir_.Path("directory"));
    MakeDir(dir_.Path("ZDIR.TXT"));
    for (const char* f : {"ALPHA.CFG", "Alpha.cfg", "alpha.Cfg", "lower.txt",
                          "LOWER.TXT", "only.txt", "VARIANT.TXT", "Zdir.txt",
                          "dir/sub/file.txt", "two/f.txt", "TWO/f.txt",
                          "\xe1rea-long.txt", "dir/sub/\xe1rea-long.txt"})
      WriteFile(dir_.Path(f), f);
    EXPECT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0644), 0);
    EXPECT_EQ(symlink("/dev/zero", dir_.Path("zero").c_str()), 0);
    EXPECT_EQ(symlink("only.txt", dir_.Path("link.txt").c_str()), 0);
    EXPECT_EQ(symlink("nowhere", dir_.Path("dangling").c_str()), 0);
    EXPECT_EQ(symlink("directory", dir_.Path("dirlink").c_str()), 0);
  }
};

TEST_F(NamesTest, OpensAsDosWould) {
  const std::string root = dir_.path();
  struct Case {
    const char* name;
    std::string given;
    Opened opens;  // the file read, or the code of the refusal
  };
  const Case cases[] = {
      {"exact spelling beats a variant earlier in byte order",
       root + "/Alpha.cfg", "Alpha.cfg"},
      {"first variant in byte order", root + "/alpha.CFG", "ALPHA.CFG"},
      {"exact all-lower-case spelling beats capital variants",
       root + "/lower.txt", "lower.txt"},
      {"a capital variant sorts before the lower-case one", root + "/Lower.Txt",
       "LOWER.TXT"},
      {"capitals find a lower-case file", root + "/ONLY.TXT", "only.txt"},
      {"lower case finds a capital file", root + "/variant.txt", "VARIANT.TXT"},
      {"directories match regardless of case", root + "/DIR/Sub/FILE.TXT",
       "dir/sub/file.txt"},
      {"exact spelling of a directory wins", root + "/two/F.TXT", "two/f.txt"},
      {"first directory variant in byte order", root + "/Two/F.TXT",
       "TWO/f.txt"},
      {"backslash separates", Backslashed(root + "/dir/sub/file.txt"),
       "dir/sub/file.txt"},
      {"repeated and mixed separators count as one",
       root + "//DIR\\\\/sub\\//file.txt", "dir/sub/file.txt"},
      {"trailing blanks and tabs are dropped", root + "/ONLY.TXT \t \t",
       "only.txt"},
      {"a symbolic link to a regular file opens", root + "/LINK.TXT",
       "only.txt"},
      {"bytes above ASCII keep their case", root + "/\xe1REA-LONG.TXT",
       "\xe1rea-long.txt"},
      {"a byte above ASCII is no capital", root + "/\xc1REA-LONG.TXT", ENOENT},
      {"a byte above ASCII is no capital, in a folder of lower-case names",
       root + "/DIR/SUB/\xc1REA-LONG.TXT", ENOENT},
      {"a missing file", root + "/NOTHERE.TXT", ENOENT},
      {"a missing directory", root + "/nodir/only.txt", ENOENT},
      {"a file where a directory is wanted", root + "/only.txt/x", ENOTDIR},
      {"a directory is no file", root + "/DIRECTORY", EISDIR},
      {"a FIFO is no file", root + "/FIFO", kErrNotRegular},
      {"a link to a device is no file", root + "/ZERO", kErrNotRegular},
      {"a dangling link is no file", root + "/DANGLING", ENOENT},
      {"a link to a directory is no file", root + "/DIRLINK", EISDIR},
      {"the chosen variant is a directory, another is a file",
       root + "/zdir.TXT", EISDIR},
      {"the root is no file", "/", EISDIR},
      {"nothing given", "  ", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NameLookup names;
    EXPECT_EQ(Read(names, c.given), c.opens);
    EXPECT_EQ(fake_.open_descriptors(), 0u);
  }
}

TEST_F(NamesTest, AppendsToAVariantOrCreatesAsWritten) {
  const std::string root = dir_.path();
  struct Case {
    const char* name;
    std::string given;     // in capitals, as the scanner hands it over
    std::string written;   // as squish.cfg spells it
    const char* appended;  // the file that got the text; null: no open
  };
  const Case cases[] = {
      {"created under the written spelling", root + "/DIR/SUB/NEW.LOG",
       root + "/dir/sub/New.log", "dir/sub/New.log"},
      {"created as given without a written spelling", root + "/DIR/SUB/B.LOG",
       "", "dir/sub/B.LOG"},
      {"a written spelling of another name is not used",
       root + "/DIR/SUB/C.LOG", root + "/dir/sub/d.log", "dir/sub/C.LOG"},
      {"an existing lower-case variant is appended to", root + "/ONLY.TXT",
       root + "/Only.txt", "only.txt"},
      {"an existing capital variant is appended to", root + "/VARIANT.TXT",
       root + "/variant.txt", "VARIANT.TXT"},
      {"the exact spelling is appended to", root + "/ALPHA.CFG",
       root + "/alpha.cfg", "ALPHA.CFG"},
      {"a directory does not open", root + "/DIRECTORY", root + "/directory",
       nullptr},
      {"a FIFO does not open", root + "/FIFO", root + "/fifo", nullptr},
      {"a missing directory does not open", root + "/NODIR/X.LOG",
       root + "/nodir/x.log", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NameLookup names;
    IoResult r = names.Open(c.given, OpenMode::kAppendCreate, c.written);
    if (c.appended == nullptr) {
      EXPECT_FALSE(r.ok());
      continue;
    }
    ASSERT_TRUE(r.ok());
    const std::string path = dir_.Path(c.appended);
    const std::string before = FileExists(path) ? ReadFile(path) : "";
    fake_.WriteAt(static_cast<int>(r.value), kAtEnd, "+", 1);
    fake_.Close(static_cast<int>(r.value));
    EXPECT_EQ(ReadFile(path), before + "+");
  }
  EXPECT_FALSE(FileExists(dir_.Path("dir/sub/NEW.LOG")));
  EXPECT_FALSE(FileExists(dir_.Path("Only.txt")));
  EXPECT_EQ(fake_.open_descriptors(), 0u);
}

TEST_F(NamesTest, TellsDirectories) {
  const std::string root = dir_.path();
  struct Case {
    std::string given;
    bool is_dir;
  };
  const Case cases[] = {{root + "/DIR", true},
                        {root + "/dir/SUB/", true},
                        {root + "/DIRLINK", true},
                        {root + "/ONLY.TXT", false},
                        {root + "/FIFO", false},
                        {root + "/NODIR", false},
                        {"/", true},
                        {".", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    NameLookup names;
    EXPECT_EQ(names.IsDirectory(c.given), c.is_dir);
  }
}

TEST_F(NamesTest, OpenByNameUsesTheInstalledPlatformsLookup) {
  ScopedPlatform run(fake_);
  IoResult r = OpenByName(dir_.Path("ONLY.TXT"), OpenMode::kReadOnly);
  ASSERT_TRUE(r.ok());
  fake_.Close(static_cast<int>(r.value));
  fake_.ResetCounts();
  r = OpenByName(dir_.Path("ONLY.TXT"), OpenMode::kReadOnly);
  ASSERT_TRUE(r.ok());
  fake_.Close(static_cast<int>(r.value));
  EXPECT_EQ(fake_.count(testing_support::Call::kListDir), 0);
  IoResult missing = OpenByName(dir_.Path("NODIR/X"), OpenMode::kReadOnly);
  EXPECT_EQ(missing.err, ENOENT);
}

// The last component found without parsing must be the one Parse gives, or
// a log could be created under another spelling than the written one.
TEST(NamePartsTest, LastComponentIsParsesLastComponent) {
  const char* const cases[] = {
      "",     "/",          "a",       "a/b",     "a\\b",
      "a/b/", "a/b//\\",    "a/b  \t", "a/b/ \t", "/x.sqd",
      "x y",  "dir\\X.LOG", "  ",      "a/ b",    "\\\\srv\\share\\f",
  };
  for (const char* name : cases) {
    Parsed p = Parse(name);
    std::string_view want = p.comps.empty() ? "" : p.comps.back();
    EXPECT_EQ(LastComponent(name), want) << "name '" << name << "'";
  }
}

TEST(NamePartsTest, EqualFoldedIgnoresAsciiCaseOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } const cases[] = {
      {"", "", true},          {"arlimat.log", "ARLIMAT.LOG", true},
      {"a", "", false},        {"ab", "abc", false},
      {"a@", "A`", false},     {"[", "{", false},
      {"\xc4", "\xe4", false}, {"Z9_", "z9_", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EqualFolded(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace platform
