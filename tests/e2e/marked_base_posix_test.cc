// A base that the file system marks append-only or immutable: the system's
// access check allows writing it, but an open for writing fails. A dry run
// must say that a reset stops there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/skips.h"

namespace {

using testing_support::BannerThen;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::WriteFile;

// Sets or clears `mark` on `path`; false when the file system refuses.
bool Mark(const std::string& path, int mark, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | mark : flags & ~mark;
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

// A folder of its own on a file system that takes the marks, tried below
// TMPDIR, /var/tmp and the build folder in turn. Its marks are cleared
// before it is removed: not even root can remove a marked file.
class MarkableDir {
 public:
  MarkableDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::vector<std::string> parents = {tmp != nullptr && *tmp ? tmp : "/tmp",
                                        "/var/tmp", ARLIMAT_HELPER_DIR};
    for (const std::string& parent : parents) {
      std::string templ = parent + "/arlimat-mark-XXXXXX";
      if (mkdtemp(templ.data()) == nullptr) continue;
      const std::string probe = templ + "/probe";
      WriteFile(probe, "x");
      bool takes = Mark(probe, FS_APPEND_FL, true);
      Mark(probe, FS_APPEND_FL, false);
      if (takes) {
        path_ = templ;
        std::filesystem::remove(probe);
        return;
      }
      std::filesystem::remove_all(templ);
    }
  }
  ~MarkableDir() {
    for (const std::string& file : marked_)
      Mark(file, FS_APPEND_FL | FS_IMMUTABLE_FL, false);
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  MarkableDir(const MarkableDir&) = delete;
  MarkableDir& operator=(const MarkableDir&) = delete;

  bool usable() const { return !path_.empty(); }
  std::string Path(const std::string& rel) const { return path_ + "/" + rel; }
  bool MarkFile(const std::string& rel, int mark) {
    marked_.push_back(Path(rel));
    return Mark(Path(rel), mark, true);
  }

 private:
  std::string path_;
  std::vector<std::string> marked_;
};

TEST(MarkedBase, DryRunSaysAResetStopsAtAnAppendOnlyOrImmutableFile) {
  struct Case {
    const char* name;
    const char* file;
    int mark;
  };
  const Case cases[] = {
      {"append-only data file", "area.sqd", FS_APPEND_FL},
      {"immutable data file", "area.sqd", FS_IMMUTABLE_FL},
      {"append-only index file", "area.sqi", FS_APPEND_FL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkableDir dir;
    if (!dir.usable())
      SKIP_REFUSED_HERE()
          << "no file system here takes append-only or immutable "
             "marks (FS_IOC_SETFLAGS refused)";
    HeaderBytes().Messages(2).MaxMsgs(100).WriteBase(dir.Path("area"));
    HeaderBytes().Messages(2).MaxMsgs(100).WriteBase(dir.Path("fine"));
    WriteFile(dir.Path("squish.cfg"),
              "EchoArea AREA area -$M500\nEchoArea FINE fine -$M500\n");
    const std::string before = ReadFile(dir.Path("area.sqd"));
    ASSERT_TRUE(dir.MarkFile(c.file, c.mark));

    RunOptions opts;
    opts.cwd = dir.Path("");
    opts.env = {{"SQUISH", dir.Path("")}};
    opts.args = {"--dry-run"};
    RunResult r = testing_support::RunArlimat(opts);
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    const std::string lines =
        "      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
        "      Now: skipmsg = 0, maxmsg = 500, days = 0\n";
    EXPECT_EQ(r.out, BannerThen("   AREA\n" + lines +
                                "      Cannot be opened: a reset stops here\n"
                                "   FINE\n" +
                                lines + "      Would be written\n"));
    EXPECT_EQ(ReadFile(dir.Path("area.sqd")), before);
  }
}

}  // namespace
