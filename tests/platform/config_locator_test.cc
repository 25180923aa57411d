/*
 * Runs LocateConfig against a real directory tree, one table row per rule. A row sets the current
 * directory, passes a squish value and a PATH value as arguments, and names the file that should
 * come back, if any. The fixture builds the tree and holds the fake system and the guards for the
 * length of the test. No fault is armed here, so the outcome depends on the tree and the row
 * alone.
 */
#include "platform/config_locator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/faulty_os.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::FaultyOs;
using testing_support::MakeDir;
using testing_support::TempDir;
using testing_support::WriteFile;

// The current directory belongs to the whole process, so a test that changes it would move later
// tests too. The destructor puts it back even when a test returns early.
class CwdGuard {
 public:
  CwdGuard() : saved_(std::filesystem::current_path()) {}
  ~CwdGuard() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

class ConfigLocatorTest : public ::testing::Test {
 protected:
  ConfigLocatorTest() : guard_(fake_) {
    MakeDir(dir_.Path("a"));
    WriteFile(dir_.Path("a/squish.cfg"), "a");
    MakeDir(dir_.Path("b"));
    // The only spelling in b, so on a case-sensitive file system the rows that expect it pass only
    // if case is ignored.
    WriteFile(dir_.Path("b/SQUISH.CFG"), "b");
    MakeDir(dir_.Path("c/squish.cfg"));  // a directory, never a config
    MakeDir(dir_.Path("d"));
    WriteFile(dir_.Path("d/squish.cfg"), "d");
    MakeDir(dir_.Path("empty"));
    WriteFile(dir_.Path("my.cfg"), "my");
  }

  // Order matters: members are destroyed in reverse, so cwd_ leaves the tree before dir_ goes, and
  // guard_ ends before the fake_ it was built from.
  TempDir dir_;
  FaultyOs fake_;
  ScopedOs guard_;
  CwdGuard cwd_;
};

TEST_F(ConfigLocatorTest, FollowsEveryRule) {
  const std::string r = dir_.path();
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    const char* cwd;
    // No value means unset, which is distinct from an empty string; both have a row.
    std::optional<std::string> squish;
    std::optional<std::string> path;
    const char* expected;  // relative to the temp dir; null: nothing found
  };
  // Rows that expect nothing often carry a PATH holding d, which has a config, so a search that
  // should not happen would show. In "then PATH in order", the current directory and the first
  // entry hold no config, b answers, and a is not needed.
  const Case cases[] = {
      {"unset finds nothing, not even here", "a", none, r + "/d", nullptr},
      {"empty finds nothing", "a", std::string(), r + "/d", nullptr},
      {"trailing slash names a directory", "empty", r + "/a/", none,
       "a/squish.cfg"},
      {"trailing backslash names a directory", "empty", r + "\\d\\", none,
       "d/squish.cfg"},
      {"trailing separator finds squish.cfg in other case", "empty", r + "/B/",
       none, "b/SQUISH.CFG"},
      {"trailing separator without squish.cfg does not search", "a",
       r + "/empty/", r + "/d", nullptr},
      {"trailing separator never takes a directory", "a", r + "/c/", none,
       nullptr},
      {"trailing separator after a file name", "a", r + "/my.cfg/", none,
       nullptr},
      {"trailing separator after a missing name does not search", "a",
       r + "/nothing\\", r + "/d", nullptr},
      {"a regular file is taken itself", "a", r + "/my.cfg", none, "my.cfg"},
      {"a file found in other case", "a", r + "/MY.CFG", none, "my.cfg"},
      {"a directory holds squish.cfg", "empty", r + "/a", none, "a/squish.cfg"},
      {"a directory found in other case", "empty", r + "/D", none,
       "d/squish.cfg"},
      {"trailing blanks are not part of a directory name", "empty",
       r + "/a \t", none, "a/squish.cfg"},
      {"trailing blanks after a separator", "empty", r + "/d/  ", none,
       "d/squish.cfg"},
      {"trailing blanks are not part of a file name", "a", r + "/my.cfg ",
       none, "my.cfg"},
      {"a directory without squish.cfg does not search", "a", r + "/empty",
       r + "/d", nullptr},
      {"anything else searches the current directory first", "a",
       r + "/nothing", r + "/d", "a/squish.cfg"},
      {"then PATH in order", "empty", std::string("nothing"),
       r + "/empty:" + r + "/b:" + r + "/a", "b/SQUISH.CFG"},
      {"PATH order decides", "empty", std::string("nothing"),
       r + "/d:" + r + "/a", "d/squish.cfg"},
      {"a squish.cfg directory here is passed over", "c",
       std::string("nothing"), r + "/a", "a/squish.cfg"},
      {"a squish.cfg directory on PATH is passed over", "empty",
       std::string("nothing"), r + "/c:" + r + "/a", "a/squish.cfg"},
      {"empty PATH entries do not end the search", "empty",
       std::string("nothing"), "::" + r + "/d:", "d/squish.cfg"},
      {"no PATH and nothing here", "empty", std::string("nothing"), none,
       nullptr},
      {"nothing anywhere", "empty", std::string("nothing"),
       r + "/empty:" + r + "/c", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::current_path(dir_.Path(c.cwd));
    // The views point into the row's own strings, which outlive the call.
    std::optional<std::string_view> squish, path;
    if (c.squish) squish = *c.squish;
    if (c.path) path = *c.path;
    std::optional<std::string> got = LocateConfig(squish, path);
    if (c.expected == nullptr) {
      EXPECT_EQ(got, std::nullopt);
      continue;
    }
    // Checked before the dereference below; continuing lets the remaining rows run.
    if (!got) {
      ADD_FAILURE() << "nothing found";
      continue;
    }
    // Compares the file, not its spelling. A relative result resolves against the row's directory,
    // which is still current.
    EXPECT_TRUE(std::filesystem::equivalent(*got, dir_.Path(c.expected)))
        << *got;
  }
}

}  // namespace
}  // namespace platform
