// --dry-run end to end: what a reset would do, shown on the console, with
// every file left exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/cause_lines.h"
#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BannerThen;
using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::WriteFile;

// Every entry under a directory with its type, permissions (the read-only
// attribute on Windows), size, modification time and bytes: a run that
// wrote, created, truncated or touched anything shows.
struct Entry {
  // The type of the entry itself: a symbolic link is recorded as a link and not as what it points
  // to.
  fs::file_type type;
  fs::perms perms;
  // Stays 0 for anything but a regular file, and bytes stays empty.
  std::uintmax_t size;
  fs::file_time_type mtime;
  std::string bytes;
  // Compares the members one by one. Together with the map's own comparison, which also covers the
  // keys, it makes two trees equal only if names and contents both match.
  bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

// Reading the files does not alter the result, since access times are not recorded. Two snapshots
// with nothing written between them are therefore equal.
Tree Snapshot(const std::string& root) {
  Tree tree;
  auto add = [&tree](const fs::path& p, const std::string& rel) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec) ADD_FAILURE() << p;
    // Directories get their modification time recorded too. A file created and removed again
    // during a run leaves no entry behind, but it does move the time of its directory.
    Entry e{st.type(), st.permissions(), 0, fs::last_write_time(p, ec), ""};
    if (st.type() == fs::file_type::regular) {
      e.size = fs::file_size(p, ec);
      e.bytes = ReadFile(p.string());
    }
    tree[rel] = e;
  };
  // The iterator below does not yield the root itself, so it is added by hand under the name ".".
  add(root, ".");
  for (const fs::directory_entry& d : fs::recursive_directory_iterator(root))
    add(d.path(), fs::relative(d.path(), root).string());
  return tree;
}

// The example configuration and its bases, with damaged and special areas
// added after them.
class DryRunTest : public ::testing::Test {
 protected:
  // The order of the areas appended here matters: the console lists them in this order, and a real
  // reset stops at the first one it cannot open, which is SHORT.
  DryRunTest() {
    std::string cfg =
        ReadFile(std::string(ARLIMAT_SOURCE_DIR) + "/examples/squish.cfg");
    RunOptions make;
    make.args = {d_.path()};
    RunResult made = RunProgram(ARLIMAT_EXAMPLE_BASES, make);
    // Google Test's ASSERT macros return from the function and so cannot be used in a constructor;
    // if the bases were not made, the tests still run and fail later as well.
    EXPECT_TRUE(made.ExitedWith(0)) << Describe(made);
    MakeDir(d_.Path("more"));
    HeaderBytes().SkipMsgs(3).MaxMsgs(40).WriteBase(d_.Path("more/short"));
    // Replaces just the data file with its first 100 bytes and leaves the index as it was. The cut
    // falls between two limits: the dry run still shows the 3 of skipmsg, but 0 for maxmsg instead
    // of 40.
    WriteFile(d_.Path("more/short.sqd"),
              HeaderBytes().SkipMsgs(3).MaxMsgs(40).Bytes().substr(0, 100));
    WriteFile(d_.Path("more/empty.sqd"), "");
    WriteFile(d_.Path("more/empty.sqi"), "");
    HeaderBytes().MaxMsgs(8).WriteBase(d_.Path("more/noindex"), false);
    // This base and the next have both files at full length; what keeps them from being opened is
    // a value in the header, here the header length and there a highest message of 6 with 5
    // messages.
    HeaderBytes().HeaderLen(255).MaxMsgs(8).WriteBase(d_.Path("more/badlen"));
    HeaderBytes().Messages(5).HighMsg(6).WriteBase(d_.Path("more/badcount"));
    HeaderBytes().Messages(4).MaxMsgs(500).SkipMsgs(10).Days(30).WriteBase(
        d_.Path("more/same"));
    // The stored 70000 and the flag's 4464 agree in their low 16 bits, as 70000 - 65536 = 4464,
    // and the dry run is expected to count that as the same limit.
    HeaderBytes().SkipMsgs(70000).MaxMsgs(9).WriteBase(d_.Path("more/skip16"));
    HeaderBytes().SkipMsgs(1).MaxMsgs(2).Days(3).WriteBase(
        d_.Path("more/keep"));
    // A directory under the data file's name counts as a missing area, like MISSING, for which
    // nothing is created at all.
    MakeDir(d_.Path("more/dir.sqd"));
    WriteFile(d_.Path("more/dir.sqi"), "");
    // The paths are in capitals with backslashes while the files are in lower case, so each of
    // these areas also depends on the lookup bridging that difference.
    cfg +=
        "\nEchoArea SHORT    MORE\\SHORT    -$M50\n"
        "EchoArea EMPTY    MORE\\EMPTY    -$M50\n"
        "EchoArea NOINDEX  MORE\\NOINDEX  -$M50\n"
        "EchoArea BADLEN   MORE\\BADLEN   -$M50\n"
        "EchoArea BADCOUNT MORE\\BADCOUNT -$M50\n"
        "EchoArea SAME     MORE\\SAME     -$M500 -$S10 -$D30\n"
        "EchoArea SKIP16   MORE\\SKIP16   -$M9 -$S4464\n"
        "EchoArea KEEP     MORE\\KEEP     -$M-1 -$S-1 -$D-1\n"
        "EchoArea MISSING  MORE\\MISSING  -$M50\n"
        "EchoArea DIR      MORE\\DIR      -$M50\n";
    d_.Config(cfg);
  }

  ConfigDir d_;
};

const char kWould[] = "      Would be written\n";
const char kHolds[] = "      Holds these limits already\n";
// Also the text that the first test counts, to match it against the lines on standard error.
const char kCannot[] = "      Cannot be opened: a reset stops here\n";

TEST_F(DryRunTest, ShowsWhatAResetWouldDoAndChangesNoFile) {
  const Tree before = Snapshot(d_.path());
  RunResult r = d_.Run({"--dry-run"});
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  // Each area that cannot be opened gets one line of cause on stderr, and so
  // does the one whose data file is a folder: the folders as on disk, the
  // missing index as squish.cfg writes it.
  auto name = [](const std::string& on_disk, const std::string& written) {
    return testing_support::kNamesAsWritten ? written : on_disk;
  };
  EXPECT_EQ(
      r.err,
      "arlimat: " + name("more/short.sqd", "MORE\\SHORT.sqd") +
          ": short header\n"
          "arlimat: " +
          name("more/empty.sqd", "MORE\\EMPTY.sqd") +
          ": short header\n"
          "arlimat: " +
          name("more/NOINDEX.sqi", "MORE\\NOINDEX.sqi") + ": " +
          testing_support::ReasonFor(testing_support::SystemFailure::kNoFile) +
          "\n"
          "arlimat: " +
          name("more/badlen.sqd", "MORE\\BADLEN.sqd") +
          ": header check 6 failed\n"
          "arlimat: " +
          name("more/badcount.sqd", "MORE\\BADCOUNT.sqd") +
          ": header check 5 failed\n"
          "arlimat: " +
          name("more/dir.sqd", "MORE\\DIR.sqd") + ": Is a directory\n");
  const std::string areas =
      std::string("   BASES\\NETMAIL\n") +
      "      Was: skipmsg = 0, maxmsg = 0, days = 0\n"
      "      Now: skipmsg = 0, maxmsg = 200, days = 60\n" +
      kWould +
      "   BASES\\BAD\n"
      "      Was: skipmsg = 0, maxmsg = 1000, days = 90\n"
      "      Now: skipmsg = 0, maxmsg = 100, days = 14\n" +
      kWould +
      "   BASES\\DUPES\n"
      "      Was: skipmsg = 0, maxmsg = 20, days = 365\n"
      "      Now: skipmsg = 0, maxmsg = 50, days = 7\n" +
      kWould +
      "   BASES\\SYSOP\n"
      "      Was: skipmsg = 2, maxmsg = 250, days = 0\n"
      "      Now: skipmsg = 10, maxmsg = 500, days = 30\n" +
      kWould +
      "   BASES\\FIDOCHAT\n"
      "      Was: skipmsg = 0, maxmsg = 5000, days = 0\n"
      "      Now: skipmsg = 5, maxmsg = 1000, days = 21\n" +
      kWould +
      "   BASES\\TRANSIT\n"
      "      Was: skipmsg = 0, maxmsg = 100, days = 5\n"
      "      Now: skipmsg = 0, maxmsg = 300, days = 10\n" +
      kWould +
      "   MORE\\SHORT\n"
      "      Was: skipmsg = 3, maxmsg = 0, days = 0\n"
      "      Now: skipmsg = 0, maxmsg = 50, days = 0\n" +
      kCannot +
      "   MORE\\EMPTY\n"
      "      Was: skipmsg = 0, maxmsg = 0, days = 0\n"
      "      Now: skipmsg = 0, maxmsg = 50, days = 0\n" +
      kCannot +
      "   MORE\\NOINDEX\n"
      "      Was: skipmsg = 0, maxmsg = 8, days = 0\n"
      "      Now: skipmsg = 0, maxmsg = 50, days = 0\n" +
      kCannot +
      "   MORE\\BADLEN\n"
      "      Was: skipmsg = 0, maxmsg = 8, days = 0\n"
      "      Now: skipmsg = 0, maxmsg = 50, days = 0\n" +
      kCannot +
      "   MORE\\BADCOUNT\n"
      "      Was: skipmsg = 0, maxmsg = 0, days = 0\n"
      "      Now: skipmsg = 0, maxmsg = 50, days = 0\n" +
      kCannot +
      "   MORE\\SAME\n"
      "      Was: skipmsg = 10, maxmsg = 500, days = 30\n"
      "      Now: skipmsg = 10, maxmsg = 500, days = 30\n" +
      kHolds +
      "   MORE\\SKIP16\n"
      "      Was: skipmsg = 70000, maxmsg = 9, days = 0\n"
      "      Now: skipmsg = 4464, maxmsg = 9, days = 0\n" +
      kHolds +
      "   MORE\\KEEP\n"
      "      Was: skipmsg = 1, maxmsg = 2, days = 3\n"
      "      Now: skipmsg = -1, maxmsg = -1, days = -1\n" +
      kHolds +
      "   MORE\\MISSING\n      Area missing\n"
      "   MORE\\DIR\n      Area missing\n";
  EXPECT_EQ(r.out, BannerThen(areas));
  EXPECT_EQ(Snapshot(d_.path()), before) << "a dry run changed a file";

  // The reset that the dry run described: the first six areas written, then
  // the stop at the first area it said cannot be opened.
  RunResult reset = d_.Run();
  EXPECT_TRUE(reset.ExitedWith(3)) << Describe(reset);
  EXPECT_EQ(reset.out, BannerThen("   BASES\\NETMAIL\n   BASES\\BAD\n"
                                  "   BASES\\DUPES\n   BASES\\SYSOP\n"
                                  "   BASES\\FIDOCHAT\n   BASES\\TRANSIT\n"
                                  "   MORE\\SHORT\n"
                                  "Error opening the message area... "
                                  "Exiting.\nBetter run SqFix.\n"));
}

// Where permission bits count: a base this user may not write is one that a
// reset would stop at, and the dry run finds it without opening it for
// writing. Runs as an ordinary user, since root may write anything; on
// Windows the read-only attribute stands in for the missing write bits, and
// no file is unreadable by its owner.
TEST(DryRunUnprivileged, BaseThatCannotBeWrittenCannotBeOpened) {
  std::string why = testing_support::UnprivilegedRunsUnavailable();
  ConfigDir d;
  // Asked only if the first check found no obstacle, so the reason given for skipping is the first
  // one met.
  if (why.empty()) testing_support::OpenDirToEveryone(d.path(), &why);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string lines =
      "      Was: skipmsg = 0, maxmsg = 7, days = 0\n"
      "      Now: skipmsg = 0, maxmsg = 50, days = 0\n";
  constexpr fs::perms rw = fs::perms(0666), ro = fs::perms(0444);
  struct Base {
    const char* name;
    fs::perms sqd, sqi;
    std::string shown;
  };
  // One read-only file of the pair is enough to stop a reset, whether data or index. The limits
  // are still shown in both cases, because the data file can be read.
  std::vector<Base> bases = {
      {"open", rw, rw, "   OPEN\n" + lines + kWould},
      {"rodata", ro, rw, "   RODATA\n" + lines + kCannot},
      {"roindex", rw, ro, "   ROINDEX\n" + lines + kCannot},
  };
#ifndef _WIN32
  // Mode 0222 allows writing but not reading. Without the header there are no limits to show, so
  // the area counts as missing and not as one that cannot be opened.
  bases.push_back({"unreadable", fs::perms(0222), rw,
                   "   UNREADABLE\n      Area missing\n"});
#endif
  std::string cfg = "LOGFILE arlimat.log\n";
  std::string shown;
  for (const Base& b : bases) {
    HeaderBytes().MaxMsgs(7).WriteBase(d.Path(b.name));
    // The modes are set after the files are written, as a read-only file could not be filled by an
    // ordinary user. They replace the existing bits, so the umask has no influence.
    fs::permissions(d.Path(std::string(b.name) + ".sqd"), b.sqd);
    fs::permissions(d.Path(std::string(b.name) + ".sqi"), b.sqi);
    cfg += std::string("EchoArea A ") + b.name + " -$M50\n";
    shown += b.shown;
  }
  d.Config(cfg);
  // Taken after the modes are set, so that they belong to the state the run must leave alone.
  const Tree before = Snapshot(d.path());

  RunOptions opts;
  opts.cwd = d.path();
  opts.args = {"--dry-run"};
  // The slash at the end names the directory in which squish.cfg is to be found.
  opts.env = {{"SQUISH", d.path() + "/"}};
  RunResult r = testing_support::RunArlimatUnprivileged(opts);
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  // The blocks were joined in the order of the configuration's lines, so this checks the order of
  // the areas as well as the verdict on each.
  EXPECT_EQ(r.out, BannerThen(shown));
  EXPECT_EQ(Snapshot(d.path()), before);
}

}  // namespace
