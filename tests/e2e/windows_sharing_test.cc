// Share modes end to end: a second process holds a data file open denying
// all access or denying writing, as programs that open a base for themselves
// do, while arlimat reports, dry-runs or resets. The system enforces share
// modes at every open (Wine's server does too), so the refusal is real.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/cause_lines.h"
#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::BannerThen;
using testing_support::Child;
using testing_support::ConfigDir;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::ReasonFor;
using testing_support::RunResult;
using testing_support::SystemFailure;
using testing_support::ToDos;

constexpr const char* kHeld =
    "      Cannot be read: the base is in use by another program\n";
constexpr const char* kNotWritten =
    "      Not written: the base is in use by another program\n";
constexpr const char* kWasNow =
    "      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
    "      Now: skipmsg = 0, maxmsg = 500, days = 0\n";
constexpr const char* kStored = "      Skipmsg = 0, maxmsg = 100, days = 0\n";

TEST(WindowsSharing, BaseOpenedDenyingAccessIsInUseAndTheRunGoesOn) {
  const std::string held = std::string("   HELD\n");
  const std::string next = std::string("   NEXT\n");
  struct Case {
    const char* name;
    const char* kind;  // the holder's share mode
    const char* arg;
    std::string out;  // after the banner
    std::string log;  // between the log's header and trailer; "" for none
    bool next_written;
  } cases[] = {
      {"deny-all report", "deny-all", "-R", held + kHeld + next + kStored,
       held + kHeld + next + kStored, false},
      {"deny-all dry run", "deny-all", "--dry-run",
       held + kHeld + next + kWasNow + "      Would be written\n", "", false},
      {"deny-all reset", "deny-all", "", held + kHeld + next,
       held + kHeld + next + kWasNow, true},
      // Reading is shared: the report pass reads, the layer's open for
      // writing is refused.
      {"deny-write report", "deny-write", "-R", held + kStored + next + kStored,
       held + kStored + next + kStored, false},
      {"deny-write reset", "deny-write", "", held + kNotWritten + next,
       held + kWasNow + kNotWritten + next + kWasNow, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir dir;
    HeaderBytes().Messages(4).MaxMsgs(100).WriteBase(dir.Path("held"));
    HeaderBytes().Messages(6).MaxMsgs(100).WriteBase(dir.Path("next"));
    dir.Config(
        "LOGFILE arlimat.log\nEchoArea H held -$M500\nEchoArea N next "
        "-$M500\n");
    const std::string before = ReadFile(dir.Path("held.sqd"));
    Child holder(HelperPath("lock_holder"), {c.kind, dir.Path("held.sqd")});
    ASSERT_EQ(holder.ReadLine(), "held");

    RunResult r = dir.Run(c.arg[0] != '\0' ? std::vector<std::string>{c.arg}
                                           : std::vector<std::string>{});
    holder.CloseInput();
    EXPECT_EQ(holder.ReadLine(), "released");
    EXPECT_EQ(holder.Wait(), 0);

    ASSERT_TRUE(r.ExitedWith(0)) << testing_support::Describe(r);
    EXPECT_EQ(r.out, BannerThen(c.out));
    if (c.log.empty())
      EXPECT_FALSE(std::ifstream(dir.Path("arlimat.log")).is_open());
    else
      EXPECT_EQ(MaskLogStamps(ReadFile(dir.Path("arlimat.log"))),
                ToDos("\nArlimat: <stamp>\n" + c.log + "Arlimat end\n"));
    // One cause line for the held base, none for the next one.
    bool refused = std::string(c.kind) == "deny-all" || c.arg[0] == '\0';
    EXPECT_EQ(r.err, refused ? "arlimat: held.sqd: " +
                                   ReasonFor(SystemFailure::kInUse) + "\n"
                             : "");
    EXPECT_EQ(ReadFile(dir.Path("held.sqd")), before);
    EXPECT_EQ(
        ReadFile(dir.Path("next.sqd")),
        HeaderBytes().Messages(6).MaxMsgs(c.next_written ? 500 : 100).Bytes());
  }
}

}  // namespace
