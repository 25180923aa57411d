// Arlimat beside a live mail system, on every platform: readers of its
// output that go away, standard streams it was started without, a kill at
// any moment and a packer that replaced a base before the run. Every case
// runs the real binary against real second processes. Signals, FIFOs, a
// file-size limit and a rename over a base the run holds open are in
// live_system_posix_test.cc; devices and pipes as the log on Windows in
// live_system_windows_test.cc.
#include "live_system.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/lock_kinds.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using live_system::Count;
using live_system::LockWait;
using live_system::ManyAreas;
using live_system::RunIn;
using live_system::Same;
using live_system::StartRun;
using testing_support::BannerThen;
using testing_support::Child;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::MakeDir;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::Streams;
using testing_support::ToDos;
using testing_support::WaitUntil;
using testing_support::WriteFile;

// What the console reader or the streams at the start do to the run never
// reaches the bases: every one is reset and the log is whole. Fifteen hundred
// areas make more console text than stdio holds back, so some of it goes
// out while the run has its files open.
TEST(OutputThatOutlivesItsReader, EveryBaseResetAndTheLogWhole) {
  struct Case {
    const char* name;
    Streams streams;
  } cases[] = {
      {"console reader gone before the start", Streams::kOutputReaderGone},
      {"started without standard output", Streams::kNoOutput},
      {"started without standard input, output and error", Streams::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManyAreas areas(1500);
    RunOptions opts = RunIn(areas.dir());
    opts.streams = c.streams;
    RunResult r = RunProgram(ARLIMAT_BINARY, opts);
    EXPECT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(areas.Updated(), 1500);
    EXPECT_TRUE(Same(MaskLogStamps(areas.Log()), areas.FullLog()));
  }
}

// `arlimat | head -1`: the reader leaves after the first line, which comes
// with the first stdio buffer full; the run has several more to write.
TEST(OutputThatOutlivesItsReader, ReaderGoneAfterTheFirstLine) {
  ManyAreas areas(1500);
  std::unique_ptr<Child> run = StartRun(areas.dir());
  EXPECT_EQ(run->ReadLine(60000) + "\n", BannerThen(""));
  run->CloseOutput();
  EXPECT_EQ(run->Wait(), 0);
  EXPECT_EQ(areas.Updated(), 1500);
  EXPECT_TRUE(Same(MaskLogStamps(areas.Log()), areas.FullLog()));
}

// Killed at several moments of a large reset: the log names every area whose
// header is new, and at most one more. A kill in the middle of the log's
// write may cut it at a page of the file (the kernel stops a write for a
// fatal signal there), so the last area's lines may stand in part; never
// one whose header was written.
TEST(KilledRun, LogNeverBehindTheBases) {
  constexpr int kAreas = 800;
  for (int at : {20, 250, 600}) {
    SCOPED_TRACE("killed once area " + std::to_string(at) + " is new");
    ManyAreas areas(kAreas);
    // Read before the start: a run that gets ahead of this process would
    // otherwise leave nothing to wait for.
    const std::string watched =
        areas.dir().Path("a" + std::to_string(at) + ".sqd");
    const std::string old_bytes = ReadFile(watched);
    std::unique_ptr<Child> run = StartRun(areas.dir());
    // The console is drained as the run goes, so that no full pipe (a few
    // kilobytes on Windows) holds it up.
    ASSERT_TRUE(WaitUntil([&] {
      run->ReadLine(0);
      return ReadFile(watched) != old_bytes;
    }));
    run->Kill();
    bool killed = run->Wait() == -1;
    int updated = areas.Updated();
    std::string log = areas.Log();
    size_t logged = Count(log, "      Now: ");
    std::cout << "[ figures  ] killed after " << updated
              << " headers were written; the log names " << logged << "\n";
    if (!killed) continue;  // the run had ended before the kill
    EXPECT_GE(logged, static_cast<size_t>(updated));
    EXPECT_LE(logged, static_cast<size_t>(updated) + 1);
    // What the log must hold, and the most it may: one area ahead.
    std::string least = "\nArlimat: <stamp>\n";
    for (int i = 0; i < updated; ++i) least += areas.AreaLog(i);
    const std::string most = ToDos(least + areas.AreaLog(updated));
    least = ToDos(least);
    const std::string got = MaskLogStamps(log);
    EXPECT_GE(got.size(), least.size());
    EXPECT_TRUE(Same(got, most.substr(0, got.size())));
  }
}

// A packer replaced the base before the run: the new file is the base, and
// updated.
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

// A LOGFILE that names a directory is passed over like one that cannot be
// opened.
TEST(LogThatIsNotAFile, DirectoryGivesWayToTheNextLogfileLine) {
  ManyAreas areas(3, "LOGFILE LOGS\nLOGFILE ARLIMAT.LOG\n");
  MakeDir(areas.dir().Path("LOGS"));
  RunResult r = RunProgram(ARLIMAT_BINARY, RunIn(areas.dir()));
  ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
  EXPECT_EQ(areas.Updated(), 3);
  EXPECT_EQ(testing_support::ListNames(areas.dir().Path("LOGS")),
            std::vector<std::string>{});
  EXPECT_TRUE(Same(MaskLogStamps(areas.Log()), areas.FullLog()));
}

}  // namespace
