// Symbolic links that another user planted, a squish.cfg that another user
// could have written, and folders that do not list their files. Giving a link
// or a file to another user needs root; those tests skip without it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
using testing_support::FileExists;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::kUnprivilegedId;
using testing_support::ListNames;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::WriteFile;

constexpr uid_t kOther = kUnprivilegedId;

const char kNotFound[] =
    "Squish configuration file not found... Exiting.\nBetter run SqFix.\n";

void Link(const std::string& target, const std::string& link, uid_t owner = 0) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
  if (owner != 0) {
    ASSERT_EQ(lchown(link.c_str(), owner, static_cast<gid_t>(-1)), 0) << link;
  }
}

void Own(const std::string& path, uid_t owner) {
  ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
}

class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "giving a file to another user needs root";
  }
};

// The area's data file is a link into a folder of real bases: the base is
// reset only when the link may be followed.
TEST_F(LinksTest, DataFileLinkIsFollowedOnlyWhenItsOwnerMayLeadThere) {
  struct Case {
    const char* name;
    // Makes area.sqd in `d` lead to store/real.sqd.
    std::function<void(const ConfigDir&)> link;
    bool followed;
  };
  const Case cases[] = {
      {"the run's user's link",
       [](const ConfigDir& d) {
         Link(d.Path("store/real.sqd"), d.Path("area.sqd"));
       },
       true},
      {"another user's link",
       [](const ConfigDir& d) {
         Link(d.Path("store/real.sqd"), d.Path("area.sqd"), kOther);
       },
       false},
      {"the link of the target's owner",
       [](const ConfigDir& d) {
         Own(d.Path("store/real.sqd"), kOther);
         Link(d.Path("store/real.sqd"), d.Path("area.sqd"), kOther);
       },
       true},
      {"a chain of the run's user's links",
       [](const ConfigDir& d) {
         Link("store/real.sqd", d.Path("hop.sqd"));
         Link("hop.sqd", d.Path("area.sqd"));
       },
       true},
      {"a chain with another user's link in it",
       [](const ConfigDir& d) {
         Link("store/real.sqd", d.Path("hop.sqd"), kOther);
         Link("hop.sqd", d.Path("area.sqd"));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir d;
    MakeDir(d.Path("store"));
    HeaderBytes().MaxMsgs(7).WriteBase(d.Path("store/real"), false);
    HeaderBytes().MaxMsgs(7).WriteBase(d.Path("area"));
    ASSERT_EQ(unlink(d.Path("area.sqd").c_str()), 0);
    c.link(d);
    d.Config("LOGFILE arlimat.log\nEchoArea A area -$M50\n");
    RunResult r = d.Run();
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(r.out, BannerThen("   AREA\n"));
    EXPECT_EQ(
        ReadFile(d.Path("arlimat.log"))
                .find("   AREA\r\n      Area missing\r\n") != std::string::npos,
        !c.followed);
    EXPECT_EQ(ReadFile(d.Path("store/real.sqd")),
              HeaderBytes().MaxMsgs(c.followed ? 50 : 7).Bytes());
  }
}

// True once `dir` sees an open of `name`, false when none comes within a
// minute (the run is then stuck or gone).
bool WaitForOpen(int watch_fd, const std::string& name) {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    pollfd p{watch_fd, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) return false;
    ssize_t n = read(watch_fd, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      if (ev->len > 0 && name == ev->name) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
}

// The listing saw a regular file; while the run waits for the lock of an
// earlier area, another user puts a link in its place. The open refuses to
// follow it, and the link is judged as if the listing had shown it.
TEST_F(LinksTest, LinkSwappedInAfterTheListingIsCaughtByTheOpen) {
  ConfigDir d;
  MakeDir(d.Path("store"));
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("store/real"), false);
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("held"));
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("swapped"));
  d.Config(
      "LOGFILE arlimat.log\nEchoArea H held -$M50\nEchoArea S swapped "
      "-$M50\n");
  Child holder(HelperPath("lock_holder"), {"classic", d.Path("held.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, d.path().c_str(), IN_OPEN), 0);

  RunResult r;
  std::thread run([&] { r = d.Run(); });
  bool seen = WaitForOpen(watch, "held.sqd");
  close(watch);
  if (seen) {
    Link(d.Path("store/real.sqd"), d.Path("planted"), kOther);
    EXPECT_EQ(
        std::rename(d.Path("planted").c_str(), d.Path("swapped.sqd").c_str()),
        0);
  }
  run.join();
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  ASSERT_TRUE(seen) << "the run never opened the held base";
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(ReadFile(d.Path("store/real.sqd")),
            HeaderBytes().MaxMsgs(7).Bytes());
  EXPECT_NE(ReadFile(d.Path("arlimat.log"))
                .find("   SWAPPED\r\n      Area missing\r\n"),
            std::string::npos)
      << ReadFile(d.Path("arlimat.log"));
}

TEST_F(LinksTest, IndexFileLinkOfAnotherUserStopsAResetAsAMissingIndex) {
  ConfigDir d;
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("area"));
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("other"));
  ASSERT_EQ(unlink(d.Path("area.sqi").c_str()), 0);
  Link(d.Path("other.sqi"), d.Path("area.sqi"), kOther);
  const std::string index = ReadFile(d.Path("other.sqi"));
  d.Config("EchoArea A area -$M50\n");
  RunResult r = d.Run();
  EXPECT_TRUE(r.ExitedWith(3)) << Describe(r);
  EXPECT_EQ(ReadFile(d.Path("area.sqd")), HeaderBytes().MaxMsgs(7).Bytes());
  EXPECT_EQ(ReadFile(d.Path("other.sqi")), index);
}

TEST_F(LinksTest, LogLinkOfAnotherUserIsPassedForTheNextLogfileLine) {
  ConfigDir d;
  WriteFile(d.Path("victim"), "victim");
  Link(d.Path("victim"), d.Path("planted.log"), kOther);
  Link(d.Path("nowhere.log"), d.Path("dangling.log"));
  HeaderBytes().WriteBase(d.Path("area"));
  d.Config(
      "LOGFILE planted.log\nLOGFILE dangling.log\nLOGFILE real.log\n"
      "EchoArea A area -$M50\n");
  RunResult r = d.Run();
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(ReadFile(d.Path("victim")), "victim");
  EXPECT_FALSE(FileExists(d.Path("nowhere.log"))) << "created through a link";
  EXPECT_NE(ReadFile(d.Path("real.log")).find("   AREA\r\n"),
            std::string::npos);
}

TEST_F(LinksTest, LinkInAStickyFolderWritesNothingThroughIt) {
  ConfigDir d;
  MakeDir(d.Path("tmp"));
  ASSERT_EQ(chmod(d.Path("tmp").c_str(), 01777), 0);
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("real"));
  const std::string index = ReadFile(d.Path("real.sqi"));
  WriteFile(d.Path("victim"), "victim");
  Link(d.Path("real.sqd"), d.Path("tmp/area.sqd"), kOther);
  Link(d.Path("real.sqi"), d.Path("tmp/area.sqi"), kOther);
  Link(d.Path("victim"), d.Path("tmp/arlimat.log"), kOther);
  d.Config("LOGFILE tmp/arlimat.log\nEchoArea A tmp/area -$M50\n");
  RunResult r = d.Run();
  EXPECT_EQ(r.signal, 0) << Describe(r);
  EXPECT_EQ(ReadFile(d.Path("real.sqd")), HeaderBytes().MaxMsgs(7).Bytes());
  EXPECT_EQ(ReadFile(d.Path("real.sqi")), index);
  EXPECT_EQ(ReadFile(d.Path("victim")), "victim");
}

// squish.cfg names every file a run writes: as root, only one that no other
// user could have put there or changed is read.
TEST_F(LinksTest, RootRunRefusesASquishCfgAnotherUserCouldHaveWritten) {
  struct Case {
    const char* name;
    std::function<void(const ConfigDir&)> arrange;
    std::string reason;  // after the file's path
  };
  const std::string kOwned =
      ": owned or writable by another user; run arlimat as that user, or make "
      "the file root's";
  const Case cases[] = {
      {"owned by another user",
       [](const ConfigDir& d) { Own(d.Path("squish.cfg"), kOther); }, kOwned},
      {"writable by others",
       [](const ConfigDir& d) {
         ASSERT_EQ(chmod(d.Path("squish.cfg").c_str(), 0666), 0);
       },
       kOwned},
      {"writable by the group",
       [](const ConfigDir& d) {
         ASSERT_EQ(chmod(d.Path("squish.cfg").c_str(), 0620), 0);
       },
       kOwned},
      {"another user's link to root's file",
       [](const ConfigDir& d) {
         ASSERT_EQ(
             rename(d.Path("squish.cfg").c_str(), d.Path("real.cfg").c_str()),
             0);
         Link(d.Path("real.cfg"), d.Path("squish.cfg"), kOther);
       },
       ": symbolic link owned by another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir d;
    HeaderBytes().MaxMsgs(7).WriteBase(d.Path("area"));
    d.Config("LOGFILE arlimat.log\nEchoArea A area -$M50\n");
    ASSERT_EQ(chmod(d.Path("squish.cfg").c_str(), 0644), 0);
    c.arrange(d);
    RunResult r = d.Run();
    EXPECT_TRUE(r.ExitedWith(1)) << Describe(r);
    EXPECT_EQ(r.out, BannerThen(kNotFound));
    EXPECT_EQ(r.err, "arlimat: " + d.Path("squish.cfg") + c.reason + "\n");
    EXPECT_FALSE(FileExists(d.Path("arlimat.log")));
    EXPECT_EQ(ReadFile(d.Path("area.sqd")), HeaderBytes().MaxMsgs(7).Bytes());
    // Named on the command line, the file is judged the same way.
    RunOptions named;
    named.cwd = d.path();
    named.args = {"--config", d.Path("squish.cfg")};
    RunResult by_option = testing_support::RunArlimat(named);
    EXPECT_TRUE(by_option.ExitedWith(1)) << Describe(by_option);
    EXPECT_EQ(by_option.out, BannerThen(kNotFound));
    EXPECT_EQ(by_option.err, r.err);
    EXPECT_FALSE(FileExists(d.Path("arlimat.log")));
  }
  // Root's own file, and root's link to it, are read.
  ConfigDir d;
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("area"));
  d.Config("EchoArea A area -$M50\n");
  ASSERT_EQ(chmod(d.Path("squish.cfg").c_str(), 0644), 0);
  ASSERT_EQ(rename(d.Path("squish.cfg").c_str(), d.Path("real.cfg").c_str()),
            0);
  Link(d.Path("real.cfg"), d.Path("squish.cfg"));
  RunResult r = d.Run();
  EXPECT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(d.Path("area.sqd")), HeaderBytes().MaxMsgs(50).Bytes());
}

// A folder that may be entered but not listed still gives its files to the
// names that spell them.
TEST(UnlistedFolder, SquishNamesAFileInAFolderThatCannotBeListed) {
  std::string why = testing_support::UnprivilegedRunsUnavailable();
  ConfigDir d;
  if (why.empty()) testing_support::OpenDirToEveryone(d.path(), &why);
  if (!why.empty()) GTEST_SKIP() << why;
  MakeDir(d.Path("hidden"));
  // Spelled as the tool asks for it, since no listing can match another
  // spelling here.
  HeaderBytes().MaxMsgs(7).WriteBase(d.Path("hidden/AREA"));
  for (const char* file : {"hidden/AREA.sqd", "hidden/AREA.sqi"})
    ASSERT_EQ(chmod(d.Path(file).c_str(), 0644), 0);
  WriteFile(d.Path("hidden/squish.cfg"), "EchoArea A hidden/area -$M50\n");
  ASSERT_EQ(chmod(d.Path("hidden").c_str(), 0311), 0);
  RunOptions opts;
  opts.cwd = d.path();
  opts.args = {"--dry-run"};
  opts.env = {{"SQUISH", d.Path("hidden/squish.cfg")}};
  RunResult r = testing_support::RunArlimatUnprivileged(opts);
  ASSERT_EQ(chmod(d.Path("hidden").c_str(), 0755), 0);
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.out, BannerThen("   HIDDEN/AREA\n"
                              "      Was: skipmsg = 0, maxmsg = 7, days = 0\n"
                              "      Now: skipmsg = 0, maxmsg = 50, days = 0\n"
                              "      Cannot be opened: a reset stops here\n"));
}

}  // namespace
