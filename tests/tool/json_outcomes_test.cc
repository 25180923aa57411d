// The --json objects of the outcomes only the fake platform brings about on
// every system: a header held or unreadable, a data file refused, a base held
// at the reset's open, a failed close after the write. Each object names its
// state and standard error's reason, and the next area goes on.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "msgbase/api.h"
#include "msgbase/layer.h"
#include "support/cause_lines.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/json_lines.h"
#include "support/layer_fixture.h"
#include "support/temp_dir.h"
#include "tool/config_scan.h"
#include "tool/output.h"
#include "tool/report.h"

namespace {

using testing_support::AsShown;
using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::HeaderBytes;
using testing_support::JsonText;
using testing_support::ReadFile;

// The layer's own close, kept while the area's slot holds the failing one.
int16_t (*real_close)(msgbase::AreaHandle*) = nullptr;

// Closes the area for real, then fails as a close the layer could not
// finish would: the path of exit code 4, which no file fault reaches.
int16_t FailingClose(msgbase::AreaHandle* ha) {
  real_close(ha);
  msgbase::apiError = msgbase::E_MSGOPEN;
  msgbase::apiErrorCause = {};
  return -1;
}

// Makes the close of the open area whose data file is `area.sqd` fail;
// called from the fake's stat, which the lock makes while the area is open.
void FailCloseOfArea() {
  for (msgbase::AreaHandle* ha = msgbase::OpenAreaList(); ha != nullptr;
       ha = ha->apidata->pNextArea) {
    const std::string path(msgbase::DataPathOf(ha->apidata));
    if (!path.ends_with("/area.sqd") || ha->pOps->AreaClose == FailingClose)
      continue;
    real_close = ha->pOps->AreaClose;
    ha->pOps->AreaClose = FailingClose;
  }
}

class JsonOutcomes : public testing_support::LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    HeaderBytes().Messages(2).MaxMsgs(100).WriteBase(Base("area"));
    HeaderBytes().MaxMsgs(100).WriteBase(Base("next"));
  }

  // The JSON lines of the two areas treated in one mode, `arm` arming the
  // fake first; standard error is captured and dropped.
  std::string Objects(const tool::RunSettings& settings,
                      void (*arm)(FaultyOs&)) {
    const std::string console_file = dir_.Path("console");
    std::FILE* console = std::fopen(console_file.c_str(), "wb");
    ::testing::internal::CaptureStderr();
    {
      tool::Output out(console);
      out.SetJson("mode");
      out.SetJsonConfig("cfg");
      fake_.ResetCounts();
      arm(fake_);
      tool::AreaBuffers buffers;
      uint64_t line = 0;
      for (const char* rel : {"area", "next"}) {
        tool::AreaEntry entry;
        entry.path = Base(rel);
        entry.writtenTag = rel;
        entry.writtenPath = rel;
        entry.line = ++line;
        entry.maxText = "500";
        tool::FillAreaObject(entry, &out.BeginArea());
        if (tool::ProcessArea(entry, settings, out, &buffers).end) break;
        out.EndArea();
      }
      out.FlushConsole();
    }
    ::testing::internal::GetCapturedStderr();
    std::fclose(console);
    fake_.ResetCounts();
    return ReadFile(console_file);
  }

  std::string Object(const std::string& rel, int line, const char* state,
                     const std::string& stored, const std::string& messages,
                     const std::string& reason) {
    return R"({"area":")" + rel + R"(","path":")" + rel + R"(","file":")" +
           JsonText(AsShown(Base(rel) + ".sqd")) + R"(","line":"cfg:)" +
           std::to_string(line) + R"(","state":")" + state + R"(","stored":)" +
           stored +
           R"(,"configured":{"max":500,"skip":0,"days":0},"messages":)" +
           messages + R"(,"reason":)" + reason + "}\n";
  }
};

constexpr const char* kStored = R"({"max":100,"skip":0,"days":0})";

TEST_F(JsonOutcomes, EachOutcomeHasItsStateAndReason) {
  tool::RunSettings report;
  report.reportOnly = true;
  tool::RunSettings dry_run;
  dry_run.dryRun = true;
  const tool::RunSettings reset;
  tool::RunSettings keep_going;
  keep_going.keepGoing = true;
  struct Case {
    const char* name;
    const tool::RunSettings& settings;
    void (*arm)(FaultyOs&);
    const char* state;
    bool stored;  // the report pass read the header
    const char* reason;
    const char* next;
  } cases[] = {
      {"report, open held", report,
       [](FaultyOs& os) { os.FailNth(Call::kOpen, 1, EBUSY); },
       "cannot be read", false, "Device or resource busy", "read"},
      {"report, read fails", report,
       [](FaultyOs& os) { os.FailNth(Call::kReadAt, 1, EIO); },
       "cannot be read", false, "Input/output error", "read"},
      {"report, open refused", report,
       [](FaultyOs& os) { os.FailNth(Call::kOpen, 1, EACCES); }, "missing",
       false, "Permission denied", "read"},
      {"dry run, the probe finds it held", dry_run,
       [](FaultyOs& os) { os.FailNth(Call::kOpen, 2, EBUSY); },
       "cannot be read", true, "Device or resource busy", "would be written"},
      {"reset, the layer's open finds it held", reset,
       [](FaultyOs& os) { os.FailNth(Call::kOpen, 2, EBUSY); }, "not written",
       true, "Device or resource busy", "written"},
      {"reset, the close after the write fails", reset,
       [](FaultyOs& os) { os.FailNth(Call::kClose, 2, EIO); }, "not written",
       true, "Input/output error", "written"},
      {"reset going on past an area whose close fails", keep_going,
       [](FaultyOs& os) {
         os.OnStat([](Call, platform::FileStat&) { FailCloseOfArea(); });
       },
       "not closed", true, "error 7", "written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderBytes().Messages(2).MaxMsgs(100).WriteBase(Base("area"));
    HeaderBytes().MaxMsgs(100).WriteBase(Base("next"));
    const std::string want =
        Object("area", 1, c.state, c.stored ? kStored : "null",
               c.stored ? "2" : "null", "\"" + std::string(c.reason) + "\"") +
        Object("next", 2, c.next, kStored, "0", "null");
    EXPECT_EQ(Objects(c.settings, c.arm), want);
  }
}

}  // namespace
