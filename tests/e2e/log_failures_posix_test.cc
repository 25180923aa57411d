// Writes that fail under a run: a log on a full file system or at the
// file-size limit is said once and changes nothing for the bases, and a
// header that the file-size limit cuts short says how much of it went out.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "support/cause_lines.h"
#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::BannerThen;
using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::MakeDir;
using testing_support::OneCause;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::WriteFile;

// A small tmpfs at `path`, filled to its last byte; unmounted at the end.
class FullFileSystem {
 public:
  explicit FullFileSystem(const std::string& path) : path_(path) {
    if (geteuid() != 0) {
      why_not_ = "a mount needs root";
      return;
    }
    MakeDir(path);
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16k") != 0) {
      why_not_ =
          std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    std::ofstream fill(path + "/fill", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && fill; ++i) fill.write(block.data(), 4096);
  }
  ~FullFileSystem() {
    if (mounted_) umount(path_.c_str());
  }
  // Empty when mounted; else why not.
  const std::string& why_not() const { return why_not_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_not_;
};

// Three areas whose bases a reset changes, and a log named `log`.
void ThreeAreas(const ConfigDir& d, const std::string& log) {
  for (const char* base : {"a", "b", "c"})
    HeaderBytes().Messages(2).MaxMsgs(100).WriteBase(d.Path(base));
  d.Config("LOGFILE " + log +
           "\nEchoArea A a -$M5\nEchoArea B b -$M5\nEchoArea C c -$M5\n");
}

RunResult RunUnderLimit(const ConfigDir& d, size_t bytes) {
  RunOptions opts;
  opts.cwd = d.path();
  opts.env["SQUISH"] = d.path() + "/";
  opts.args = {std::to_string(bytes), ARLIMAT_BINARY};
  return RunProgram(HelperPath("fsize_limit"), opts);
}

void ExpectAllWritten(const ConfigDir& d) {
  for (const char* base : {"a", "b", "c"})
    EXPECT_EQ(ReadFile(d.Path(std::string(base) + ".sqd")),
              HeaderBytes().Messages(2).MaxMsgs(5).Bytes())
        << base;
}

TEST(LogWriteFailure, IsSaidOnceAndTheBasesAreStillWritten) {
  struct Case {
    const char* name;
    size_t kept;         // bytes in the log before the run
    size_t limit;        // the file-size limit; 0: a full file system
    const char* reason;  // strerror's words
  } cases[] = {
      {"a full file system", 0, 0, "No space left on device"},
      {"the file-size limit at the log's size", 1024, 1024, "File too large"},
      // The first write goes out in part, then meets the limit.
      {"the file-size limit inside the first write", 1000, 1024,
       "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir d;
    std::string log = "arl.log";
    RunResult r;
    const std::string kept(c.kept, 'k');
    if (c.limit == 0) {
      FullFileSystem full(d.Path("full"));
      if (!full.why_not().empty()) {
        std::printf("[  SKIPPED ] %s: %s\n", c.name, full.why_not().c_str());
        continue;
      }
      log = d.Path("full/arl.log");
      ThreeAreas(d, log);
      r = d.Run();
      EXPECT_EQ(ReadFile(log), "") << "nothing fits";
    } else {
      WriteFile(d.Path(log), kept);
      ThreeAreas(d, log);
      r = RunUnderLimit(d, c.limit);
      const std::string now = ReadFile(d.Path(log));
      EXPECT_EQ(now.size(), c.limit);
      EXPECT_EQ(now.substr(0, c.kept), kept);
    }
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(r.out, BannerThen("   A\n   B\n   C\n"));
    EXPECT_EQ(r.err, "arlimat: " + log + ": " + c.reason +
                         "; the log misses lines from here on\n");
    ExpectAllWritten(d);
  }
}

// A file-size limit under 256 bytes lets the header write go out in part:
// the area is not written, and standard error says how far it got.
TEST(HeaderWriteFailure, WrittenInPartSaysHowManyBytes) {
  for (size_t limit : {1u, 100u, 255u}) {
    SCOPED_TRACE(limit);
    ConfigDir d;
    const HeaderBytes old = HeaderBytes().Messages(2).MaxMsgs(100);
    old.WriteBase(d.Path("a"));
    d.Config("EchoArea A a -$M5\n");
    RunResult r = RunUnderLimit(d, limit);
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(r.out,
              BannerThen("   A\n"
                         "      Not written: the base header could not be "
                         "written\n"));
    EXPECT_TRUE(OneCause(r.err, "a.sqd",
                         "only " + std::to_string(limit) +
                             " of its 256 header bytes were written; the "
                             "header may be damaged"));
    const std::string now = HeaderBytes().Messages(2).MaxMsgs(5).Bytes();
    EXPECT_EQ(ReadFile(d.Path("a.sqd")),
              now.substr(0, limit) + old.Bytes().substr(limit));
  }
}

}  // namespace
