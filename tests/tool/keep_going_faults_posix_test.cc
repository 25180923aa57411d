// Whole --keep-going runs through the fake platform, each in a forked child
// since the run ends the process: an area whose close fails is passed over
// and the areas after it are written; refused descriptors still end the run
// at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/api.h"
#include "msgbase/layer.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/forked_run.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tool/run.h"

namespace {

using testing_support::BannerThen;
using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::ForkedRun;
using testing_support::HeaderBytes;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunThroughFake;
using testing_support::TempDir;
using testing_support::ToDos;
using testing_support::WriteFile;

constexpr int kAreas = 5;

HeaderBytes Old(int i) { return HeaderBytes().Messages(i).MaxMsgs(100); }
HeaderBytes New(int i) { return HeaderBytes().Messages(i).MaxMsgs(500); }
std::string Name(int i) { return "area" + std::to_string(i); }

// The layer's own close, kept while a handle's slot holds the failing one.
int16_t (*real_close)(msgbase::AreaHandle*) = nullptr;

// Closes the area for real, then fails as a close the layer could not
// finish would: the design's code 4 path, which no file fault reaches.
int16_t FailingClose(msgbase::AreaHandle* ha) {
  real_close(ha);
  msgbase::apiError = msgbase::E_MSGOPEN;
  msgbase::apiErrorCause = {};
  return -1;
}

// Makes the close of the open area whose data file ends in `suffix` fail;
// called from the fake's stat, which the lock makes while the area is open.
void FailCloseOf(const std::string& suffix) {
  for (msgbase::AreaHandle* ha = msgbase::OpenAreaList(); ha != nullptr;
       ha = ha->apidata->pNextArea) {
    const std::string path(msgbase::DataPathOf(ha->apidata));
    if (path.size() < suffix.size() ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        ha->pOps->AreaClose == FailingClose)
      continue;
    real_close = ha->pOps->AreaClose;
    ha->pOps->AreaClose = FailingClose;
  }
}

class KeepGoingFaults : public ::testing::Test {
 protected:
  KeepGoingFaults() {
    std::string cfg = "LOGFILE arlimat.log\n";
    for (int i = 1; i <= kAreas; ++i) {
      cfg += "EchoArea A" + std::to_string(i) + " " + Name(i) + " -$M500\n";
      Old(i).WriteBase(dir_.Path(Name(i)));
    }
    WriteFile(dir_.Path("squish.cfg"), cfg);
  }
  TempDir dir_;
};

TEST_F(KeepGoingFaults, AreaWhoseCloseFailsIsPassedOverAndTheRestWritten) {
  auto arm = [](FaultyOs& fake) {
    fake.OnStat([](Call, platform::FileStat&) { FailCloseOf("area2.sqd"); });
  };
  const std::string not_closed =
      "      Not closed: the message area could not be closed; its limits may "
      "have been written\n";
  const std::string end =
      "Areas that could not be treated: 1... Exiting.\nBetter run SqFix.\n";
  ForkedRun r = RunThroughFake(dir_, {"--keep-going"}, arm);
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.out, BannerThen("   AREA1\n   AREA2\n" + not_closed +
                              "   AREA3\n   AREA4\n   AREA5\n" + end));
  EXPECT_EQ(r.err, "arlimat: area2: error 7\n");
  std::string logged;
  for (int i = 1; i <= kAreas; ++i) {
    logged += "   AREA" + std::to_string(i) +
              "\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
              "      Now: skipmsg = 0, maxmsg = 500, days = 0\n";
    if (i == 2) logged += not_closed;
  }
  EXPECT_EQ(MaskLogStamps(ReadFile(dir_.Path("arlimat.log"))),
            ToDos("\nArlimat: <stamp>\n" + logged + end + "Arlimat end\n"));
  // The failed close came after the write.
  for (int i = 1; i <= kAreas; ++i)
    EXPECT_EQ(ReadFile(dir_.Path(Name(i) + ".sqd")), New(i).Bytes()) << i;

  // Without --keep-going, the run stops there with the close's code.
  for (int i = 1; i <= kAreas; ++i) Old(i).WriteBase(dir_.Path(Name(i)));
  ForkedRun stopped = RunThroughFake(dir_, {}, arm);
  EXPECT_EQ(stopped.code, 4);
  EXPECT_EQ(stopped.out,
            BannerThen("   AREA1\n   AREA2\n"
                       "Error closing the message area... Exiting.\n"
                       "Better run SqFix.\n"));
  EXPECT_EQ(ReadFile(dir_.Path(Name(3) + ".sqd")), Old(3).Bytes());
}

// A close that fails after an update that failed too still gives the area
// one line, and a later open failure keeps the first code.
TEST_F(KeepGoingFaults, FirstCodeWinsAndAnAreaGetsOneLine) {
  std::remove(dir_.Path(Name(4) + ".sqi").c_str());
  ForkedRun r =
      RunThroughFake(dir_, {"--keep-going", "-Q"}, [](FaultyOs& fake) {
        fake.OnStat(
            [](Call, platform::FileStat&) { FailCloseOf("area2.sqd"); });
      });
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.out,
            "   AREA2\n"
            "      Not closed: the message area could not be closed; its "
            "limits may have been written\n"
            "   AREA4\n"
            "      Not written: the message area could not be opened\n"
            "Areas that could not be treated: 2... Exiting.\n"
            "Better run SqFix.\n");
}

// Descriptors refused at an area's open are the tool's own failure: the run
// ends there, --keep-going or not.
TEST_F(KeepGoingFaults, RefusedDescriptorsStillEndTheRunAtOnce) {
  for (int err : {EMFILE, ENFILE, ENOMEM}) {
    SCOPED_TRACE(err);
    for (int i = 1; i <= kAreas; ++i) Old(i).WriteBase(dir_.Path(Name(i)));
    const std::string index2 = "area2.sqi";
    ForkedRun r = RunThroughFake(dir_, {"--keep-going"}, [&](FaultyOs& fake) {
      fake.FailOpensOf(index2, err);
    });
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, BannerThen("   AREA1\n   AREA2\n"
                                "Not enough system resources... Exiting.\n"
                                "Better run SqFix.\n"));
    EXPECT_EQ(ReadFile(dir_.Path(Name(1) + ".sqd")), New(1).Bytes());
    for (int i = 2; i <= kAreas; ++i)
      EXPECT_EQ(ReadFile(dir_.Path(Name(i) + ".sqd")), Old(i).Bytes()) << i;
  }
}

}  // namespace
