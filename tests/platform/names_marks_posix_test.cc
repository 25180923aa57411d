// The marks a listing keeps beside the entries of a suffix: the same entry
// or a hard link beside it answers with the first mark, through no system
// call; other entries, other folders and names no listing showed answer 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/names.h"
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

TEST(NamesMarksTest, SameEntryOrHardLinkAnswersTheFirstMark) {
  TempDir dir;
  MakeDir(dir.Path("hub"));
  MakeDir(dir.Path("other"));
  for (const char* name :
       {"hub/a.sqd", "hub/Mixed.SQD", "hub/b.sqd", "hub/a.sqi", "other/c.sqd"})
    WriteFile(dir.Path(name), "x");
  ASSERT_EQ(link(dir.Path("hub/a.sqd").c_str(), dir.Path("hub/l.sqd").c_str()),
            0);
  ASSERT_EQ(
      link(dir.Path("hub/b.sqd").c_str(), dir.Path("other/b.sqd").c_str()), 0);
  FaultyOs fake;
  ScopedPlatform use(fake);
  NameLookup names;
  names.MarkEntriesEndingIn(".SQD");
  struct Step {
    const char* name;  // as a base's data file is asked for
    uint64_t mark;
    uint64_t answer;
  } steps[] = {
      {"HUB/A.SQD", 10, 0},     {"HUB/B.SQD", 11, 0},
      {"HUB\\\\A.SQD", 12, 10}, {"HUB/L.SQD", 13, 10},
      {"HUB/MIXED.SQD", 14, 0}, {"hub/mixed.sqd", 15, 14},
      {"HUB/A.SQI", 16, 0},     {"HUB/A.SQI", 17, 0},
      {"OTHER/B.SQD", 18, 0},   {"OTHER/C.SQD", 19, 0},
      {"HUB/GONE.SQD", 20, 0},  {"HUB/A.SQD", 21, 10},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    IoResult r = names.Open(dir.Path(s.name), OpenMode::kReadOnly);
    if (r.ok()) fake.Close(static_cast<int>(r.value));
    fake.ResetCounts();
    EXPECT_EQ(names.MarkOpened(s.mark), r.ok() ? s.answer : 0);
    for (int c = 0; c < static_cast<int>(Call::kCount); ++c)
      EXPECT_EQ(fake.count(static_cast<Call>(c)), 0) << "call kind " << c;
  }
}

TEST(NamesMarksTest, WithoutASuffixNothingIsMarked) {
  TempDir dir;
  WriteFile(dir.Path("a.sqd"), "x");
  NameLookup names;
  for (int i = 1; i <= 2; ++i) {
    IoResult r = names.Open(dir.Path("A.SQD"), OpenMode::kReadOnly);
    ASSERT_TRUE(r.ok());
    CurrentOs().Close(static_cast<int>(r.value));
    EXPECT_EQ(names.MarkOpened(static_cast<uint64_t>(i)), 0u);
  }
}

}  // namespace
}  // namespace platform
