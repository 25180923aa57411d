/*
 * Checks ProbeSquishArea, which judges an area's .sqd and .sqi files without opening either for
 * writing, against the codes the real open gives. The cases build real files through HeaderBytes
 * and WriteFile and inject system failures through the fixture's fake_, whose counters then show
 * what the probe did. Results are read from the return code with its copy in apiError, from the
 * file and reason in apiErrorCause, and from the AreaLimits filled on success. LimitsDiffer, a
 * plain comparison of held and wanted limits, is tested last and needs no files.
 */
#include "msgbase/area_probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "msgbase/api.h"
#include "msgbase/limits.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/layer_fixture.h"
#include "support/temp_dir.h"

namespace msgbase {
namespace {

using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::HeaderBytes;
using testing_support::LayerTest;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::WriteFile;

class AreaProbeTest : public LayerTest {};

// Each case lays out the area's files and may arm a fault; the probe must
// name the code the layer's open fails with, and open nothing for writing.
TEST_F(AreaProbeTest, NamesWhatTheOpenWouldRefuse) {
  struct Case {
    const char* name;
    // Gets the base path without an extension and adds .sqd and .sqi itself.
    void (*make)(const std::string& base);
    void (*arm)(FaultyOs&);  // null: the real open must agree
    uint16_t code;
  };
  const Case cases[] = {
      {"sound base",
       [](const std::string& b) { HeaderBytes().Messages(2).WriteBase(b); },
       nullptr, E_NONE},
      {"no data file", [](const std::string& b) { WriteFile(b + ".sqi", ""); },
       nullptr, E_NOTFOUND},
      {"no index file",
       [](const std::string& b) { HeaderBytes().WriteBase(b, false); }, nullptr,
       E_NOTFOUND},
      {"index file is a directory",
       [](const std::string& b) {
         // The false argument leaves the index file out, so that the directory can take its name.
         HeaderBytes().WriteBase(b, false);
         MakeDir(b + ".sqi");
       },
       nullptr, E_NOTFOUND},
      {"empty data file",
       [](const std::string& b) {
         WriteFile(b + ".sqd", "");
         WriteFile(b + ".sqi", "");
       },
       nullptr, E_BADBASE},
      {"data file of 255 bytes",
       [](const std::string& b) {
         // One byte less than the 256 of a whole header, cut from otherwise sound bytes, so the
         // length alone makes the base bad.
         WriteFile(b + ".sqd", HeaderBytes().Bytes().substr(0, 255));
         WriteFile(b + ".sqi", "");
       },
       nullptr, E_BADBASE},
      {"cbHeader 1024",
       [](const std::string& b) { HeaderBytes().HeaderLen(1024).WriteBase(b); },
       nullptr, E_BADBASE},
      {"dwHighMsg above dwMsgCount",
       [](const std::string& b) {
         HeaderBytes().Messages(5).HighMsg(6).WriteBase(b);
       },
       nullptr, E_BADBASE},
      {"foEndOfFile 0",
       [](const std::string& b) { HeaderBytes().EndOfFile(0).WriteBase(b); },
       nullptr, E_BADBASE},
      {"data file not writable",
       [](const std::string& b) { HeaderBytes().WriteBase(b); },
       [](FaultyOs& os) { os.FailNth(Call::kWriteAccess, 1, EACCES); },
       E_NOTFOUND},
      {"index file not writable",
       [](const std::string& b) { HeaderBytes().WriteBase(b); },
       [](FaultyOs& os) { os.FailNth(Call::kWriteAccess, 2, EACCES); },
       E_NOTFOUND},
      {"read-only file system",
       [](const std::string& b) { HeaderBytes().WriteBase(b); },
       [](FaultyOs& os) { os.FailNth(Call::kWriteAccess, 1, EROFS, true); },
       E_NOTFOUND},
      {"header read fails with EIO",
       [](const std::string& b) { HeaderBytes().WriteBase(b); },
       [](FaultyOs& os) { os.FailNth(Call::kReadAt, 1, EIO); }, E_SHARE},
      {"header read fails with EINVAL",
       [](const std::string& b) { HeaderBytes().WriteBase(b); },
       [](FaultyOs& os) { os.FailNth(Call::kReadAt, 1, EINVAL); }, E_BADBASE},
      {"header read comes back short",
       [](const std::string& b) { HeaderBytes().WriteBase(b); },
       [](FaultyOs& os) { os.ShortReadNth(1, 100); }, E_BADBASE},
  };
  // Numbers the bases area1, area2 and so on, so that files left by one case cannot be found by
  // the next.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = Base("area" + std::to_string(++n));
    c.make(base);
    // The data file's bytes are taken before the probe runs, to be compared afterwards. A missing
    // or empty file gives an empty string, and the comparison is then skipped.
    const std::string sqd = testing_support::FileExists(base + ".sqd")
                                ? ReadFile(base + ".sqd")
                                : std::string();
    platform::ScopedPlatform run(fake_);  // each case a run of its own
    // Counting starts again here, so the checks below see the probe's own calls.
    fake_.ResetCounts();
    apiError = E_NONE;
    if (c.arm != nullptr) c.arm(fake_);
    AreaLimits limits;
    EXPECT_EQ(ProbeSquishArea(base.c_str(), &limits), c.code);
    EXPECT_EQ(apiError, c.code);
    // The probe learns whether it may write through the write-access call, not through a writable
    // open. It must also leave no descriptor open on its failure paths, such as a short or failed
    // header read.
    EXPECT_EQ(fake_.write_opens(), 0);
    EXPECT_EQ(fake_.open_descriptors(), 0u);
    EXPECT_EQ(fake_.count(Call::kLock), 0);
    EXPECT_EQ(fake_.count(Call::kWriteAt), 0);
    if (!sqd.empty()) {
      EXPECT_EQ(ReadFile(base + ".sqd"), sqd);
    }

    // Where the files alone decide the outcome, the real open is run on them and must agree: a
    // handle exactly when the code is E_NONE, and the same apiError. A change to the open's checks
    // that the probe does not follow fails here.
    if (c.arm == nullptr) {
      fake_.ResetCounts();
      apiError = E_NONE;
      AreaHandle* ha =
          AreaOpen(base.c_str(), AREA_MODE_EXISTING, AREA_TYPE_SQUISH);
      EXPECT_EQ(ha != nullptr, c.code == E_NONE) << "the open disagrees";
      EXPECT_EQ(apiError, c.code);
      if (ha != nullptr) ha->pOps->AreaClose(ha);
    }
  }
}

// The probe says which file stops a reset and why, as the open would.
TEST_F(AreaProbeTest, SaysWhichFileAndWhy) {
  struct Case {
    const char* name;
    void (*arm)(FaultyOs&);
    uint16_t code;
    // Appended to the base path, this gives the file that apiErrorCause must name.
    const char* ext;
    std::string reason;
  };
  // The data file is examined before the index file, so failing the first write-access or open
  // call blames .sqd and failing the second blames .sqi. A header read of 255 of its 256 bytes has
  // no system error to quote, so its reason is a fixed text.
  const Case cases[] = {
      {"data file not writable",
       [](FaultyOs& os) { os.FailNth(Call::kWriteAccess, 1, EPERM); },
       E_NOTFOUND, ".sqd", platform::ErrorText(EPERM)},
      {"index file on a read-only file system",
       [](FaultyOs& os) { os.FailNth(Call::kWriteAccess, 2, EROFS); },
       E_NOTFOUND, ".sqi", platform::ErrorText(EROFS)},
      {"data file busy",
       [](FaultyOs& os) { os.FailNth(Call::kOpen, 1, EBUSY, true); }, E_SHARE,
       ".sqd", platform::ErrorText(EBUSY)},
      {"out of descriptors at the index file",
       [](FaultyOs& os) { os.FailNth(Call::kOpen, 2, EMFILE, true); }, E_NOMEM,
       ".sqi", platform::ErrorText(EMFILE)},
      {"header read fails",
       [](FaultyOs& os) { os.FailNth(Call::kReadAt, 1, EIO); }, E_SHARE, ".sqd",
       platform::ErrorText(EIO)},
      {"header comes back short", [](FaultyOs& os) { os.ShortReadNth(1, 255); },
       E_BADBASE, ".sqd", "short header"},
  };
  // One sound base serves all these cases: the probe changes nothing, so each failure comes from
  // the armed fault.
  HeaderBytes().Messages(2).WriteBase(Base());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ResetCounts();
    // Cleared so that a cause left by the case before cannot pass for this one's.
    apiErrorCause = {};
    c.arm(fake_);
    AreaLimits limits;
    EXPECT_EQ(ProbeSquishArea(Base().c_str(), &limits), c.code);
    EXPECT_EQ(apiError, c.code);
    EXPECT_EQ(apiErrorCause.file, Base() + c.ext);
    EXPECT_EQ(apiErrorCause.reason, c.reason);
    EXPECT_EQ(fake_.open_descriptors(), 0u);
  }
  // Damage found in a complete header has no system error either. A highest message of 6 with 5
  // messages held is refused by a header check, and the reason gives the number of that check.
  HeaderBytes().Messages(5).HighMsg(6).WriteBase(Base("broken"));
  AreaLimits limits;
  EXPECT_EQ(ProbeSquishArea(Base("broken").c_str(), &limits), E_BADBASE);
  EXPECT_EQ(apiErrorCause.file, Base("broken") + ".sqd");
  EXPECT_EQ(apiErrorCause.reason, "header check 5 failed");
}

// The message limit has its top bit set, so a signed or narrowed copy on the way would show. The
// skip limit is held in 16 bits: 70000 - 65536 = 4464.
TEST_F(AreaProbeTest, GivesTheLimitsTheOpenLoads) {
  HeaderBytes()
      .Messages(1)
      .MaxMsgs(0x89ABCDEF)
      .SkipMsgs(70000)
      .Days(365)
      .WriteBase(Base());
  AreaLimits limits;
  ASSERT_EQ(ProbeSquishArea(Base().c_str(), &limits), E_NONE);
  EXPECT_EQ(limits.dwLimitMsgs, 0x89ABCDEFu);
  EXPECT_EQ(limits.wLimitSkip, 4464u) << "the low 16 bits of 70000";
  EXPECT_EQ(limits.wLimitDays, 365u);
}

// The files are written as "mixed" and asked for as "MIXED", so on a case-sensitive file system
// the probe has to match names without regard to case. The limit of 9 shows that this header was
// the one read.
TEST_F(AreaProbeTest, FindsFilesByTheirDosSpelling) {
  HeaderBytes().MaxMsgs(9).WriteBase(dir_.Path("mixed"));
  AreaLimits limits;
  EXPECT_EQ(ProbeSquishArea(Base("MIXED").c_str(), &limits), E_NONE);
  EXPECT_EQ(limits.dwLimitMsgs, 9u);
}

// The dry run decides with the update's own rule.
TEST(LimitsDifferTest, FollowsTheUpdatesRule) {
  constexpr uint32_t kKeep = LIMIT_KEEP;
  // The held skip of 4464 is what 70000 becomes in 16 bits, which sets up the wide-value cases
  // below.
  const AreaLimits held{500, 4464, 30};
  struct Case {
    const char* name;
    // Wanted values are compared at their full 32 bits, not cut to the held width: 70000 differs
    // from 4464 although its low 16 bits are equal, and 65536 exceeds anything 16 bits can hold.
    // LIMIT_KEEP takes just its own limit out of the comparison, while 0 is an ordinary value and
    // differs from 500.
    uint32_t max, skip, days;
    bool differs;
  } cases[] = {
      {"all equal", 500, 4464, 30, false},
      {"all kept", kKeep, kKeep, kKeep, false},
      {"max differs", 501, 4464, 30, true},
      {"max kept, rest equal", kKeep, 4464, 30, false},
      {"skip differs", 500, 10, 30, true},
      {"skip 70000 against 4464 held", 500, 70000, 30, true},
      {"skip 65536 against any held", 500, 65536, 30, true},
      {"days differ", 500, 4464, 31, true},
      {"days kept, max differs", 0, 4464, kKeep, true},
      {"-2 is no keep", 500, 4464, static_cast<uint32_t>(-2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LimitsDiffer(held, c.max, c.skip, c.days), c.differs);
  }
}

}  // namespace
}  // namespace msgbase
