// A name that stands for something other than a regular file says what it
// is, as the log, a data file, an index file or squish.cfg, while the
// console, the log and the exit code treat it as they treat an absent one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/cause_lines.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using testing_support::BannerThen;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::MakeDir;
using testing_support::RunArlimat;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

void MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
}

struct Kind {
  const char* name;
  std::function<void(const std::string&)> make;
  std::string reason;
  bool needs_root;
};

TEST(ReasonsTest, WhatIsNoRegularFileSaysWhatItIs) {
  const std::string kNotRegular = "not a regular file";
  const Kind kinds[] = {
      {"a folder", [](const std::string& p) { MakeDir(p); }, "Is a directory",
       false},
      {"a FIFO",
       [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       kNotRegular, false},
      {"a device, through the user's link",
       [](const std::string& p) {
         ASSERT_EQ(symlink("/dev/null", p.c_str()), 0);
       },
       kNotRegular, false},
      {"a socket", MakeSocket, kNotRegular, false},
      {"another user's link",
       [](const std::string& p) {
         WriteFile(p + ".target", "");
         ASSERT_EQ(symlink((p + ".target").c_str(), p.c_str()), 0);
         ASSERT_EQ(lchown(p.c_str(), testing_support::kUnprivilegedId,
                          testing_support::kUnprivilegedId),
                   0);
       },
       "symbolic link owned by another user", true},
  };
  const HeaderBytes header = HeaderBytes().MaxMsgs(7);
  bool skipped = false;
  for (const Kind& k : kinds) {
    if (k.needs_root && geteuid() != 0) {
      std::printf("skipped %s\n", k.name);
      skipped = true;
      continue;
    }
    SCOPED_TRACE(k.name);
    {
      SCOPED_TRACE("as the log");
      TempDir d;
      header.WriteBase(d.Path("area"));
      k.make(d.Path("log"));
      WriteFile(d.Path("squish.cfg"), "LOGFILE log\nEchoArea A area -$M5\n");
      RunOptions opts;
      opts.cwd = d.path();
      opts.args = {"-R"};
      opts.env = {{"SQUISH", d.path() + "/"}};
      RunResult r = RunArlimat(opts);
      EXPECT_TRUE(r.ExitedWith(0)) << Describe(r);
      EXPECT_EQ(r.err, "arlimat: log: " + k.reason +
                           "; trying the next LOGFILE line\narlimat: no "
                           "LOGFILE line could be opened; this run keeps no "
                           "log\n");
    }
    {
      SCOPED_TRACE("as the data file");
      TempDir d;
      header.WriteBase(d.Path("area"));
      std::remove(d.Path("area.sqd").c_str());
      k.make(d.Path("area.sqd"));
      WriteFile(d.Path("squish.cfg"), "EchoArea A area -$M5\n");
      RunOptions opts;
      opts.cwd = d.path();
      opts.args = {"-R"};
      opts.env = {{"SQUISH", d.path() + "/"}};
      RunResult r = RunArlimat(opts);
      EXPECT_TRUE(r.ExitedWith(0)) << Describe(r);
      EXPECT_EQ(r.out, BannerThen("   AREA\n      Area missing\n"));
      EXPECT_EQ(r.err, "arlimat: area.sqd: " + k.reason + "\n");
    }
    {
      SCOPED_TRACE("as the index file");
      TempDir d;
      header.WriteBase(d.Path("area"), false);
      k.make(d.Path("area.sqi"));
      WriteFile(d.Path("squish.cfg"), "EchoArea A area -$M5\n");
      RunOptions opts;
      opts.cwd = d.path();
      opts.env = {{"SQUISH", d.path() + "/"}};
      RunResult r = RunArlimat(opts);
      EXPECT_TRUE(r.ExitedWith(3)) << Describe(r);
      EXPECT_EQ(r.err, "arlimat: area.sqi: " + k.reason + "\n" +
                           testing_support::StopLine(d.Path("squish.cfg"), 1));
    }
    {
      SCOPED_TRACE("as squish.cfg");
      TempDir d;
      k.make(d.Path("squish.cfg"));
      // SQUISH naming a folder means the squish.cfg in it.
      std::vector<std::string> values = {d.path() + "/"};
      if (k.reason != "Is a directory") values.push_back(d.Path("squish.cfg"));
      for (const std::string& squish : values) {
        RunOptions opts;
        opts.cwd = d.path();
        opts.env = {{"SQUISH", squish}};
        RunResult r = RunArlimat(opts);
        EXPECT_TRUE(r.ExitedWith(1)) << Describe(r);
        EXPECT_EQ(r.err,
                  "arlimat: " + d.Path("squish.cfg") + ": " + k.reason + "\n");
      }
    }
  }
  if (skipped) GTEST_SKIP() << "only root gives a link to another user";
}

// A terminal or a pipe as squish.cfg, as /dev/stdin names them.
TEST(ReasonsTest, StandardInputAsSquishCfgIsNoRegularFile) {
  TempDir d;
  RunOptions opts;
  opts.cwd = d.path();
  opts.env = {{"SQUISH", "/dev/stdin"}};
  opts.stdin_data = "EchoArea A area -$M5\n";
  RunResult r = RunArlimat(opts);
  EXPECT_TRUE(r.ExitedWith(1)) << Describe(r);
  EXPECT_EQ(r.err, "arlimat: /dev/stdin: not a regular file\n");
}

}  // namespace
