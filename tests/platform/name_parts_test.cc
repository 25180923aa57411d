#include "platform/name_parts.h"

#include <gtest/gtest.h>

#include <string_view>

namespace platform {
namespace {

// Each kind of name takes its own separators; what the others take is a
// byte of the name.
TEST(NameStartTest, EachKindOfNameStartsAfterItsOwnSeparators) {
  struct Case {
    std::string_view name;
    size_t slash, slash_or_backslash, with_colon;
  } const cases[] = {
      {"", 0, 0, 0},
      {"area.sqd", 0, 0, 0},
      {"/", 1, 1, 1},
      {"/area.sqd", 1, 1, 1},
      {"bases/area.sqd", 6, 6, 6},
      {"bases\\area.sqd", 0, 6, 6},
      {"c:\\fido/bases\\area.sqd", 8, 14, 14},
      {"c:area.sqd", 0, 0, 2},
      {"bases/", 6, 6, 6},
      {"a\\b/c:d", 4, 4, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameStartAfterSlash(c.name), c.slash);
    EXPECT_EQ(NameStartAfterSlashOrBackslash(c.name), c.slash_or_backslash);
    EXPECT_EQ(NameStartAfterSlashBackslashOrColon(c.name), c.with_colon);
  }
}

TEST(NameStartTest, FolderOfSlashPathIsWrittenAsTheFolderItself) {
  struct Case {
    std::string_view path, folder;
  } const cases[] = {
      {"area.sqd", ""},        {"/area.sqd", "/"},     {"/a/area.sqd", "/a"},
      {"a/b/area.sqd", "a/b"}, {"a\\b\\area.sqd", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FolderOfSlashPath(c.path), c.folder) << c.path;
}

}  // namespace
}  // namespace platform
