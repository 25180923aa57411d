// The file a reset writes is the file its path names once the lock is taken:
// a real second process holds byte 0 while the bases are swapped under the
// waiting run (a packer's rename with a backup kept, a link to a FIFO or to
// another file), and nothing reaches anything but the named regular file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/lock_kinds.h"
#include "support/log_stamps.h"
#include "support/open_files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using testing_support::BannerThen;
using testing_support::Child;
using testing_support::ConfigDir;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::HoldsOpenForWriting;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::ToDos;
using testing_support::WriteFile;

using Clock = std::chrono::steady_clock;

using testing_support::WaitUntil;

// A process that keeps a FIFO open for reading and writing (so that any open
// of it succeeds at once) and drains it. Wait() says whether any byte came.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
    int stop[2];
    EXPECT_EQ(pipe(stop), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(stop[1]);
      int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
      if (fd < 0) _exit(3);
      long got = 0;
      for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[0].revents & POLLIN) {
          char buf[512];
          ssize_t n = read(fd, buf, sizeof buf);
          if (n > 0) got += n;
          continue;
        }
        if (p[1].revents != 0) break;
      }
      _exit(got == 0 ? 0 : 1);
    }
    close(stop[0]);
    stop_ = stop[1];
  }
  ~FifoReader() {
    if (pid_ > 0) Received();
  }
  // True when a byte reached the FIFO; ends the reader.
  bool Received() {
    close(stop_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
};

constexpr const char* kNotWritten =
    "      Not written: the base is in use by another program\n";

class TrustLock : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    HeaderBytes().Messages(4).MaxMsgs(100).WriteBase(dir_.Path("area1"));
    HeaderBytes().Messages(6).MaxMsgs(100).WriteBase(dir_.Path("area2"));
    dir_.Config(
        "LOGFILE arlimat.log\nEchoArea A1 area1 -$M500\nEchoArea A2 area2 "
        "-$M500\n");
  }

  // A run of arlimat in the background, through env(1) so that the pid is
  // arlimat's own.
  std::unique_ptr<Child> StartRun() const {
    return std::make_unique<Child>(
        "/usr/bin/env", std::vector<std::string>{"-i", "-C", dir_.path(),
                                                 "SQUISH=" + dir_.path() + "/",
                                                 ARLIMAT_BINARY});
  }
  // The run has opened `sqd` through the layer: it is at the lock, or about
  // to be, with the file it opened.
  bool AtTheLock(const Child& run, const std::string& sqd) const {
    return HoldsOpenForWriting(run.pid(), dir_.Path(sqd));
  }
  static std::string Console(Child& run) {
    std::string console;
    for (std::string line; !(line = run.ReadLine()).empty();)
      console += line + "\n";
    return console;
  }
  std::string Log() const {
    return MaskLogStamps(ReadFile(dir_.Path("arlimat.log")));
  }
  static std::string AreaLog(const char* name, const char* last = "") {
    return std::string("   ") + name +
           "\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
           "      Now: skipmsg = 0, maxmsg = 500, days = 0\n" +
           last;
  }

  ConfigDir dir_;
};

// A packer renames a new data file over area 1 while the run waits for its
// lock, and the old file keeps another name: a hard-linked backup, or the
// packer's .bak. The run holds the old file; once it gets the lock it finds
// that the name stands for another file and writes neither.
TEST_P(TrustLock, BaseReplacedWhileWaitingIsNotWrittenWhereverTheOldFileWent) {
  for (const char* how : {"link", "move"}) {
    SCOPED_TRACE(how);
    const std::string old_bytes = ReadFile(dir_.Path("area1.sqd"));
    const std::string packed = HeaderBytes().Messages(2).MaxMsgs(77).Bytes();
    WriteFile(dir_.Path("area1.new"), packed);
    const std::string backup =
        dir_.Path(std::string("area1.") + (how[0] == 'l' ? "backup" : "bak"));
    Child packer(HelperPath("packer"), {GetParam(), dir_.Path("area1.sqd"),
                                        dir_.Path("area1.new"), how, backup});
    ASSERT_EQ(packer.ReadLine(), "locked");
    std::unique_ptr<Child> run = StartRun();
    ASSERT_TRUE(WaitUntil([&] { return AtTheLock(*run, "area1.sqd"); }));
    packer.Send("go\n");
    EXPECT_EQ(packer.ReadLine(), "replaced");
    const std::string console = Console(*run);
    EXPECT_EQ(run->Wait(), 0);
    EXPECT_EQ(packer.Wait(), 0);

    EXPECT_EQ(ReadFile(backup), old_bytes) << "the old file was written";
    EXPECT_EQ(ReadFile(dir_.Path("area1.sqd")), packed);
    EXPECT_EQ(ReadFile(dir_.Path("area2.sqd")),
              HeaderBytes().Messages(6).MaxMsgs(500).Bytes());
    EXPECT_EQ(console, BannerThen(std::string("   AREA1\n") + kNotWritten +
                                  "   AREA2\n"));
    EXPECT_EQ(Log(),
              ToDos("\nArlimat: <stamp>\n" + AreaLog("AREA1", kNotWritten) +
                    AreaLog("AREA2") + "Arlimat end\n"));
    // The next round starts from the same two bases.
    std::filesystem::remove(dir_.Path("arlimat.log"));
    std::filesystem::remove(backup);
    HeaderBytes().Messages(4).MaxMsgs(100).WriteBase(dir_.Path("area1"));
    HeaderBytes().Messages(6).MaxMsgs(100).WriteBase(dir_.Path("area2"));
  }
}

// While the run waits on area 1, area 2's data file becomes a link to a FIFO
// that a reader drains. The folder was listed before, as holding a regular
// file; area 2's header read then fails (a FIFO has no offset 0), so the
// area counts as missing, and not one byte reaches the FIFO.
TEST_P(TrustLock, NextBaseSwappedForALinkToAFifoGetsNothing) {
  FifoReader reader(dir_.Path("pipe"));
  const std::string area2 = ReadFile(dir_.Path("area2.sqd"));
  Child holder(HelperPath("lock_holder"), {GetParam(), dir_.Path("area1.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");
  std::unique_ptr<Child> run = StartRun();
  ASSERT_TRUE(WaitUntil([&] { return AtTheLock(*run, "area1.sqd"); }));
  ASSERT_EQ(
      rename(dir_.Path("area2.sqd").c_str(), dir_.Path("area2.old").c_str()),
      0);
  ASSERT_EQ(symlink(dir_.Path("pipe").c_str(), dir_.Path("area2.sqd").c_str()),
            0);
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "released");
  const std::string console = Console(*run);
  EXPECT_EQ(run->Wait(), 0);
  EXPECT_EQ(holder.Wait(), 0);

  EXPECT_FALSE(reader.Received()) << "bytes were written into the FIFO";
  EXPECT_EQ(ReadFile(dir_.Path("area2.old")), area2);
  EXPECT_EQ(ReadFile(dir_.Path("area1.sqd")),
            HeaderBytes().Messages(4).MaxMsgs(500).Bytes());
  EXPECT_EQ(console, BannerThen("   AREA1\n   AREA2\n"));
  EXPECT_EQ(Log(), ToDos("\nArlimat: <stamp>\n" + AreaLog("AREA1") +
                         "   AREA2\n      Area missing\nArlimat end\n"));
}

// During area 2's own lock wait its data file is replaced by a link, to a
// FIFO or to another base: the lock is taken on the file the run opened,
// which the name no longer stands for, so nothing is written through it.
TEST_P(TrustLock, BaseSwappedForALinkDuringItsOwnWaitIsNotWritten) {
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "link to a FIFO" : "link to another base");
    std::unique_ptr<FifoReader> reader;
    const std::string target = dir_.Path(fifo ? "pipe" : "other.sqd");
    const std::string other = HeaderBytes().Messages(1).MaxMsgs(9).Bytes();
    if (fifo)
      reader = std::make_unique<FifoReader>(target);
    else
      WriteFile(target, other);
    const std::string area2 = ReadFile(dir_.Path("area2.sqd"));
    Child holder(HelperPath("lock_holder"),
                 {GetParam(), dir_.Path("area2.sqd")});
    ASSERT_EQ(holder.ReadLine(), "locked");
    std::unique_ptr<Child> run = StartRun();
    ASSERT_TRUE(WaitUntil([&] { return AtTheLock(*run, "area2.sqd"); }));
    ASSERT_EQ(
        rename(dir_.Path("area2.sqd").c_str(), dir_.Path("area2.old").c_str()),
        0);
    ASSERT_EQ(symlink(target.c_str(), dir_.Path("area2.sqd").c_str()), 0);
    holder.CloseInput();
    EXPECT_EQ(holder.ReadLine(), "released");
    const std::string console = Console(*run);
    EXPECT_EQ(run->Wait(), 0);
    EXPECT_EQ(holder.Wait(), 0);

    if (fifo) {
      EXPECT_FALSE(reader->Received()) << "bytes were written into the FIFO";
    } else {
      EXPECT_EQ(ReadFile(target), other);
    }
    EXPECT_EQ(ReadFile(dir_.Path("area2.old")), area2);
    EXPECT_EQ(ReadFile(dir_.Path("area1.sqd")),
              HeaderBytes().Messages(4).MaxMsgs(500).Bytes());
    EXPECT_EQ(console,
              BannerThen(std::string("   AREA1\n   AREA2\n") + kNotWritten));
    EXPECT_EQ(Log(), ToDos("\nArlimat: <stamp>\n" + AreaLog("AREA1") +
                           AreaLog("AREA2", kNotWritten) + "Arlimat end\n"));
    // The next round starts from the same two bases.
    reader.reset();
    for (const char* name :
         {"arlimat.log", "area2.sqd", "area2.old", "pipe", "other.sqd"})
      std::filesystem::remove(dir_.Path(name));
    HeaderBytes().Messages(4).MaxMsgs(100).WriteBase(dir_.Path("area1"));
    HeaderBytes().Messages(6).MaxMsgs(100).WriteBase(dir_.Path("area2"));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TrustLock,
                         ::testing::ValuesIn(testing_support::LockKinds()));

}  // namespace
