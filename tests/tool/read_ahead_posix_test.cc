// The read-ahead pool through the fake platform: whatever the workers are
// refused, and wherever the run stops, every header the run's thread reads
// is the file's own, every descriptor a worker opened is closed by the run's
// thread and by no worker, and a refused open of the run's thread empties
// the window and succeeds when tried again. A folder a worker lists is
// listed once, whatever the worker is refused or however long it takes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "msgbase/header.h"
#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/forked_run.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "tool/read_ahead.h"
#include "tool/run.h"

namespace {

using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::ForkedRun;
using testing_support::HeaderBytes;
using testing_support::MakeDir;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunThroughFake;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;

constexpr int kAreas = 40;

class ReadAheadPool : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= kAreas; ++i) {
      HeaderBytes h = HeaderBytes().Messages(static_cast<uint32_t>(i));
      h.MaxMsgs(static_cast<uint32_t>(1000 + i)).WriteBase(Base(i), false);
      bytes_.push_back(h.Bytes());
    }
  }
  std::string Base(int i) const {
    return dir_.Path("area" + std::to_string(i));
  }
  std::string Data(int i) const { return Base(i) + ".sqd"; }

  // Queues the areas after `at` that the window has room for.
  void Fill(tool::ReadAheadOs& pool, int at, int* queued) {
    while (*queued < kAreas && *queued < at + kAreas && pool.HasRoom()) {
      ++*queued;
      pool.Queue(static_cast<uint64_t>(*queued), Data(*queued));
    }
  }

  // The area's turn as the run's thread takes it: the header read through
  // the pool's Os, then closed.
  std::string Treat(tool::ReadAheadOs& pool, int i) {
    pool.Turn(static_cast<uint64_t>(i));
    platform::IoResult r =
        pool.OpenAt(-1, Data(i), 0, platform::OpenMode::kReadOnly);
    EXPECT_TRUE(r.ok()) << Data(i) << ": " << r.err;
    if (!r.ok()) return {};
    std::string header(msgbase::kHeaderSize, '\0');
    pool.ReadAt(static_cast<int>(r.value), 0, header.data(), header.size());
    pool.Close(static_cast<int>(r.value));
    return header;
  }

  TempDir dir_;
  std::vector<std::string> bytes_;
};

TEST_F(ReadAheadPool, RefusalsAndStopsChangeNoHeaderAndLeaveNoDescriptor) {
  struct Case {
    const char* name;
    size_t window;
    int refuse_after;  // worker opens that succeed before refusals; -1 none
    int stop_after;    // turns before the run stops; kAreas: none
  };
  const Case cases[] = {
      {"a whole run", 16, -1, kAreas},
      {"a window of one", 1, -1, kAreas},
      {"every worker open refused", 16, 0, kAreas},
      {"refused after 5", 16, 5, kAreas},
      {"a stop after 3 areas", 16, -1, 3},
      {"a stop at the first area", 32, -1, 1},
      {"refused and stopped", 8, 2, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyOs fake;
    if (c.refuse_after >= 0) fake.FailWorkerOpens(EMFILE, c.refuse_after);
    int queued = 0;
    {
      tool::ReadAheadOs pool(fake, c.window, 4);
      Fill(pool, 0, &queued);
      for (int i = 1; i <= c.stop_after; ++i) {
        EXPECT_EQ(Treat(pool, i), bytes_[static_cast<size_t>(i - 1)])
            << "area " << i;
        Fill(pool, i, &queued);
      }
      if (c.refuse_after >= 0 && fake.worker_refusals() > 0) {
        EXPECT_LE(pool.window(), static_cast<size_t>(c.refuse_after));
      }
      if (c.stop_after < kAreas) pool.Abandon();
    }
    EXPECT_EQ(fake.open_descriptors(), 0u);
    EXPECT_EQ(fake.worker_closes(), 0);
  }
}

TEST_F(ReadAheadPool, ARefusedOpenOfTheRunEmptiesTheWindowAndIsTriedAgain) {
  FaultyOs fake;
  tool::ReadAheadOs pool(fake, 8, 4);
  for (int i = 2; i <= 9; ++i) pool.Queue(static_cast<uint64_t>(i), Data(i));
  // Waits for the workers to hold the window, however long they take.
  while (fake.worker_opens() < 8 || fake.open_descriptors() < 8)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  fake.FailNth(Call::kOpen, 1, EMFILE);
  platform::IoResult r =
      pool.OpenAt(-1, Data(1), 0, platform::OpenMode::kReadOnly);
  ASSERT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(fake.opens_of(Data(1)), 2);
  EXPECT_EQ(fake.open_descriptors(), 1u);  // the run's own
  EXPECT_EQ(pool.window(), 0u);
  pool.Close(static_cast<int>(r.value));
  EXPECT_EQ(fake.worker_closes(), 0);
}

TEST_F(ReadAheadPool, ARefusedOpenWithAnEmptyWindowStaysRefused) {
  FaultyOs fake;
  tool::ReadAheadOs pool(fake, 8, 4);
  fake.FailNth(Call::kOpen, 1, EMFILE);
  platform::IoResult r =
      pool.OpenAt(-1, Data(1), 0, platform::OpenMode::kReadOnly);
  EXPECT_EQ(r.err, EMFILE);
  EXPECT_EQ(fake.opens_of(Data(1)), 1);
}

// A clock on which every read of any thread comes `g_step` nanoseconds
// after that thread's read before: an open and a read take as long as the
// test says, however busy the machine.
std::atomic<int64_t> g_step{1'000};
int64_t StepClock() {
  thread_local int64_t now = 0;
  return now += g_step.load();
}

TEST_F(ReadAheadPool, GoesQuietWhileReadsComeFastAndWakesWhenTheRunsComeSlow) {
  FaultyOs fake;
  g_step = 1'000;
  tool::ReadAheadOs pool(fake, 16, 4, StepClock);
  uint64_t line = 0;
  int queued = 0;  // lines queued so far
  // A turn: the window filled unless quiet and every worker done with it,
  // then the area treated; the bases repeat on later lines.
  auto turn = [&] {
    ++line;
    while (!pool.Quiet() && pool.HasRoom() &&
           static_cast<uint64_t>(queued) < line + 16) {
      ++queued;
      pool.Queue(static_cast<uint64_t>(queued),
                 Data((queued - 1) % kAreas + 1));
    }
    while (fake.worker_opens() < queued && !pool.Quiet())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int i = static_cast<int>((line - 1) % kAreas) + 1;
    pool.Turn(line);
    platform::IoResult r =
        pool.OpenAt(-1, Data(i), 0, platform::OpenMode::kReadOnly);
    ASSERT_TRUE(r.ok()) << r.err;
    std::string header(msgbase::kHeaderSize, '\0');
    pool.ReadAt(static_cast<int>(r.value), 0, header.data(), header.size());
    pool.Close(static_cast<int>(r.value));
    EXPECT_EQ(header, bytes_[static_cast<size_t>(i - 1)]) << "line " << line;
  };
  while (!pool.Quiet() && line < 200) turn();
  ASSERT_TRUE(pool.Quiet()) << "fast reads never made the pool quiet";
  // Quiet, the run opens and reads alone.
  const int opened = fake.worker_opens();
  for (int k = 0; k < 100; ++k) turn();
  EXPECT_TRUE(pool.Quiet());
  EXPECT_EQ(fake.worker_opens(), opened);
  // The run's own reads come slow: the window fills again and the workers
  // read ahead, and stay at it while theirs come slow too.
  g_step = 200'000;
  for (int k = 0; k < 20; ++k) turn();
  EXPECT_FALSE(pool.Quiet());
  for (int k = 0; k < 200; ++k) turn();
  EXPECT_FALSE(pool.Quiet());
  EXPECT_GT(fake.worker_opens(), opened + 100);
  EXPECT_EQ(fake.worker_closes(), 0);
}

// What a listing showed: each entry's name, type and inode number.
using Entries = std::set<std::tuple<std::string, int, uint64_t>>;

int ListInto(platform::Os& os, const std::string& path, Entries* entries,
             int* kept) {
  auto visit = [entries](std::string_view name, platform::EntryType type,
                         uint64_t ino) {
    entries->emplace(std::string(name), static_cast<int>(type), ino);
  };
  return kept != nullptr ? os.ListDirKept(path, visit, kept)
                         : os.ListDir(path, visit);
}

constexpr int kFolders = 8;

class ReadAheadListings : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int f = 0; f < kFolders; ++f) {
      MakeDir(Folder(f));
      MakeDir(Folder(f) + "/Sub");
      for (const char* name : {"Area.sqd", "area.sqd", "b.sqd"})
        WriteFile(Folder(f) + "/" + name, "x");
    }
  }
  std::string Folder(int f) const { return dir_.Path("d" + std::to_string(f)); }

  TempDir dir_;
};

TEST_F(ReadAheadListings, EachFolderIsListedOnceAndNoDescriptorIsLeft) {
  struct Case {
    const char* name;
    size_t window;
    int workers;
    int worker_err;  // every worker listing fails with it; 0: none
    int wait_for;    // worker listings begun before the run asks
  };
  // A worker's failed listing is one call more: the run's own comes after.
  const Case cases[] = {
      {"workers list every folder", 16, 4, 0, kFolders},
      {"the run asks while workers list", 16, 4, 0, 0},
      {"a window of one", 1, 4, 0, 0},
      {"worker listings fail", 16, 4, EACCES, kFolders},
      // The first refusal leaves no room for the others.
      {"worker listings refused descriptors", 16, 1, EMFILE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyOs fake;
    if (c.worker_err != 0) fake.FailWorkerListings(c.worker_err);
    std::vector<int> kept_fds;
    {
      tool::ReadAheadOs pool(fake, c.window, c.workers);
      std::vector<std::string> paths;
      for (int f = 0; f < kFolders; ++f) paths.push_back(Folder(f));
      pool.QueueListings(paths);
      pool.QueueListing(Folder(0));  // queued once only
      WaitUntil([&] { return fake.worker_listings() >= c.wait_for; });
      for (int f = 0; f < kFolders; ++f) {
        Entries want;
        int want_fd = -1;
        ASSERT_EQ(ListInto(platform::SystemOs(), Folder(f), &want, &want_fd),
                  0);
        platform::SystemOs().Close(want_fd);
        // Even folders as the folder cache keeps them, odd ones unkept.
        Entries got;
        int kept = -1;
        EXPECT_EQ(ListInto(pool, Folder(f), &got, f % 2 == 0 ? &kept : nullptr),
                  0);
        EXPECT_EQ(got, want) << Folder(f);
        EXPECT_EQ(fake.listings_of(Folder(f)),
                  c.worker_err != 0 && f < c.wait_for ? 2 : 1)
            << Folder(f);
        if (f % 2 == 0) {
          EXPECT_GE(kept, 0) << Folder(f);
          kept_fds.push_back(kept);
        }
      }
      // A second listing is the run's own.
      Entries again;
      int kept = -1;
      EXPECT_EQ(ListInto(pool, Folder(0), &again, &kept), 0);
      EXPECT_EQ(fake.listings_of(Folder(0)), c.worker_err != 0 ? 3 : 2);
      kept_fds.push_back(kept);
      if (c.worker_err == EMFILE) {
        EXPECT_EQ(pool.window(), 0u);
      }
    }
    for (int fd : kept_fds) fake.Close(fd);
    EXPECT_EQ(fake.folder_descriptors(), 0u);
    EXPECT_EQ(fake.open_descriptors(), 0u);
    EXPECT_EQ(fake.worker_closes(), 0);
  }
}

// Listings the run never asks for are closed with the pool, and so are
// those the run's own refused open empties the window of.
TEST_F(ReadAheadListings, ListingsNotTakenAreClosedByTheRunsThread) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "a refused open of the run" : "the pool ends");
    FaultyOs fake;
    {
      tool::ReadAheadOs pool(fake, 16, 4);
      std::vector<std::string> paths;
      for (int f = 0; f < kFolders; ++f) paths.push_back(Folder(f));
      pool.QueueListings(paths);
      WaitUntil([&] { return fake.folder_descriptors() == kFolders; });
      if (refused) {
        fake.FailNth(Call::kOpen, 1, EMFILE);
        platform::IoResult r = pool.OpenAt(-1, Folder(0) + "/b.sqd", 0,
                                           platform::OpenMode::kReadOnly);
        ASSERT_TRUE(r.ok()) << r.err;
        pool.Close(static_cast<int>(r.value));
        EXPECT_EQ(fake.folder_descriptors(), 0u);
        // The window emptied, the run lists for itself.
        Entries got;
        EXPECT_EQ(ListInto(pool, Folder(1), &got, nullptr), 0);
        EXPECT_EQ(fake.listings_of(Folder(1)), 2);
      }
    }
    EXPECT_EQ(fake.folder_descriptors(), 0u);
    EXPECT_EQ(fake.worker_closes(), 0);
  }
}

// A worker stuck in a listing is not waited for once a stop comes: the run
// lists for itself and the pool ends at once. The fake outlives the test:
// the worker is inside it until released, and may still be after.
TEST_F(ReadAheadListings, AStopWhileTheRunWaitsForAWorkersListingWaitsNoMore) {
  struct Case {
    const char* name;
    int stop_at;  // the stop request that answers the stop
  };
  const Case cases[] = {
      {"a stop before the run asks", 1},
      {"a stop while the run waits", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static std::vector<FaultyOs*>& outliving = *new std::vector<FaultyOs*>;
    FaultyOs& fake = *outliving.emplace_back(new FaultyOs);
    fake.HoldWorkerListingsOf(Folder(0));
    {
      tool::ReadAheadOs pool(fake, 16, 2);
      pool.QueueListing(Folder(0));
      WaitUntil([&] { return fake.worker_listings_held() == 1; });
      fake.StopAtStopRequest(c.stop_at, SIGTERM);
      Entries got;
      int kept = -1;
      EXPECT_EQ(ListInto(pool, Folder(0), &got, &kept), 0);
      EXPECT_EQ(got.size(), 4u);
      EXPECT_EQ(fake.listings_of(Folder(0)), 2);
      EXPECT_EQ(fake.worker_listings_held(), 1) << "the run waited";
      fake.Close(kept);
      pool.LeaveToExit();
    }
    // The worker's listing, when it comes, is left to the exit.
    fake.ReleaseWorkerListings();
    WaitUntil([&] { return fake.worker_listings_held() == 0; });
  }
}

// A whole run through the fake, in a forked child since the run ends the
// process: what it showed and left, and how often each folder was listed.
struct WholeRun {
  int code = -1;
  std::string out, err, log;
  std::vector<std::string> headers;
  std::map<std::string, int> listings;
};

WholeRun RunWholeThroughFake(const TempDir& dir,
                             const std::vector<std::string>& args,
                             const std::vector<std::string>& data_files,
                             const std::function<void(FaultyOs&)>& arm) {
  for (int i = 0; const std::string& f : data_files)
    HeaderBytes()
        .Messages(static_cast<uint32_t>(++i))
        .WriteBase(dir.Path(f.substr(0, f.size() - 4)));
  std::remove(dir.Path("arlimat.log").c_str());
  const ForkedRun forked =
      RunThroughFake(dir, args, arm, [&dir](FaultyOs& fake) {
        std::FILE* counts = std::fopen(dir.Path("listings").c_str(), "wb");
        for (const auto& [path, n] : fake.listings())
          std::fprintf(counts, "%s %d\n", path.c_str(), n);
        std::fclose(counts);
      });
  WholeRun ran;
  ran.code = forked.code;
  ran.out = forked.out;
  ran.err = forked.err;
  ran.log = MaskLogStamps(ReadFile(dir.Path("arlimat.log")));
  for (const std::string& f : data_files)
    ran.headers.push_back(ReadFile(dir.Path(f)));
  const std::string counts = ReadFile(dir.Path("listings"));
  for (size_t at = 0, end; (end = counts.find('\n', at)) != std::string::npos;
       at = end + 1) {
    const size_t space = counts.rfind(' ', end);
    ran.listings[counts.substr(at, space - at)] =
        std::stoi(counts.substr(space + 1, end - space - 1));
  }
  return ran;
}

// Folders five deep in another case than squish.cfg's, one base missing
// (its folder is listed twice), in a run with and without workers that
// list: the same outcome, and each folder listed as often as alone.
TEST(ReadAheadWholeRun, FoldersAreListedAsOftenAsByTheRunAlone) {
  TempDir dir;
  const std::vector<std::string> leaves = {"Hub/One/Net/A", "Hub/One/Net/B",
                                           "Hub/Two/Net/A", "Hub/Two/Web/C"};
  std::string cfg = "LOGFILE arlimat.log\n";
  std::vector<std::string> files;
  for (const std::string& leaf : leaves)
    std::filesystem::create_directories(dir.Path(leaf));
  for (int i = 0; i < 24; ++i) {
    const std::string& leaf = leaves[static_cast<size_t>(i) % leaves.size()];
    std::string upper = leaf;
    for (char& c : upper) c = platform::AsciiUpper(c);
    cfg += "EchoArea A" + std::to_string(i) + " " + upper + "\\AREA" +
           std::to_string(i) + " -$ -$M" + std::to_string(100 + i) + "\n";
    if (i != 13) files.push_back(leaf + "/Area" + std::to_string(i) + ".sqd");
  }
  WriteFile(dir.Path("squish.cfg"), cfg);
  struct Case {
    const char* name;
    std::function<void(FaultyOs&)> arm;
    bool listed_as_alone;  // failed worker listings are listings too
  };
  const Case cases[] = {
      {"workers list", [](FaultyOs&) {}, true},
      {"worker listings fail", [](FaultyOs& f) { f.FailWorkerListings(EIO); },
       false},
      {"worker listings refused",
       [](FaultyOs& f) { f.FailWorkerListings(EMFILE); }, false},
      {"worker opens refused",
       [](FaultyOs& f) { f.FailWorkerOpens(EMFILE, 2); }, true},
  };
  for (const auto& mode : std::vector<std::vector<std::string>>{
           {"--keep-going"}, {"-R", "--keep-going"}}) {
    std::vector<std::string> alone_args = mode;
    alone_args.push_back("--no-read-ahead");
    const WholeRun alone =
        RunWholeThroughFake(dir, alone_args, files, [](FaultyOs&) {});
    EXPECT_EQ(alone.listings.at(leaves[1]), 2) << "the missing base's folder";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode.size() > 1 ? ", -R" : ""));
      const WholeRun ran = RunWholeThroughFake(dir, mode, files, c.arm);
      EXPECT_EQ(ran.code, alone.code);
      EXPECT_EQ(ran.out, alone.out);
      EXPECT_EQ(ran.err, alone.err);
      EXPECT_EQ(ran.log, alone.log);
      EXPECT_EQ(ran.headers, alone.headers);
      for (const auto& [path, n] : ran.listings) {
        const auto it = alone.listings.find(path);
        const int want = it != alone.listings.end() ? it->second : 0;
        if (c.listed_as_alone)
          EXPECT_EQ(n, want) << path;
        else
          EXPECT_LE(n, want + 1) << path;
      }
      EXPECT_EQ(ran.listings.size(), alone.listings.size());
    }
  }
}

}  // namespace
