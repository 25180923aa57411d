// The Windows platform against the real system (under Wine in CI): the
// console events, the lock seen from a second process, a base renamed over,
// moved or deleted while it is held, and the opens that count as absent.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/names.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/win32.h"
#include "support/faulty_os.h"
#include "support/process.h"
#include "support/skips.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// The path of this test program, to run one case in a child of its own.
std::string ThisProgram() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return NarrowName(std::wstring_view(path, n));
}

// Runs in a child started by the test below, with the event in
// ARLIMAT_CONSOLE_EVENT: the stop it asks for stays for the whole process.
// The event is handed over from a thread of its own, as the system hands it
// (a process under Wine without a console cannot raise one).
TEST(WindowsConsoleEventChild, HandsTheEventOver) {
  const char* given = std::getenv("ARLIMAT_CONSOLE_EVENT");
  if (given == nullptr)
    SKIP_REFUSED_HERE() << "run by the test of console events";
  unsigned long event = std::strtoul(given, nullptr, 10);
  ASSERT_EQ(SystemOs().StopRequest(), 0);
  ASSERT_EQ(WaitForSingleObject(StopEvent(), 0), WAIT_TIMEOUT);
  if (event == CTRL_CLOSE_EVENT) {
    // The handler of a console close holds its thread, so that the run can
    // finish its area and exit by itself.
    std::thread([event] { OnConsoleEvent(event); }).detach();
    while (SystemOs().StopRequest() == 0) Sleep(1);
  } else {
    std::thread system([event] { EXPECT_TRUE(OnConsoleEvent(event)); });
    system.join();
  }
  EXPECT_EQ(WaitForSingleObject(StopEvent(), 0), WAIT_OBJECT_0);
  ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(SystemOs().SleepMs(60000)) << "the sleep says no stop";
  EXPECT_LT(GetTickCount64() - start, 30000u) << "the pause was not cut";
  // A later event keeps the first stop's number.
  std::thread([] { OnConsoleEvent(CTRL_BREAK_EVENT); }).join();
  std::printf("stop %d\n", SystemOs().StopRequest());
}

// Each console event asks for a stop with its number and cuts a pause short.
TEST(WindowsConsoleEvents, EachAsksForAStopWithItsNumber) {
  struct Case {
    unsigned long event;
    const char* out;
  } cases[] = {{CTRL_C_EVENT, "stop 2\n"},
               {CTRL_BREAK_EVENT, "stop 21\n"},
               {CTRL_CLOSE_EVENT, "stop 1\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    testing_support::RunOptions opts;
    opts.args = {"--gtest_filter=WindowsConsoleEventChild.*"};
    opts.env["ARLIMAT_CONSOLE_EVENT"] = std::to_string(c.event);
    testing_support::RunResult r =
        testing_support::RunProgram(ThisProgram(), opts);
    EXPECT_TRUE(r.ExitedWith(0)) << testing_support::Describe(r);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
  EXPECT_FALSE(OnConsoleEvent(CTRL_LOGOFF_EVENT));
  EXPECT_EQ(SystemOs().StopRequest(), 0);
}

class WindowsOsTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(Base(), std::string(256, 'a')); }
  std::string Base() const { return dir_.Path("base.sqd"); }
  int OpenBase() {
    IoResult r = SystemOs().Open(Base(), OpenMode::kReadWriteExisting);
    EXPECT_TRUE(r.ok()) << r.err;
    return static_cast<int>(r.value);
  }

  TempDir dir_;
};

TEST_F(WindowsOsTest, LockHeldByAnotherProcessIsRefusedUntilReleased) {
  int fd = OpenBase();
  testing_support::Child holder(testing_support::HelperPath("lock_holder"),
                                {"any", Base()});
  ASSERT_EQ(holder.ReadLine(), "locked");
  IoResult held = SystemOs().LockByte0(fd, true);
  EXPECT_EQ(held.err, Win32Error(ERROR_LOCK_VIOLATION));
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "released");
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(SystemOs().LockByte0(fd, true).ok());
  EXPECT_TRUE(SystemOs().LockByte0(fd, false).ok());
  SystemOs().Close(fd);
}

// A packer that renames the base away and a new file to its name leaves the
// tool holding a file that the name no longer stands for.
TEST_F(WindowsOsTest, HeldFileWhoseNameNowStandsForAnotherHasNoName) {
  int fd = OpenBase();
  EXPECT_GT(SystemOs().StatFd(fd).links, 0u);
  std::wstring base = WideName(Base());
  std::wstring old = WideName(dir_.Path("base.old"));
  ASSERT_TRUE(MoveFileExW(base.c_str(), old.c_str(), 0)) << GetLastError();
  EXPECT_EQ(SystemOs().StatFd(fd).links, 0u) << "renamed away";
  WriteFile(Base(), std::string(256, 'b'));
  EXPECT_EQ(SystemOs().StatFd(fd).links, 0u) << "another file in its place";
  SystemOs().Close(fd);
}

// The workers that read ahead hold read-only descriptors of bases still to
// come: another program may move such a base away or delete it beside one,
// as beside the layer's open for writing.
TEST_F(WindowsOsTest, AnotherProgramMovesOrDeletesAnOpenFile) {
  const std::string other = dir_.Path("other.sqd");
  const std::string moved = dir_.Path("base.bak");
  for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kReadWriteExisting}) {
    SCOPED_TRACE(static_cast<int>(mode));
    WriteFile(Base(), std::string(256, 'a'));
    WriteFile(other, std::string(256, 'o'));
    IoResult base = SystemOs().Open(Base(), mode);
    IoResult gone = SystemOs().Open(other, mode);
    ASSERT_TRUE(base.ok() && gone.ok()) << base.err << " " << gone.err;
    EXPECT_TRUE(MoveFileExW(WideName(Base()).c_str(), WideName(moved).c_str(),
                            MOVEFILE_REPLACE_EXISTING))
        << GetLastError();
    EXPECT_TRUE(DeleteFileW(WideName(other).c_str())) << GetLastError();
    std::string bytes(256, '\0');
    SystemOs().ReadAt(static_cast<int>(base.value), 0, bytes.data(), 256);
    EXPECT_EQ(bytes, std::string(256, 'a'));
    SystemOs().Close(static_cast<int>(base.value));
    SystemOs().Close(static_cast<int>(gone.value));
    EXPECT_EQ(SystemOs().StatPath(other, false).err,
              Win32Error(ERROR_FILE_NOT_FOUND));
  }
}

// What a descriptor says of its file and what its name says give the same
// identity, and another file's differs: what tells a base replaced since.
TEST_F(WindowsOsTest, ADescriptorAndItsNameTellOneFile) {
  WriteFile(dir_.Path("other.sqd"), std::string(256, 'o'));
  IoResult r = SystemOs().Open(Base(), OpenMode::kReadOnly);
  ASSERT_TRUE(r.ok()) << r.err;
  const FileStat held = SystemOs().StatFd(static_cast<int>(r.value));
  SystemOs().Close(static_cast<int>(r.value));
  for (bool follow : {false, true}) {
    for (const FileStat& named : {SystemOs().StatPath(Base(), follow),
                                  SystemOs().StatAt(-1, Base(), 0, follow)}) {
      EXPECT_EQ(named.err, 0);
      EXPECT_EQ(named.dev, held.dev);
      EXPECT_EQ(named.ino, held.ino);
    }
  }
  const FileStat other = SystemOs().StatPath(dir_.Path("other.sqd"), false);
  EXPECT_EQ(other.dev, held.dev);
  EXPECT_NE(other.ino, held.ino);
}

// A read that must not wait fails at once across another program's lock,
// and reads the bytes beside it.
TEST_F(WindowsOsTest, AReadAtOnceAcrossALockHeldElsewhereFails) {
  IoResult r = SystemOs().Open(Base(), OpenMode::kReadOnly);
  ASSERT_TRUE(r.ok()) << r.err;
  const int fd = static_cast<int>(r.value);
  testing_support::Child holder(testing_support::HelperPath("lock_holder"),
                                {"any", Base()});
  ASSERT_EQ(holder.ReadLine(), "locked");
  std::string bytes(256, 'x');
  r = SystemOs().ReadAtOnce(fd, 1, bytes.data(), 255);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value, 255);
  EXPECT_EQ(bytes.substr(0, 255), std::string(255, 'a'));
  const IoResult across = SystemOs().ReadAtOnce(fd, 0, bytes.data(), 256);
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "released");
  EXPECT_EQ(holder.Wait(), 0);
  SystemOs().Close(fd);
  if (across.err == 0)
    SKIP_REFUSED_HERE() << "this system lets a read pass another program's "
                           "lock (Wine does)";
  EXPECT_EQ(across.err, Win32Error(ERROR_LOCK_VIOLATION));
  EXPECT_EQ(ClassifyError(FileOp::kRead, across.err), ErrorKind::kHeld);
}

// Handles are not counted out like POSIX descriptors: nothing bounds them
// for a run.
TEST(WindowsDescriptors, NoLimitIsSet) {
  EXPECT_EQ(SystemOs().DescriptorLimit(), UINT64_MAX);
}

TEST_F(WindowsOsTest, OnlyRegularFilesOpen) {
  testing_support::MakeDir(dir_.Path("AREA.SQD"));
  struct Case {
    std::string name;
    int err;
  } cases[] = {
      {dir_.Path("AREA.SQD"), EISDIR},
      {"NUL", kErrNotRegular},
      {"con", kErrNotRegular},
      {dir_.Path("missing.sqd"), Win32Error(ERROR_FILE_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kAppendExisting})
      EXPECT_EQ(OpenByName(c.name, mode).err, c.err);
  }
  EXPECT_TRUE(IsDirectoryName(dir_.Path("area.sqd")));
  EXPECT_FALSE(IsDirectoryName(Base()));
}

TEST_F(WindowsOsTest, NamesIgnoreCaseAndTrailingBlanks) {
  std::string upper = dir_.path() + "\\BASE.SQD \t";
  IoResult r = OpenByName(upper, OpenMode::kReadOnly);
  ASSERT_TRUE(r.ok()) << r.err;
  SystemOs().Close(static_cast<int>(r.value));
  // A new log gets its name as squish.cfg spells it.
  r = OpenByName(dir_.path() + "\\ARLIMAT.LOG", OpenMode::kAppendCreate,
                 "Arlimat.Log");
  ASSERT_TRUE(r.ok()) << r.err;
  SystemOs().Close(static_cast<int>(r.value));
  EXPECT_EQ(testing_support::ListNames(dir_.path()),
            (std::vector<std::string>{"Arlimat.Log", "base.sqd"}));
}

// What reads ahead asks of the lookup is the path its open then takes,
// known from the name alone: no folder is listed or looked at.
TEST_F(WindowsOsTest, PredictedPathIsTheOneTheOpenTakes) {
  struct Case {
    std::string name;
    bool predicted;
  } cases[] = {
      {dir_.path() + "\\BASE.SQD", true},
      {dir_.path() + "/base.sqd \t ", true},
      {dir_.path() + "\\MISSING.SQD", true},
      {dir_.path() + "\\", false},
      {"C:", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FaultyOs fake;
    ScopedPlatform installed(fake);
    std::string path;
    ASSERT_EQ(installed.platform().names().PredictOpen(c.name, &path),
              c.predicted);
    EXPECT_EQ(fake.count(testing_support::Call::kOpen) +
                  fake.count(testing_support::Call::kStatPath) +
                  fake.count(testing_support::Call::kListDir),
              0);
    if (!c.predicted) continue;
    IoResult r = OpenByName(c.name, OpenMode::kReadOnly);
    if (r.ok()) fake.Close(static_cast<int>(r.value));
    EXPECT_EQ(fake.opens_of(path), 1);
  }
}

TEST(WindowsNames, Utf8BytesAreUtf8AndOthersTheAnsiCodePage) {
  EXPECT_EQ(WideName("caf\xC3\xA9"), std::wstring(L"caf\u00e9"));
  wchar_t ansi[8] = {};
  int n = MultiByteToWideChar(CP_ACP, 0, "caf\xE9", 4, ansi, 8);
  EXPECT_EQ(WideName("caf\xE9"), std::wstring(ansi, static_cast<size_t>(n)));
  EXPECT_EQ(NarrowName(L"caf\u00e9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace platform
