// Arlimat beside a live mail system: readers of its output that go away,
// descriptors it was started without, signals from cron and systemd, a kill
// at any moment, a packer renaming a base while the tool waits for its lock,
// and logs that are not plain files. Every case runs the real binary against
// real second processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/lock_kinds.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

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
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::ToDos;
using testing_support::WriteFile;

using Clock = std::chrono::steady_clock;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

// Compares long texts, showing only where they first differ.
::testing::AssertionResult Same(const std::string& got,
                                const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  size_t from = at > 80 ? at - 80 : 0;
  return ::testing::AssertionFailure()
         << "texts differ at byte " << at << " of " << got.size() << " (want "
         << want.size() << ")\ngot:  ..."
         << ::testing::PrintToString(got.substr(from, 200)) << "\nwant: ..."
         << ::testing::PrintToString(want.substr(from, 200));
}

// `n` areas a0 ... a(n-1), each with a header that a reset changes, in one
// configuration whose log lines come first.
class ManyAreas {
 public:
  explicit ManyAreas(int n,
                     const std::string& log_lines = "LOGFILE ARLIMAT.LOG\n")
      : n_(n) {
    std::string cfg = log_lines;
    for (int i = 0; i < n; ++i) {
      auto u = static_cast<uint32_t>(i);
      HeaderBytes old = HeaderBytes().Messages(u).MaxMsgs(100 + u).Days(9);
      old.WriteBase(Base(i));
      old_.push_back(old.Bytes());
      new_.push_back(HeaderBytes()
                         .Messages(u)
                         .MaxMsgs(5000)
                         .SkipMsgs(25)
                         .Days(90)
                         .Bytes());
      cfg += "EchoArea T" + std::to_string(i) + " a" + std::to_string(i) +
             " -$M5000 -$S25 -$D90\n";
    }
    dir_.Config(cfg);
  }

  const ConfigDir& dir() const { return dir_; }
  std::string Log() const { return ReadFile(dir_.Path("ARLIMAT.LOG")); }

  // How many areas, from the first, hold their new header. Fails the test when
  // a header is neither old nor new, when an area after an old one is new, or
  // when an index file is no longer empty.
  int Updated() const {
    int updated = 0;
    for (int i = 0; i < n_; ++i) {
      std::string sqd = ReadFile(Base(i) + ".sqd");
      if (sqd == new_[static_cast<size_t>(i)]) {
        EXPECT_EQ(updated, i) << "area " << i << " new after an old one";
        ++updated;
      } else if (sqd != old_[static_cast<size_t>(i)]) {
        ADD_FAILURE() << "area " << i << " holds a mixed header";
      }
      EXPECT_EQ(ReadFile(Base(i) + ".sqi"), "") << "index of area " << i;
    }
    return updated;
  }

  // The whole log of one complete reset run.
  std::string FullLog() const {
    std::string log = "\nArlimat: <stamp>\n";
    for (int i = 0; i < n_; ++i) log += AreaLog(i);
    return ToDos(log + "Arlimat end\n");
  }
  std::string AreaLog(int i) const {
    return "   A" + std::to_string(i) +
           "\n      Was: skipmsg = 0, maxmsg = " + std::to_string(100 + i) +
           ", days = 9\n      Now: skipmsg = 25, maxmsg = 5000, days = 90\n";
  }

 private:
  std::string Base(int i) const { return dir_.Path("a" + std::to_string(i)); }

  int n_;
  ConfigDir dir_;
  std::vector<std::string> old_, new_;
};

// Starts arlimat in `dir` with a scrubbed environment after `prepare` has
// set up the child's descriptors. Its exit code, or 128 + the signal that
// ended it by death (which no run of ours may give).
int RunWith(const ConfigDir& dir, const std::function<void()>& prepare) {
  std::string squish = "SQUISH=" + dir.path() + "/";
  std::string binary = ARLIMAT_BINARY;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    prepare();
    char* argv[] = {binary.data(), nullptr};
    char* envp[] = {squish.data(), nullptr};
    execve(argv[0], argv, envp);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// A run of arlimat in the background, started through env(1) so that the pid
// is arlimat's own; its console is Child's pipe.
std::unique_ptr<Child> StartRun(const ConfigDir& dir,
                                const std::vector<std::string>& before = {}) {
  std::vector<std::string> args = {"-i", "-C", dir.path(),
                                   "SQUISH=" + dir.path() + "/"};
  args.insert(args.end(), before.begin(), before.end());
  args.push_back(ARLIMAT_BINARY);
  return std::make_unique<Child>("/usr/bin/env", args);
}

using testing_support::WaitUntil;

// True when process `pid` holds a descriptor open on `path`.
bool HoldsOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
    std::error_code ec2;
    if (std::filesystem::read_symlink(e.path(), ec2).string() == path)
      return true;
  }
  return false;
}

// What the console reader or the start-up descriptors do to the run never
// reaches the bases: every one is reset and the log is whole.
TEST(OutputThatOutlivesItsReader, EveryBaseResetAndTheLogWhole) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"console reader gone before the start",
       [] {
         int p[2];
         if (pipe(p) != 0) _exit(125);
         close(p[0]);
         dup2(p[1], 1);
         close(p[1]);
       }},
      {"standard output closed", [] { close(1); }},
      {"descriptors 0, 1 and 2 closed",
       [] {
         close(0);
         close(1);
         close(2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManyAreas areas(2000);
    EXPECT_EQ(RunWith(areas.dir(), c.prepare), 0);
    EXPECT_EQ(areas.Updated(), 2000);
    EXPECT_TRUE(Same(MaskLogStamps(areas.Log()), areas.FullLog()));
  }
}

// `arlimat | head -1`: the reader leaves after the first line.
TEST(OutputThatOutlivesItsReader, PipedIntoHead) {
  ManyAreas areas(5000);
  RunOptions opts;
  opts.cwd = areas.dir().path();
  opts.env["SQUISH"] = areas.dir().path() + "/";
  opts.args = {"-c", "\"$0\" | head -1; exit \"${PIPESTATUS[0]}\"",
               ARLIMAT_BINARY};
  RunResult r = RunProgram("/bin/bash", opts);
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.out, BannerThen(""));
  EXPECT_EQ(areas.Updated(), 5000);
  EXPECT_TRUE(Same(MaskLogStamps(areas.Log()), areas.FullLog()));
}

// Killed at several moments of a large reset: the log names every area whose
// header is new, and at most one more.
TEST(KilledRun, LogNeverBehindTheBases) {
  constexpr int kAreas = 3000;
  for (int at : {40, 900, 2400}) {
    SCOPED_TRACE("killed once area " + std::to_string(at) + " is new");
    ManyAreas areas(kAreas);
    std::unique_ptr<Child> run = StartRun(areas.dir());
    const std::string watched =
        areas.dir().Path("a" + std::to_string(at) + ".sqd");
    const std::string old_bytes = ReadFile(watched);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(watched) != old_bytes; }));
    ASSERT_EQ(kill(run->pid(), SIGKILL), 0);
    bool killed = run->Wait() == -1;
    int updated = areas.Updated();
    std::string log = areas.Log();
    size_t logged = Count(log, "      Now: ");
    std::cout << "[ figures  ] killed after " << updated
              << " headers were written; the log names " << logged << "\n";
    if (!killed) continue;  // the run had ended before the kill
    EXPECT_GE(logged, static_cast<size_t>(updated));
    EXPECT_LE(logged, static_cast<size_t>(updated) + 1);
    EXPECT_EQ(Count(log, "   A"), logged);
    std::string expected = "\nArlimat: <stamp>\n";
    for (size_t i = 0; i < logged; ++i) expected += areas.AreaLog(int(i));
    EXPECT_TRUE(Same(MaskLogStamps(log), ToDos(expected)));
  }
}

// SIGTERM, SIGINT and SIGHUP in the middle of a reset end it between two
// areas, with the notice, the trailer and 128 + N; log and headers agree.
TEST(StopSignal, EndsTheRunBetweenTwoAreas) {
  constexpr int kAreas = 3000;
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signo);
    ManyAreas areas(kAreas);
    std::unique_ptr<Child> run = StartRun(areas.dir());
    const std::string watched = areas.dir().Path("a100.sqd");
    const std::string old_bytes = ReadFile(watched);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(watched) != old_bytes; }));
    ASSERT_EQ(kill(run->pid(), signo), 0);
    std::string console;
    for (std::string line; !(line = run->ReadLine()).empty();)
      console += line + "\n";
    int code = run->Wait();
    int updated = areas.Updated();
    if (updated == kAreas && code == 0) continue;  // ended before the signal
    EXPECT_EQ(code, 128 + signo);
    EXPECT_LT(updated, kAreas);
    const std::string notice =
        "Interrupted by signal " + std::to_string(signo) + "\n";
    std::string expected = "\nArlimat: <stamp>\n";
    for (int i = 0; i < updated; ++i) expected += areas.AreaLog(i);
    EXPECT_TRUE(Same(MaskLogStamps(areas.Log()),
                     ToDos(expected + notice + "Arlimat end\n")));
    ASSERT_GE(console.size(), notice.size());
    EXPECT_EQ(console.substr(console.size() - notice.size()), notice);
    EXPECT_EQ(Count(console, "   A"), static_cast<size_t>(updated));
  }
}

class LockWait : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    HeaderBytes().Messages(4).MaxMsgs(100).WriteBase(dir_.Path("held"));
    HeaderBytes().Messages(6).MaxMsgs(100).WriteBase(dir_.Path("next"));
    dir_.Config(
        "LOGFILE ARLIMAT.LOG\nEchoArea H held -$M500\nEchoArea N next "
        "-$M500\n");
  }
  std::string Log() const { return ReadFile(dir_.Path("ARLIMAT.LOG")); }
  // The run has logged the held area's limits and opened its data file, so it
  // is at the lock.
  bool AtTheLock(pid_t pid) const {
    std::ifstream in(dir_.Path("ARLIMAT.LOG"), std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
    return log.find("Now:") != std::string::npos &&
           HoldsOpen(pid, dir_.Path("held.sqd"));
  }

  ConfigDir dir_;
};

// A stop signal during the wait for the lock ends the wait at once: the lock,
// let go a second later, is not taken, and the area gets its line.
TEST_P(LockWait, StopSignalCutsItShort) {
  const std::string before = ReadFile(dir_.Path("held.sqd"));
  Child holder(HelperPath("lock_holder"), {GetParam(), dir_.Path("held.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");
  std::unique_ptr<Child> run = StartRun(dir_);
  ASSERT_TRUE(WaitUntil([&] { return AtTheLock(run->pid()); }));
  ASSERT_EQ(kill(run->pid(), SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "released");
  EXPECT_EQ(run->Wait(), 128 + SIGTERM);
  EXPECT_EQ(ReadFile(dir_.Path("held.sqd")), before);
  EXPECT_EQ(ReadFile(dir_.Path("next.sqd")),
            HeaderBytes().Messages(6).MaxMsgs(100).Bytes());
  EXPECT_TRUE(
      Same(MaskLogStamps(Log()),
           ToDos("\nArlimat: <stamp>\n"
                 "   HELD\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
                 "      Now: skipmsg = 0, maxmsg = 500, days = 0\n"
                 "      Not written: the base is in use by another program\n"
                 "Interrupted by signal 15\n"
                 "Arlimat end\n")));
}

// Under nohup SIGHUP stays ignored: the run waits on, takes the lock once it
// is let go and finishes normally.
TEST_P(LockWait, SignalIgnoredAtStartStaysIgnored) {
  Child holder(HelperPath("lock_holder"), {GetParam(), dir_.Path("held.sqd")});
  ASSERT_EQ(holder.ReadLine(), "locked");
  std::unique_ptr<Child> run = StartRun(dir_, {"/usr/bin/nohup"});
  ASSERT_TRUE(WaitUntil([&] { return AtTheLock(run->pid()); }));
  ASSERT_EQ(kill(run->pid(), SIGHUP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "released");
  EXPECT_EQ(run->Wait(), 0);
  EXPECT_EQ(ReadFile(dir_.Path("held.sqd")),
            HeaderBytes().Messages(4).MaxMsgs(500).Bytes());
  EXPECT_EQ(ReadFile(dir_.Path("next.sqd")),
            HeaderBytes().Messages(6).MaxMsgs(500).Bytes());
  EXPECT_EQ(Count(Log(), "Interrupted"), 0u);
}

// A packer renames a new data file over the base while it holds the old
// file's lock: the tool, which opened the old file, writes nothing anywhere.
TEST_P(LockWait, BaseRenamedOverWhileWaitingIsNotWritten) {
  const std::string packed = HeaderBytes().Messages(7).MaxMsgs(100).Bytes();
  WriteFile(dir_.Path("held.new"), packed);
  Child packer(HelperPath("packer"),
               {GetParam(), dir_.Path("held.sqd"), dir_.Path("held.new")});
  ASSERT_EQ(packer.ReadLine(), "locked");
  std::unique_ptr<Child> run = StartRun(dir_);
  ASSERT_TRUE(WaitUntil([&] { return AtTheLock(run->pid()); }));
  packer.Send("go\n");
  EXPECT_EQ(packer.ReadLine(), "replaced");
  std::string console;
  for (std::string line; !(line = run->ReadLine()).empty();)
    console += line + "\n";
  EXPECT_EQ(run->Wait(), 0);
  EXPECT_EQ(packer.Wait(), 0);
  EXPECT_EQ(ReadFile(dir_.Path("held.sqd")), packed);
  EXPECT_EQ(ReadFile(dir_.Path("next.sqd")),
            HeaderBytes().Messages(6).MaxMsgs(500).Bytes());
  EXPECT_EQ(console, BannerThen("   HELD\n"
                                "      Not written: the base is in use by "
                                "another program\n"
                                "   NEXT\n"));
}

// The same packer done before the run: the new file is the base, and updated.
TEST_P(LockWait, BaseRenamedOverBeforeTheRunIsUpdated) {
  WriteFile(dir_.Path("held.new"),
            HeaderBytes().Messages(7).MaxMsgs(100).Bytes());
  Child packer(HelperPath("packer"),
               {GetParam(), dir_.Path("held.sqd"), dir_.Path("held.new")});
  ASSERT_EQ(packer.ReadLine(), "locked");
  packer.Send("go\n");
  EXPECT_EQ(packer.ReadLine(), "replaced");
  EXPECT_EQ(packer.Wait(), 0);
  RunResult r = dir_.Run();
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(r.out, BannerThen("   HELD\n   NEXT\n"));
  EXPECT_EQ(ReadFile(dir_.Path("held.sqd")),
            HeaderBytes().Messages(7).MaxMsgs(500).Bytes());
}

INSTANTIATE_TEST_SUITE_P(Kinds, LockWait,
                         ::testing::ValuesIn(testing_support::LockKinds()));

// A LOGFILE that names something other than a plain file is passed over like
// one that cannot be opened, and the run never waits on it.
TEST(LogThatIsNotAFile, NextLogfileLineIsUsed) {
  struct Case {
    const char* name;
    std::string logfile;  // relative to the run's directory, or absolute
  } cases[] = {
      {"FIFO with a reader that never reads", "PIPE"},
      {"FIFO without a reader", "LONELY"},
      {"directory", "LOGS"},
      {"/dev/null", "/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManyAreas areas(3000, "LOGFILE " + c.logfile + "\nLOGFILE ARLIMAT.LOG\n");
    ASSERT_EQ(mkfifo(areas.dir().Path("PIPE").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(areas.dir().Path("LONELY").c_str(), 0600), 0);
    MakeDir(areas.dir().Path("LOGS"));
    int reader = open(areas.dir().Path("PIPE").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RunOptions opts;
    opts.cwd = areas.dir().path();
    opts.env["SQUISH"] = areas.dir().path() + "/";
    // A run stuck on the FIFO is ended, and then fails the test.
    opts.args = {"120", ARLIMAT_BINARY};
    RunResult r = RunProgram("/usr/bin/timeout", opts);
    close(reader);
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(areas.Updated(), 3000);
    EXPECT_TRUE(Same(MaskLogStamps(areas.Log()), areas.FullLog()));
  }
}

// With the file-size limit at the log's size every log write fails: the run
// still treats every area and ends normally.
TEST(LogAtTheFileSizeLimit, RunGoesOn) {
  ManyAreas areas(500);
  const std::string full(8192, 'x');
  WriteFile(areas.dir().Path("ARLIMAT.LOG"), full);
  RunOptions opts;
  opts.cwd = areas.dir().path();
  opts.env["SQUISH"] = areas.dir().path() + "/";
  opts.args = {"-c", "ulimit -f 8 && exec \"$0\"", ARLIMAT_BINARY};
  RunResult r = RunProgram("/bin/bash", opts);
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(areas.Updated(), 500);
  EXPECT_EQ(areas.Log(), full);
}

}  // namespace
