// Hard links that another user may have made to a file of root's: a run as
// root refuses to write such a file. The owners and modes are the fake's, so
// no case needs root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/names.h"
#include "platform/platform.h"
#include "platform/text_file.h"
#include "support/faulty_os.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr uint32_t kRoot = 0;
constexpr uint32_t kMail = 1000;
constexpr uint32_t kThird = 1001;

struct Case {
  const char* name;
  uint32_t run_as;
  bool second_link;
  uint32_t file_owner;
  uint32_t folder_owner;
  uint32_t folder_mode;
  int judged;  // 0 or kErrForeignHardLink
  int folder_stats;
};

const Case kCases[] = {
    {"the mail user's link to a file of root's", kRoot, true, kRoot, kMail,
     0755, kErrForeignHardLink, 1},
    {"the same with the folder's write bit off", kRoot, true, kRoot, kMail,
     0555, kErrForeignHardLink, 1},
    {"a link to a third user's file", kRoot, true, kThird, kMail, 0755,
     kErrForeignHardLink, 1},
    {"a root-owned folder that its group may write", kRoot, true, kMail, kRoot,
     0775, kErrForeignHardLink, 1},
    {"a root-owned folder that others may write", kRoot, true, kMail, kRoot,
     01777, kErrForeignHardLink, 1},
    {"a file of one link", kRoot, false, kRoot, kMail, 0777, 0, 0},
    {"a packer's .bak beside the mail user's base", kRoot, true, kMail, kMail,
     0755, 0, 1},
    {"root's own file with a backup link in root's folder", kRoot, true, kRoot,
     kRoot, 0755, 0, 1},
    {"the mail user's files in a root-owned bases folder", kRoot, true, kMail,
     kRoot, 0755, 0, 1},
    {"a run as the mail user", kMail, true, kRoot, kMail, 0777, 0, 0},
};

class NamesHardLinksTest : public ::testing::Test {
 protected:
  // `c`'s folder and file as the fake shows them, with a second link to the
  // file beside it when the case has one.
  void Plant(const Case& c, FaultyOs& fake) {
    MakeDir(dir_.Path("f"));
    WriteFile(dir_.Path("f/base.sqd"), "base");
    if (c.second_link) {
      ASSERT_EQ(link(dir_.Path("f/base.sqd").c_str(),
                     dir_.Path("f/base.bak").c_str()),
                0);
    }
    fake.SetUserId(c.run_as);
    fake.OnStat([c](Call, FileStat& st) {
      if (st.type == EntryType::kDirectory) {
        st.uid = c.folder_owner;
        st.mode = c.folder_mode;
      } else {
        st.uid = c.file_owner;
      }
    });
  }
  void Clear() {
    unlink(dir_.Path("f/base.bak").c_str());
    unlink(dir_.Path("f/base.sqd").c_str());
    unlink(dir_.Path("f/arlimat.log").c_str());
    rmdir(dir_.Path("f").c_str());
  }

  TempDir dir_;
};

// The judgement of a data file under the lock: from its fstat and its
// folder's stat, which only a file of several links costs, once a run.
TEST_F(NamesHardLinksTest,
       FileOfSeveralLinksIsRefusedWhereAnotherUserCouldPlantIt) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FaultyOs fake;
    ScopedPlatform use(fake);
    Plant(c, fake);
    {
      NameLookup names;
      std::string opened;
      IoResult r = names.Open(dir_.Path("F/BASE.SQD"),
                              OpenMode::kReadWriteExisting, {}, &opened);
      ASSERT_TRUE(r.ok());
      File file(static_cast<int>(r.value));
      const FileStat st = fake.StatFd(file.fd());
      fake.ResetCounts();
      EXPECT_EQ(names.JudgeWritten(opened, st), c.judged);
      EXPECT_EQ(names.JudgeWritten(opened, st), c.judged) << "asked again";
      EXPECT_EQ(fake.count(Call::kStatFd) + fake.count(Call::kStatPath),
                c.folder_stats)
          << "the folder is looked at once";
      EXPECT_EQ(fake.count(Call::kOpen), 0);
    }
    fake.OnStat(nullptr);
    Clear();
  }
}

// The log as root: a refused one does not open, and nothing is written to
// the file it leads to.
TEST_F(NamesHardLinksTest, LogOfSeveralLinksIsRefusedAsTheDataFileIs) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FaultyOs fake;
    ScopedPlatform use(fake);
    Plant(c, fake);
    ASSERT_EQ(rename(dir_.Path("f/base.sqd").c_str(),
                     dir_.Path("f/arlimat.log").c_str()),
              0);
    int err = 0;
    {
      std::optional<TextAppender> log = TextAppender::Open(
          dir_.Path("F/ARLIMAT.LOG"), dir_.Path("f/arlimat.log"), &err);
      EXPECT_EQ(log.has_value(), c.judged == 0);
      if (log) log->Write("line\n");
    }
    EXPECT_EQ(err, c.judged);
    EXPECT_EQ(ReadFile(dir_.Path("f/arlimat.log")),
              c.judged == 0 ? "baseline\r\n" : "base");
    EXPECT_EQ(fake.open_descriptors(), 0u);
    fake.OnStat(nullptr);
    Clear();
  }
}

}  // namespace
}  // namespace platform
