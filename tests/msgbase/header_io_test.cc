#include "msgbase/header_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "msgbase/header.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/temp_dir.h"

namespace msgbase {
namespace {

using testing_support::Call;
using testing_support::DistinctBytes;
using testing_support::FaultyOs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// LoadHeader and StoreHeader need no more of an area than its data file.
class HeaderIoTest : public ::testing::Test {
 protected:
  HeaderIoTest() : guard_(fake_) {
    area_.dwAreaId = kAreaId;
    area_.apidata = &data_;
    // -1 marks a file that is not open. The zero left by value initialization would not do, as 0
    // is a valid descriptor.
    data_.hDataFile = -1;
    data_.hIndexFile = -1;
  }
  // The body runs while the members still exist, so the data file can be closed through the fake.
  // What remains open after that was leaked by the code under test, for instance by
  // ReadHeaderImage, which opens the file itself.
  ~HeaderIoTest() override {
    if (data_.hDataFile >= 0) fake_.Close(data_.hDataFile);
    EXPECT_EQ(fake_.open_descriptors(), 0u);
  }

  // Gives the area a data file with this content and closes the descriptor of the case before, so
  // that a loop does not pile them up. The file is opened through the fake, which therefore counts
  // its descriptor.
  void OpenData(const std::string& content) {
    if (data_.hDataFile >= 0) fake_.Close(data_.hDataFile);
    WriteFile(Path(), content);
    platform::IoResult r =
        fake_.Open(Path(), platform::OpenMode::kReadWriteExisting);
    ASSERT_TRUE(r.ok());
    data_.hDataFile = static_cast<int>(r.value);
  }
  std::string Path() const { return dir_.Path("area.sqd"); }

  TempDir dir_;
  FaultyOs fake_;
  // Built from fake_ and so declared after it. Members are destroyed in reverse order, which ends
  // the guard while the fake is still there.
  platform::ScopedPlatform guard_;
  SQDATA data_{};
  AreaHandle area_{};
  uint8_t buf_[kHeaderSize] = {};
};

TEST_F(HeaderIoTest, LoadsExactlyTheFirst256Bytes) {
  // A header's worth of bytes that differ, so that a read from the wrong offset or in the wrong
  // order would show.
  const std::string image = DistinctBytes();
  struct Case {
    const char* name;
    std::string content;
    int expected;
  };
  const Case cases[] = {
      {"empty file", "", 0},
      {"1 byte", image.substr(0, 1), 0},
      {"255 bytes", image.substr(0, 255), 0},
      {"256 bytes", image, 1},
      {"a header followed by frames", image + std::string(300, 'F'), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenData(c.content);
    apiError = E_NONE;
    // The 256-byte case leaves the image in the buffer. Without this fill the next case would pass
    // even if nothing were read.
    std::memset(buf_, 0xEE, sizeof buf_);
    EXPECT_EQ(LoadHeader(&area_, buf_), c.expected);
    if (c.expected == 1) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf_), sizeof buf_), image);
      EXPECT_EQ(apiError, E_NONE);
    } else {
      // After a failed load just the return value and the code are settled. The buffer's content
      // is not checked, so callers have no promise about it.
      EXPECT_EQ(apiError, E_BADBASE);
    }
  }
}

TEST_F(HeaderIoTest, ReadFailuresAreSharingOrDamage) {
  // These follow the read column of LayerError: access and blocking errors are put down to
  // sharing, while an invalid argument, or 100 bytes where 256 were asked for, is put down to the
  // file.
  struct Case {
    const char* name;
    int err;  // 0: a short read without error
    uint16_t expected;
  };
  const Case cases[] = {
      {"access denied", EACCES, E_SHARE},
      {"would block", EAGAIN, E_SHARE},
      {"invalid argument", EINVAL, E_BADBASE},
      {"short read without error", 0, E_BADBASE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenData(DistinctBytes());
    if (c.err != 0)
      fake_.FailNth(Call::kReadAt, 1, c.err);
    else
      fake_.ShortReadNth(1, 100);
    apiError = E_NONE;
    EXPECT_EQ(LoadHeader(&area_, buf_), 0);
    EXPECT_EQ(apiError, c.expected);
    fake_.ResetCounts();
  }
}

TEST_F(HeaderIoTest, StoresAt0AndLeavesTheRestOfTheFile) {
  const std::string tail(300, 'F');
  // The file is 256 zero bytes and 300 of tail. Afterwards the zeros must have become the image
  // and the tail must stand as it was, so the store neither truncates nor appends.
  OpenData(std::string(kHeaderSize, '\0') + tail);
  const std::string image = DistinctBytes();
  apiError = E_NONE;
  EXPECT_EQ(StoreHeader(&area_, reinterpret_cast<const uint8_t*>(image.data())),
            1);
  EXPECT_EQ(apiError, E_NONE);
  EXPECT_EQ(ReadFile(Path()), image + tail);
}

TEST_F(HeaderIoTest, FailedOrPartialWriteIsEWrite) {
  const std::string image = DistinctBytes();
  struct Case {
    const char* name;
    bool partial;
  };
  for (const Case& c :
       {Case{"write fails", false}, Case{"write stops short", true}}) {
    SCOPED_TRACE(c.name);
    OpenData(std::string(kHeaderSize, '\0'));
    // A partial write puts 100 bytes down before it fails, a failed one none. Both give the same
    // code, so E_WRITE does not tell whether the old header is still whole.
    if (c.partial)
      fake_.PartialWriteNth(1, 100, ENOSPC);
    else
      fake_.FailNth(Call::kWriteAt, 1, ENOSPC);
    apiError = E_NONE;
    EXPECT_EQ(
        StoreHeader(&area_, reinterpret_cast<const uint8_t*>(image.data())), 0);
    EXPECT_EQ(apiError, E_WRITE);
    fake_.ResetCounts();
  }
}

}  // namespace
}  // namespace msgbase

namespace msgbase {
namespace {

TEST_F(HeaderIoTest, WriteFailuresSayWhy) {
  struct Case {
    const char* name;
    int written;  // -1: the write fails before any byte
    int err;
    std::string reason;
  };
  // Bytes that went out leave a header that is neither old nor new.
  const auto part = [](int n) {
    return "only " + std::to_string(n) +
           " of its 256 header bytes were written; the header may be damaged";
  };
  const Case cases[] = {
      {"write fails", -1, ENOSPC, platform::ErrorText(ENOSPC)},
      {"write stops short with an error", 100, EIO, part(100)},
      {"write stops short without one", 100, 0, part(100)},
      {"one byte written, then the file-size limit", 1, EFBIG, part(1)},
      {"255 bytes written", 255, 0, part(255)},
  };
  const std::string image = DistinctBytes();
  const std::string path = Path();
  data_.pszDataPath = const_cast<char*>(path.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenData(std::string(kHeaderSize, '\0'));
    if (c.written >= 0)
      fake_.PartialWriteNth(1, static_cast<size_t>(c.written), c.err);
    else
      fake_.FailNth(Call::kWriteAt, 1, c.err);
    data_.fHeaderWritten = 0;
    EXPECT_EQ(
        StoreHeader(&area_, reinterpret_cast<const uint8_t*>(image.data())), 0);
    EXPECT_EQ(apiError, E_WRITE);
    EXPECT_EQ(apiErrorCause.file, path);
    EXPECT_EQ(apiErrorCause.reason, c.reason);
    EXPECT_EQ(data_.fHeaderWritten, 0) << "a failed write is no write";
    fake_.ResetCounts();
  }
  data_.pszDataPath = nullptr;
}

// The layer code that stands beside each outcome.
uint16_t LayerCodeOf(ImageOutcome outcome) {
  switch (outcome) {
    case ImageOutcome::kRead:
      return E_NONE;
    case ImageOutcome::kAbsent:
    case ImageOutcome::kNotOpened:
      return E_NOTFOUND;
    case ImageOutcome::kHeld:
      return E_SHARE;
    case ImageOutcome::kUnreadable:
      return E_BADBASE;
    case ImageOutcome::kNoResources:
      return E_NOMEM;
  }
  return E_BADARG;
}

// The report pass's read tells a missing base from one it may not open, one
// held elsewhere, one it cannot read, and a system out of resources.
TEST_F(HeaderIoTest, HeaderImageSaysHowTheReadWent) {
  struct Case {
    const char* name;
    Call call;  // the call that fails: kOpen or kReadAt; kCount: none
    int err;
    ImageOutcome expected;
  };
  const Case cases[] = {
      {"read", Call::kCount, 0, ImageOutcome::kRead},
      {"absent", Call::kOpen, ENOENT, ImageOutcome::kAbsent},
      {"open refused", Call::kOpen, EACCES, ImageOutcome::kNotOpened},
      {"open of a link loop", Call::kOpen, ELOOP, ImageOutcome::kNotOpened},
      {"open busy", Call::kOpen, EBUSY, ImageOutcome::kHeld},
      {"open text busy", Call::kOpen, ETXTBSY, ImageOutcome::kHeld},
      {"open would block", Call::kOpen, EAGAIN, ImageOutcome::kHeld},
      {"no descriptors", Call::kOpen, EMFILE, ImageOutcome::kNoResources},
      {"none in the system", Call::kOpen, ENFILE, ImageOutcome::kNoResources},
      {"no memory at the open", Call::kOpen, ENOMEM,
       ImageOutcome::kNoResources},
      {"read busy", Call::kReadAt, EBUSY, ImageOutcome::kHeld},
      {"read would block", Call::kReadAt, EAGAIN, ImageOutcome::kHeld},
      {"read of a device error", Call::kReadAt, EIO, ImageOutcome::kUnreadable},
      {"read refused", Call::kReadAt, EACCES, ImageOutcome::kUnreadable},
      {"no memory at the read", Call::kReadAt, ENOMEM,
       ImageOutcome::kNoResources},
  };
  WriteFile(Path(), DistinctBytes());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.call != Call::kCount) fake_.FailNth(c.call, 1, c.err, true);
    apiError = E_NONE;
    HeaderImage image = ReadHeaderImage(Path(), buf_);
    EXPECT_EQ(image.outcome, c.expected);
    EXPECT_EQ(image.error, LayerCodeOf(c.expected));
    EXPECT_EQ(image.err, c.err);
    EXPECT_EQ(apiError, E_NONE);
    if (c.expected == ImageOutcome::kRead) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf_), sizeof buf_),
                DistinctBytes());
    }
    fake_.ResetCounts();
  }
}

}  // namespace
}  // namespace msgbase
