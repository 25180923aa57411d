// A base folder, or its parent, moved away while a reset waits for an earlier
// area's lock, and something else put at its path: a new folder with copies
// of the bases, a link to another folder or to the moved one, a mount, or
// nothing. The run keeps the moved folder open from its listing; a real
// second process holds the lock. No base is written through a name that no
// longer leads to it: the file the name leads to now is written and logged,
// or left untouched with the area's Not written line; the old file never.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/lock_kinds.h"
#include "support/log_stamps.h"
#include "support/open_files.h"
#include "support/process.h"
#include "support/skips.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

namespace fs = std::filesystem;

using testing_support::BannerThen;
using testing_support::Child;
using testing_support::ConfigDir;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::HoldsOpenForWriting;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::TempDir;
using testing_support::ToDos;
using testing_support::WaitUntil;

// Every file below `dir` by its path relative to it, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      files[fs::relative(e.path(), dir).string()] = ReadFile(e.path().string());
  return files;
}

enum class Moved { kFolder, kParent };
enum class Put {
  kNewFolder,
  kLinkElsewhere,
  kLinkToMoved,
  kTmpfs,
  kBind,
  kNothing
};

struct Case {
  const char* name;
  Put put;
  bool held_in_moved;  // else in store/, which nothing moves
};

const Case kCases[] = {
    {"a new folder, held area in it", Put::kNewFolder, true},
    {"a new folder, held area elsewhere", Put::kNewFolder, false},
    {"a link to another folder, held area in it", Put::kLinkElsewhere, true},
    {"a link to another folder, held area elsewhere", Put::kLinkElsewhere,
     false},
    {"a link to the moved folder, held area in it", Put::kLinkToMoved, true},
    {"a link to the moved folder, held area elsewhere", Put::kLinkToMoved,
     false},
    {"a tmpfs mount, held area in it", Put::kTmpfs, true},
    {"a tmpfs mount, held area elsewhere", Put::kTmpfs, false},
    {"a bind mount of another folder, held area in it", Put::kBind, true},
    {"a bind mount of another folder, held area elsewhere", Put::kBind, false},
    {"nothing, held area in it", Put::kNothing, true},
    {"nothing, held area elsewhere", Put::kNothing, false},
};

// Each base holds its own message count, so that files stay told apart.
std::string Old(uint32_t messages) {
  return HeaderBytes().Messages(messages).MaxMsgs(100).Bytes();
}
std::string New(uint32_t messages) {
  return HeaderBytes().Messages(messages).MaxMsgs(500).Bytes();
}

constexpr const char* kNotWritten =
    "      Not written: the base is in use by another program\n";

class MovedFolderTest
    : public ::testing::TestWithParam<std::tuple<Moved, const char*>> {
 protected:
  // One round of `c`, from bases made afresh.
  void Round(const Case& c) {
    ConfigDir dir;
    TempDir own;  // standard error, apart from the bases
    const Moved moved_kind = std::get<0>(GetParam());
    const char* lock_kind = std::get<1>(GetParam());
    const std::string held = c.held_in_moved ? "hub/bases/held" : "store/held";
    fs::create_directories(dir.Path("hub/bases"));
    fs::create_directories(dir.Path("store"));
    HeaderBytes().Messages(1).MaxMsgs(100).WriteBase(
        dir.Path("hub/bases/zero"));
    HeaderBytes().Messages(2).MaxMsgs(100).WriteBase(dir.Path(held));
    HeaderBytes().Messages(3).MaxMsgs(100).WriteBase(dir.Path("hub/bases/one"));
    HeaderBytes().Messages(4).MaxMsgs(100).WriteBase(dir.Path("store/other"));
    dir.Config(
        "LOGFILE arlimat.log\nEchoArea Z hub/bases/zero -$M500\n"
        "EchoArea H " +
        held +
        " -$M500\nEchoArea O hub/bases/one "
        "-$M500\nEchoArea S store/other -$M500\n");

    Child holder(HelperPath("lock_holder"),
                 {lock_kind, dir.Path(held + ".sqd")});
    ASSERT_EQ(holder.ReadLine(), "locked");
    RunOptions opts;
    opts.cwd = dir.path();
    opts.env["SQUISH"] = dir.path() + "/";
    opts.args = {"-c", "exec \"$0\" 2>\"$1\"", ARLIMAT_BINARY, own.Path("err")};
    Child run("/bin/sh", opts);
    ASSERT_TRUE(WaitUntil([&] {
      return HoldsOpenForWriting(run.pid(), dir.Path(held + ".sqd"));
    }));

    // The folder goes away with the files the run has open in it.
    const std::string target =
        dir.Path(moved_kind == Moved::kFolder ? "hub/bases" : "hub");
    const std::string moved = target + ".old";
    const std::string elsewhere = dir.Path("elsewhere");
    ASSERT_EQ(rename(target.c_str(), moved.c_str()), 0);
    bool mounted = false;
    switch (c.put) {
      case Put::kNewFolder:
        fs::copy(moved, target, fs::copy_options::recursive);
        break;
      case Put::kLinkElsewhere:
        fs::copy(moved, elsewhere, fs::copy_options::recursive);
        fs::create_directory_symlink(elsewhere, target);
        break;
      case Put::kLinkToMoved:
        fs::create_directory_symlink(fs::path(moved).filename(), target);
        break;
      case Put::kTmpfs:
      case Put::kBind:
        fs::create_directory(target);
        if (c.put == Put::kBind) {
          fs::copy(moved, elsewhere, fs::copy_options::recursive);
          mounted = mount(elsewhere.c_str(), target.c_str(), nullptr, MS_BIND,
                          nullptr) == 0;
        } else {
          mounted = mount("tmpfs", target.c_str(), "tmpfs", 0, "size=1m") == 0;
          if (mounted) fs::copy(moved, target, fs::copy_options::recursive);
        }
        if (!mounted) ADD_FAILURE() << "mount: " << std::strerror(errno);
        break;
      case Put::kNothing:
        break;
    }
    const bool same = c.put == Put::kLinkToMoved;
    // What the names lead to now, as put there.
    std::map<std::string, std::string> put;
    if (c.put != Put::kNothing && !same) put = Snapshot(target);
    holder.CloseInput();
    EXPECT_EQ(holder.ReadLine(), "released");
    std::string console;
    for (std::string line; !(line = run.ReadLine()).empty();)
      console += line + "\n";
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(holder.Wait(), 0);

    // The moved folder's bases: the name of each that the run had not
    // reached before the move leads elsewhere now, but where it leads to
    // the moved folder itself.
    const std::string in_moved = moved_kind == Moved::kFolder ? "" : "bases/";
    EXPECT_EQ(ReadFile(moved + "/" + in_moved + "zero.sqd"), New(1));
    EXPECT_EQ(ReadFile(moved + "/" + in_moved + "one.sqd"),
              same ? New(3) : Old(3))
        << "the old file was written";
    if (c.held_in_moved) {
      EXPECT_EQ(ReadFile(moved + "/" + in_moved + "held.sqd"),
                same ? New(2) : Old(2))
          << "the old file was written";
    } else {
      EXPECT_EQ(ReadFile(dir.Path("store/held.sqd")), New(2));
    }
    EXPECT_EQ(ReadFile(dir.Path("store/other.sqd")), New(4));
    if (!put.empty()) {
      EXPECT_EQ(Snapshot(target), put) << "a file the name leads to now";
    }
    if (mounted) {
      EXPECT_EQ(umount2(target.c_str(), MNT_DETACH), 0);
    }

    const std::string held_line = c.held_in_moved && !same ? kNotWritten : "";
    const std::string one_line = !same ? kNotWritten : "";
    std::string upper_held = held;
    for (char& ch : upper_held) ch = static_cast<char>(std::toupper(ch));
    EXPECT_EQ(console, BannerThen("   HUB/BASES/ZERO\n   " + upper_held + "\n" +
                                  held_line + "   HUB/BASES/ONE\n" + one_line +
                                  "   STORE/OTHER\n"));
    auto area_log = [](const std::string& name, const std::string& last) {
      return "   " + name +
             "\n      Was: skipmsg = 0, maxmsg = 100, days = 0\n"
             "      Now: skipmsg = 0, maxmsg = 500, days = 0\n" +
             last;
    };
    EXPECT_EQ(MaskLogStamps(ReadFile(dir.Path("arlimat.log"))),
              ToDos("\nArlimat: <stamp>\n" + area_log("HUB/BASES/ZERO", "") +
                    area_log(upper_held, held_line) +
                    area_log("HUB/BASES/ONE", one_line) +
                    area_log("STORE/OTHER", "") + "Arlimat end\n"));
    std::string err;
    if (!held_line.empty())
      err += "arlimat: " + held + ".sqd: replaced while waiting for its lock\n";
    if (!one_line.empty())
      err +=
          "arlimat: hub/bases/one.sqd: replaced while waiting for its lock\n";
    EXPECT_EQ(ReadFile(own.Path("err")), err);
  }
};

// Why no folder can be mounted here (a mount needs root, and a container
// that lets it mount), or empty when one can; tried once.
const std::string& MountUnavailable() {
  static const std::string why = [] {
    if (geteuid() != 0) return std::string("a mount needs root");
    TempDir probe;
    if (mount("tmpfs", probe.path().c_str(), "tmpfs", 0, "size=64k") != 0)
      return std::string(testing_support::kMaySkip) +
             "the system refuses a mount: " + std::strerror(errno);
    umount2(probe.path().c_str(), MNT_DETACH);
    return std::string();
  }();
  return why;
}

TEST_P(MovedFolderTest, NoBaseIsWrittenThroughANameThatLeadsElsewhereNow) {
  bool skipped = false;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if ((c.put == Put::kTmpfs || c.put == Put::kBind) &&
        !MountUnavailable().empty()) {
      std::cout << "[ skipped  ] " << c.name << "\n";
      skipped = true;
      continue;
    }
    Round(c);
  }
  // The other cases ran; the skip tells that the mounts did not.
  if (skipped) GTEST_SKIP() << MountUnavailable();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MovedFolderTest,
    ::testing::Combine(::testing::Values(Moved::kFolder, Moved::kParent),
                       ::testing::ValuesIn(testing_support::LockKinds())),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == Moved::kFolder ? "Folder"
                                                                   : "Parent") +
             "_" + std::get<1>(info.param);
    });

}  // namespace
