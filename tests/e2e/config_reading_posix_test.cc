// squish.cfg as a run reads it, where POSIX is needed: a file that changes
// while the run waits for a base held through an fcntl lock, and a search
// that ends at a squish.cfg that its mode keeps from being read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/cause_lines.h"
#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using testing_support::BannerThen;
using testing_support::Child;
using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::MakeDir;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::ToDos;
using testing_support::WriteFile;

const std::string kHeldLine =
    "      Not written: the base is in use by another program\n";
const std::string kChangedExit =
    "Squish configuration file changed while it was read... Exiting.\n"
    "Better run SqFix.\n";

// Gives the file a modification time long past, so that any write during
// the run gives it another one, however coarse the file system's clock.
void Age(const std::string& path) {
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() -
                std::chrono::hours(24 * 400));
}

void Append(const std::string& path, std::string_view text) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  close(fd);
}

// Writes `text` over the file's bytes from `offset`, its size unchanged.
void Overwrite(const std::string& path, off_t offset, std::string_view text) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(pwrite(fd, text.data(), text.size(), offset),
            static_cast<ssize_t>(text.size()));
  close(fd);
}

constexpr std::string_view kStart =
    "LOGFILE arlimat.log\nEchoArea H held -$M500\n";

// The held area's line, comment lines for more than a mebibyte, then
// `next` for the next area: that line comes from a read long after the one
// that gave the held area's line.
std::string LongConfig(std::string_view next) {
  std::string cfg(kStart);
  const std::string comment = "; " + std::string(97, 'c') + "\n";
  while (cfg.size() < (size_t{1} << 20) + 100) cfg += comment;
  cfg += next;
  return cfg;
}

struct ChangeCase {
  const char* name;
  const char* holder;  // the lock kind of the program holding HELD
  std::string next;    // the configuration's last line
  std::function<void(const std::string&)> change;  // null: none
  uint32_t next_limit;  // NEXT's limit when the file stays as it was
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

// The held area's line on standard error: the file as the run opened it.
const std::string kHeldCause =
    "arlimat: held.sqd: held by another program through 5 attempts\n";

class ChangedWhileRead : public ::testing::TestWithParam<ChangeCase> {};

// The run waits for the held area's lock, five attempts a second apart; its
// log line for the area, written out before the wait, tells the test that
// squish.cfg may now change.
TEST_P(ChangedWhileRead, RunEndsBeforeTheNextArea) {
  const ChangeCase& c = GetParam();
  ConfigDir dir;
  const std::string cfg = dir.Path("squish.cfg");
  HeaderBytes().Messages(4).MaxMsgs(100).WriteBase(dir.Path("held"));
  HeaderBytes().Messages(6).MaxMsgs(100).WriteBase(dir.Path("next"));
  dir.Config(LongConfig(c.next));
  Age(cfg);
  const std::string held = ReadFile(dir.Path("held.sqd"));
  Child holder(HelperPath("lock_holder"), {c.holder, dir.Path("held.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");

  RunResult r;
  std::thread run([&] { r = dir.Run(); });
  const std::string reached = ToDos("   HELD\n      Was:");
  bool waiting = false;
  for (int i = 0; i < 6000 && !waiting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    waiting =
        testing_support::FileExists(dir.Path("arlimat.log")) &&
        ReadFile(dir.Path("arlimat.log")).find(reached) != std::string::npos;
  }
  EXPECT_TRUE(waiting) << "the run never reached the held area";
  if (c.change) c.change(cfg);
  run.join();
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);

  const std::string log_head =
      "\nArlimat: <stamp>\n"
      "   HELD\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
      "      Now: skipmsg = 0, maxmsg = 500, days = 0\n" +
      kHeldLine;
  EXPECT_EQ(ReadFile(dir.Path("held.sqd")), held);
  if (!c.change) {
    EXPECT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(r.out, BannerThen("   HELD\n" + kHeldLine + "   NEXT\n"));
    EXPECT_EQ(r.err, kHeldCause);
    EXPECT_EQ(ReadFile(dir.Path("next.sqd")),
              HeaderBytes().Messages(6).MaxMsgs(c.next_limit).Bytes());
    return;
  }
  EXPECT_TRUE(r.ExitedWith(1)) << Describe(r);
  EXPECT_EQ(r.out, BannerThen("   HELD\n" + kHeldLine + kChangedExit));
  // The run names the last area it treated: the later ones were not.
  EXPECT_EQ(r.err, kHeldCause + "arlimat: " + cfg +
                       ": changed while it was read\n" +
                       testing_support::StopLine(cfg, 2));
  EXPECT_EQ(MaskLogStamps(ReadFile(dir.Path("arlimat.log"))),
            ToDos(log_head + kChangedExit + "Arlimat end\n"));
  // Neither version's limit, nor one made of both.
  EXPECT_EQ(ReadFile(dir.Path("next.sqd")),
            HeaderBytes().Messages(6).MaxMsgs(100).Bytes());
}

// Each change, had the run gone on, would have given NEXT a limit the file
// did not hold when the run started.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedWhileRead,
    ::testing::Values(
        ChangeCase{"Untouched", "ofd", "EchoArea N next -$M500\n", nullptr,
                   500},
        ChangeCase{"RewrittenInPlace", "classic", "EchoArea N next -$M500\n",
                   [](const std::string& cfg) {
                     // As `cat new > squish.cfg` writes it.
                     WriteFile(cfg, std::string(kStart) +
                                        std::string(70000, '\n') +
                                        "EchoArea N next -$M300\n");
                   },
                   500},
        ChangeCase{"Truncated", "ofd", "EchoArea N next -$M500\n",
                   [](const std::string& cfg) { WriteFile(cfg, kStart); }, 500},
        ChangeCase{"AppendedTo", "classic", "EchoArea N next -$M500\n",
                   [](const std::string& cfg) {
                     Append(cfg, "EchoArea N next -$M300\n");
                   },
                   500},
        ChangeCase{"UntouchedLastLineWithoutNewline", "classic",
                   "EchoArea N next -$M5", nullptr, 5},
        ChangeCase{"LastLineWithoutNewlineAppendedTo", "ofd",
                   "EchoArea N next -$M5",
                   [](const std::string& cfg) { Append(cfg, "00\n"); }, 5},
        ChangeCase{"UntouchedLastLineEndedByCtrlZ", "ofd",
                   "EchoArea N next -$M500\x1a junk\n", nullptr, 500},
        // The same size: only the modification time tells.
        ChangeCase{"LastLineEndedByCtrlZRewrittenInPlace", "classic",
                   "EchoArea N next -$M500\x1a junk\n",
                   [](const std::string& cfg) {
                     const std::string text = ReadFile(cfg);
                     Overwrite(cfg, static_cast<off_t>(text.rfind("500")),
                               "300");
                   },
                   500}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) {
      return std::string(info.param.name);
    });

// A bare SQUISH searches the current folder, then PATH, and stops at the
// first squish.cfg there is: one that this user may not read ends the run.
TEST(ConfigSearchTest, StopsAtAnUnreadableSquishCfg) {
  const std::string unavailable =
      testing_support::UnprivilegedRunsUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  TempDir root;
  std::string why;
  if (!testing_support::OpenDirToEveryone(root.path(), &why))
    GTEST_SKIP() << why;
  for (const char* d : {"work", "p2", "p3"}) {
    MakeDir(root.Path(d));
    chmod(root.Path(d).c_str(), 0777);
  }
  const std::string readable =
      "LOGFILE arlimat.log\nEchoArea T FROM_COPY -$M500\n";
  WriteFile(root.Path("p2/squish.cfg"), readable);
  WriteFile(root.Path("p3/squish.cfg"), readable);
  chmod(root.Path("p2/squish.cfg").c_str(), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string unreadable;
  };
  const Case cases[] = {
      {"on PATH",
       root.Path("missing") + ":" + root.Path("p2") + ":" + root.Path("p3"),
       root.Path("p2/squish.cfg")},
      {"before the current folder's copy is passed", root.Path("p3"),
       "squish.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool here = c.unreadable == "squish.cfg";
    if (here) {
      WriteFile(root.Path("work/squish.cfg"), readable);
      chmod(root.Path("work/squish.cfg").c_str(), 0);
    }
    RunOptions opts;
    opts.cwd = root.Path("work");
    opts.env = {{"SQUISH", "fido"}, {"PATH", c.path}};
    RunResult r = testing_support::RunArlimatUnprivileged(opts);
    EXPECT_TRUE(r.ExitedWith(1)) << Describe(r);
    EXPECT_EQ(r.out, BannerThen("Squish configuration file not found... "
                                "Exiting.\nBetter run SqFix.\n"));
    EXPECT_EQ(r.err, "arlimat: " + c.unreadable + ": Permission denied\n");
    for (const char* d : {"work", "p3"})
      EXPECT_FALSE(testing_support::FileExists(root.Path(d) + "/arlimat.log"))
          << "a log was opened in " << d;
    if (here) unlink(root.Path("work/squish.cfg").c_str());
  }
}

}  // namespace
