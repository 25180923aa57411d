// A base that is there but held or unreadable, seen through the fake
// platform: the area's line on the channels its mode writes, its cause on
// standard error, and the run going on with the next area.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "msgbase/api.h"
#include "msgbase/header.h"
#include "msgbase/header_io.h"
#include "msgbase/limits.h"
#include "support/cause_lines.h"
#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/layer_fixture.h"
#include "support/log_stamps.h"
#include "support/temp_dir.h"
#include "tool/config_scan.h"
#include "tool/output.h"
#include "tool/report.h"

namespace {

using msgbase::ImageOutcome;
using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::HeaderBytes;
using testing_support::ReadFile;
using testing_support::ToDos;

constexpr const char* kHeldLine =
    "      Cannot be read: the base is in use by another program\n";
constexpr const char* kUnreadableLine =
    "      Cannot be read: the base header could not be read\n";
constexpr const char* kNotWrittenShare =
    "      Not written: the base is in use by another program\n";
constexpr const char* kNotWrittenWrite =
    "      Not written: the base header could not be written\n";

struct Shown {
  std::string console;
  std::string log;
  std::string err;
};

class ReportFaults : public testing_support::LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    HeaderBytes().MaxMsgs(100).WriteBase(Base("area"));
    HeaderBytes().MaxMsgs(100).WriteBase(Base("next"));
  }
  // The areas treated one after the other in one mode, as the run does it,
  // with the log in the temp dir; `arm` arms the fake once the log is open.
  // Inside a death test, which has stderr captured already, `capture_err`
  // is false and stderr is left as it is.
  Shown Treat(const tool::RunSettings& settings,
              const std::vector<std::string>& rels,
              void (*arm)(FaultyOs&) = nullptr, bool capture_err = true) {
    const std::string console_file = dir_.Path("console");
    std::FILE* console = std::fopen(console_file.c_str(), "wb");
    const std::string log = dir_.Path("run.log");
    std::remove(log.c_str());
    if (capture_err) ::testing::internal::CaptureStderr();
    {
      tool::Output out(console);
      out.OpenLog(log);
      fake_.ResetCounts();
      if (arm != nullptr) arm(fake_);
      // One set of buffers for all the areas, as a run keeps them.
      tool::AreaBuffers buffers;
      for (const std::string& rel : rels) {
        tool::AreaEntry entry;
        entry.path = Base(rel);
        entry.maxText = "500";
        out.AreaName("   " + rel + "\n");
        // A run would end with the code: so does the caller's process.
        if (std::optional<tool::RunEnd> end =
                tool::ProcessArea(entry, settings, out, &buffers).end) {
          std::fflush(nullptr);
          std::exit(end->code);
        }
        out.EndArea();
      }
      out.FlushLog();
    }
    Shown shown;
    if (capture_err) shown.err = ::testing::internal::GetCapturedStderr();
    std::fclose(console);
    shown.console = ReadFile(console_file);
    shown.log = ReadFile(log);
    shown.log.erase(0, shown.log.find("   "));  // past the dated header
    return shown;
  }
  // What the layer makes of the header read with `arm` armed; the fake's
  // counts start afresh afterwards.
  ImageOutcome Classify(void (*arm)(FaultyOs&)) {
    fake_.ResetCounts();
    arm(fake_);
    uint8_t buf[msgbase::kHeaderSize];
    ImageOutcome got =
        msgbase::ReadHeaderImage(Base("area") + ".sqd", buf).outcome;
    fake_.ResetCounts();
    return got;
  }
  // The layer's last error after the reset's steps on the area with `arm`
  // armed, the report pass's read first as in a run.
  uint16_t LayerErrorFor(void (*arm)(FaultyOs&)) {
    HeaderBytes().MaxMsgs(100).WriteBase(Base("area"));
    fake_.ResetCounts();
    arm(fake_);
    uint8_t buf[msgbase::kHeaderSize];
    msgbase::ReadHeaderImage(Base("area") + ".sqd", buf);
    msgbase::AreaHandle* ha =
        msgbase::AreaOpen(Base("area").c_str(), msgbase::AREA_MODE_EXISTING,
                          msgbase::AREA_TYPE_SQUISH);
    if (ha != nullptr) {
      msgbase::SetAreaLimits(ha, 500, msgbase::LIMIT_KEEP, msgbase::LIMIT_KEEP);
      ha->pOps->AreaClose(ha);
    }
    fake_.ResetCounts();
    return msgbase::apiError;
  }
};

TEST_F(ReportFaults, HeaderHeldOrUnreadableIsShownAndTheRunGoesOn) {
  tool::RunSettings report;
  report.reportOnly = true;
  tool::RunSettings dry_run;
  dry_run.dryRun = true;
  tool::RunSettings reset;
  const std::string next_report =
      "   next\n      Skipmsg = 0, maxmsg = 100, days = 0\n";
  const std::string next_dry =
      "   next\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
      "      Now: skipmsg = 0, maxmsg = 500, days = 0\n"
      "      Would be written\n";
  struct Case {
    const char* name;
    void (*arm)(FaultyOs&);
    ImageOutcome outcome;
    const char* line;
    const char* reason;
  } cases[] = {
      {"open refused with EBUSY",
       [](FaultyOs& os) { os.FailNth(Call::kOpen, 1, EBUSY); },
       ImageOutcome::kHeld, kHeldLine, "Device or resource busy"},
      {"read refused with EAGAIN",
       [](FaultyOs& os) { os.FailNth(Call::kReadAt, 1, EAGAIN); },
       ImageOutcome::kHeld, kHeldLine, "Resource temporarily unavailable"},
      {"read fails with EIO",
       [](FaultyOs& os) { os.FailNth(Call::kReadAt, 1, EIO); },
       ImageOutcome::kUnreadable, kUnreadableLine, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Classify(c.arm), c.outcome);
    const std::string cause =
        "arlimat: " + testing_support::AsShown(Base("area")) +
        ".sqd: " + c.reason;
    struct Mode {
      const char* name;
      const tool::RunSettings& settings;
      std::string console;
      std::string log;
    } modes[] = {
        {"report", report, "   area\n" + std::string(c.line) + next_report,
         "   area\n" + std::string(c.line) + next_report},
        {"dry run", dry_run, "   area\n" + std::string(c.line) + next_dry,
         "   area\n   next\n"},
        // A reset logs the line in place of its Was: and Now: lines.
        {"reset", reset, "   area\n" + std::string(c.line) + "   next\n",
         "   area\n" + std::string(c.line) +
             "   next\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
             "      Now: skipmsg = 0, maxmsg = 500, days = 0\n"},
    };
    for (const Mode& m : modes) {
      SCOPED_TRACE(m.name);
      HeaderBytes().MaxMsgs(100).WriteBase(Base("next"));
      Shown shown = Treat(m.settings, {"area", "next"}, c.arm);
      fake_.ResetCounts();
      EXPECT_EQ(shown.console, m.console);
      EXPECT_EQ(shown.log, ToDos(m.log));
      EXPECT_EQ(shown.err.substr(0, cause.size()), cause) << shown.err;
      EXPECT_EQ(shown.err.find('\n'), shown.err.size() - 1) << shown.err;
    }
  }
}

// The dry run's own look at the base finding it held elsewhere: a reset
// would give it its Not written line and go on, so the dry run says it
// cannot be read now, and never that a reset stops there.
TEST_F(ReportFaults, DryRunProbeFindingTheBaseHeldSaysSoAndGoesOn) {
  tool::RunSettings dry_run;
  dry_run.dryRun = true;
  // The first open is the report pass's read of the header.
  Shown shown = Treat(dry_run, {"area", "next"},
                      [](FaultyOs& os) { os.FailNth(Call::kOpen, 2, EBUSY); });
  EXPECT_EQ(shown.console,
            "   area\n" + std::string(kHeldLine) +
                "   next\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
                "      Now: skipmsg = 0, maxmsg = 500, days = 0\n"
                "      Would be written\n");
  const std::string cause =
      "arlimat: " + testing_support::AsShown(Base("area")) + ".sqd: ";
  EXPECT_EQ(shown.err.substr(0, cause.size()), cause) << shown.err;
  EXPECT_EQ(shown.err.find('\n'), shown.err.size() - 1) << shown.err;
}

// The reset's own open and close: a base held elsewhere at the open, and a
// close that fails after the header was written, each give one Not written
// line on both channels, and the next area is still written.
TEST_F(ReportFaults, ResetNotWrittenAtTheOpenOrTheCloseGoesOn) {
  struct Case {
    const char* name;
    void (*arm)(FaultyOs&);
    uint16_t error;
    const char* line;
  } cases[] = {
      {"open refused with EBUSY",
       // The first open is the report pass's read-only one.
       [](FaultyOs& os) { os.FailNth(Call::kOpen, 2, EBUSY); },
       msgbase::E_SHARE, kNotWrittenShare},
      {"close after the write fails with EIO",
       [](FaultyOs& os) { os.FailNth(Call::kClose, 2, EIO); }, msgbase::E_WRITE,
       kNotWrittenWrite},
  };
  const std::string next_lines =
      "   next\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
      "      Now: skipmsg = 0, maxmsg = 500, days = 0\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(LayerErrorFor(c.arm), c.error);
    HeaderBytes().MaxMsgs(100).WriteBase(Base("area"));
    HeaderBytes().MaxMsgs(100).WriteBase(Base("next"));
    // A fatal exit would end the test program, so the run goes in a child.
    EXPECT_EXIT(
        {
          const std::string err_file = dir_.Path("err");
          if (std::freopen(err_file.c_str(), "w", stderr) == nullptr)
            std::_Exit(98);
          Shown shown =
              Treat(tool::RunSettings{}, {"area", "next"}, c.arm, false);
          std::fflush(stderr);
          shown.err = ReadFile(err_file);
          const std::string want_log =
              "   area\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
              "      Now: skipmsg = 0, maxmsg = 500, days = 0\n" +
              std::string(c.line) + next_lines;
          bool ok = shown.console ==
                        "   area\n" + std::string(c.line) + "   next\n" &&
                    shown.log == ToDos(want_log) &&
                    shown.err.rfind("arlimat: ", 0) == 0 &&
                    shown.err.find('\n') == shown.err.size() - 1 &&
                    ReadFile(Base("next") + ".sqd") ==
                        HeaderBytes().MaxMsgs(500).Bytes();
          if (!ok)
            std::fprintf(stdout, "console:\n%s\nlog:\n%s\nerr:\n%s\n",
                         shown.console.c_str(), shown.log.c_str(),
                         shown.err.c_str());
          std::fflush(nullptr);
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    fake_.ResetCounts();
  }
}

// The system refusing descriptors is no missing area: the run ends with the
// fatal exit and code 3, in every mode.
TEST_F(ReportFaults, RefusedDescriptorsEndTheRunInEveryMode) {
  void (*arm)(FaultyOs&) = [](FaultyOs& os) {
    os.FailNth(Call::kOpen, 1, EMFILE);
  };
  ASSERT_EQ(Classify(arm), ImageOutcome::kNoResources);
  tool::RunSettings report;
  report.reportOnly = true;
  tool::RunSettings dry_run;
  dry_run.dryRun = true;
  for (const tool::RunSettings& settings :
       {report, dry_run, tool::RunSettings{}}) {
    EXPECT_EXIT(
        {
          Treat(settings, {"area"}, arm, false);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "");
    fake_.ResetCounts();
  }
}

}  // namespace
