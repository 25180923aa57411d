/*
 * Checks which file LocateConfig opens for a given setting and PATH, on a real folder tree reached
 * through a FaultyOs. The fixture builds the tree for each test, and each file holds a text naming
 * its place, so the first line read tells which copy was found. Both tests walk a table, changing
 * the working directory for each row before they call the locator. The first covers the choice of
 * file; the second makes one open fail and checks the error, the name reported and that a later
 * copy stays unopened.
 */
#include "tool/config_locator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/names.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/temp_dir.h"

namespace tool {
namespace {

using testing_support::FaultyOs;
using testing_support::MakeDir;
using testing_support::TempDir;
using testing_support::WriteFile;

// What separates PATH entries on this system, and the name opened for b's
// SQUISH.CFG: Windows ignores case, so no case variant is looked for there.
#ifdef _WIN32
const std::string kSep = ";";
const std::string kBSquishCfgOpened = "/b/squish.cfg";
#else
const std::string kSep = ":";
const std::string kBSquishCfgOpened = "/b/SQUISH.CFG";
#endif

// The working directory belongs to the whole process, so a test that changes it has to put it back
// for the tests that follow.
class CwdGuard {
 public:
  CwdGuard() : saved_(std::filesystem::current_path()) {}
  ~CwdGuard() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

class ConfigLocatorTest : public ::testing::Test {
 protected:
  // The names differ in case on purpose: b holds SQUISH.CFG where the others have squish.cfg, and
  // rows ask for /B/ or /MY.CFG to make the lookup ignore case.
  ConfigLocatorTest() : guard_(fake_) {
    MakeDir(dir_.Path("a"));
    WriteFile(dir_.Path("a/squish.cfg"), "a");
    MakeDir(dir_.Path("b"));
    WriteFile(dir_.Path("b/SQUISH.CFG"), "b");
    MakeDir(dir_.Path("c/squish.cfg"));  // a directory, never a config
    MakeDir(dir_.Path("d"));
    WriteFile(dir_.Path("d/squish.cfg"), "d");
    MakeDir(dir_.Path("empty"));
    WriteFile(dir_.Path("my.cfg"), "my");
    MakeDir(dir_.Path("sub"));
    WriteFile(dir_.Path("sub/squish.cfg"), "sub");
    WriteFile(dir_.Path("sub/word"), "word");
  }

  // The order of these members matters, since they are destroyed in reverse. `cwd_` first leaves
  // the temporary tree, then `guard_` lets go of the fake platform, and only then do the fake and
  // the folder go.
  TempDir dir_;
  FaultyOs fake_;
  platform::ScopedPlatform guard_;
  CwdGuard cwd_;
};

TEST_F(ConfigLocatorTest, FollowsEveryRule) {
  const std::string r = dir_.path();
  const std::optional<std::string> none;
  // An empty optional stands for a variable that is not set, which is distinct from one set to an
  // empty string.
  struct Case {
    const char* name;
    const char* cwd;
    std::optional<std::string> squish;
    std::optional<std::string> path;
    const char* expected;  // what the file found holds; null: none found
  };
  // Rows that expect no file mostly put /d on PATH or start in a, where a squish.cfg exists, so a
  // search made by mistake would find it. For "then PATH in order" the start folder and the first
  // entry hold none, so b's file is found before a's.
  const Case cases[] = {
      {"unset finds nothing, not even here", "a", none, r + "/d", nullptr},
      {"empty finds nothing", "a", std::string(), r + "/d", nullptr},
      {"blanks only find nothing", "a", std::string(" \t"), r + "/d", nullptr},
      {"trailing slash names a directory", "empty", r + "/a/", none, "a"},
      {"trailing backslash names a directory", "empty", r + "\\d\\", none, "d"},
      {"trailing separator finds squish.cfg in other case", "empty", r + "/B/",
       none, "b"},
      {"trailing separator without squish.cfg does not search", "a",
       r + "/empty/", r + "/d", nullptr},
      {"trailing separator never takes a directory", "a", r + "/c/", none,
       nullptr},
      {"trailing separator after a file name", "a", r + "/my.cfg/", none,
       nullptr},
      {"trailing separator after a missing name does not search", "a",
       r + "/nothing\\", r + "/d", nullptr},
      {"a regular file is taken itself", "a", r + "/my.cfg", none, "my"},
      {"a file found in other case", "a", r + "/MY.CFG", none, "my"},
      {"a directory holds squish.cfg", "empty", r + "/a", none, "a"},
      {"a directory found in other case", "empty", r + "/D", none, "d"},
      {"trailing blanks are not part of a directory name", "empty", r + "/a \t",
       none, "a"},
      {"trailing blanks after a separator", "empty", r + "/d/  ", none, "d"},
      {"trailing blanks are not part of a file name", "a", r + "/my.cfg ", none,
       "my"},
      {"a directory without squish.cfg does not search", "a", r + "/empty",
       r + "/d", nullptr},
      {"a missing path does not search", "a", r + "/nothing", r + "/d",
       nullptr},
      {"a missing relative path does not search", "a", std::string("x/y.cfg"),
       r + "/d", nullptr},
      {"a missing path with a backslash does not search", "a",
       std::string("x\\cfg"), r + "/d", nullptr},
      {"a relative path to a file", "empty", std::string("../SUB/WORD"), none,
       "word"},
      {"a bare word naming a file here", "sub", std::string("WORD"), r + "/d",
       "word"},
      {"a relative path naming a directory", "empty", std::string("..\\SUB"),
       none, "sub"},
      {"a bare word searches the current directory first", "a",
       std::string("nothing"), r + "/d", "a"},
      {"then PATH in order", "empty", std::string("nothing"),
       r + "/empty" + kSep + r + "/b" + kSep + r + "/a", "b"},
      {"PATH order decides", "empty", std::string("nothing"),
       r + "/d" + kSep + r + "/a", "d"},
      {"a squish.cfg directory here is passed over", "c",
       std::string("nothing"), r + "/a", "a"},
      {"a squish.cfg directory on PATH is passed over", "empty",
       std::string("nothing"), r + "/c" + kSep + r + "/a", "a"},
      {"a PATH entry naming a file is passed over", "empty",
       std::string("nothing"), r + "/my.cfg" + kSep + r + "/a", "a"},
      {"empty PATH entries do not end the search", "empty",
       std::string("nothing"), kSep + kSep + r + "/d" + kSep, "d"},
      {"an empty PATH entry is the current directory", "a",
       std::string("nothing"), kSep, "a"},
      {"no PATH and nothing here", "empty", std::string("nothing"), none,
       nullptr},
      {"nothing anywhere", "empty", std::string("nothing"),
       r + "/empty" + kSep + r + "/c", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::current_path(dir_.Path(c.cwd));
    platform::ScopedPlatform run(fake_);  // one run, in this directory
    std::optional<std::string_view> squish, path;
    // The views point into the row's own strings, which outlive the call.
    if (c.squish) squish = *c.squish;
    if (c.path) path = *c.path;
    LocatedConfig got = LocateConfig(squish, path);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.reader.has_value());
      continue;
    }
    // Ends this row alone: the checks below dereference the reader, and later rows should still
    // run.
    if (!got.reader) {
      ADD_FAILURE() << "nothing found";
      continue;
    }
    EXPECT_EQ(got.err, 0);
    std::string_view text;
    // The files have no newline, so this also shows that an unterminated last line is delivered as
    // a line.
    EXPECT_EQ(got.reader->ReadLine(&text), platform::TextReader::Status::kLine);
    EXPECT_EQ(text, c.expected);
  }
}

// A squish.cfg that is there but does not open ends the search: a copy
// further along PATH is never taken in its place.
TEST_F(ConfigLocatorTest, SearchEndsAtASquishCfgThatDoesNotOpen) {
  const std::string r = dir_.path();
  struct Case {
    const char* name;
    const char* cwd;
    std::string path;
    std::string failing;  // the open that fails, as made
    int err;
    std::string file;  // as the locator tells it
  };
  // The last row tells two spellings apart: the open that fails uses the name in
  // kBSquishCfgOpened, while the locator reports the plain squish.cfg. Each PATH ends in /d, whose
  // good copy is the one that must not be taken.
  const Case cases[] = {
      {"here", "a", r + "/d", "squish.cfg", EACCES, "squish.cfg"},
      {"on PATH", "empty", r + "/empty" + kSep + r + "/a" + kSep + r + "/d",
       r + "/a/squish.cfg", EACCES, r + "/a/squish.cfg"},
      {"on PATH in other case", "empty", r + "/b" + kSep + r + "/d",
       r + kBSquishCfgOpened, EIO, r + "/b/squish.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::current_path(dir_.Path(c.cwd));
    platform::ScopedPlatform run(fake_);
    fake_.FailOpensOf(c.failing, c.err);
    // Opens made for earlier rows must not count in the check on /d below.
    fake_.ResetCounts();
    LocatedConfig got = LocateConfig(std::string_view("nothing"), c.path);
    // The fake serves the next row too, so the error is set back to 0 at once.
    fake_.FailOpensOf(c.failing, 0);
    EXPECT_FALSE(got.reader.has_value()) << got.file;
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.file, c.file);
    EXPECT_EQ(fake_.opens_of(r + "/d/squish.cfg"), 0);
  }
}

}  // namespace
}  // namespace tool
