// The Windows platform against the real system (under Wine in CI): the
// console events, the lock seen from a second process, a base renamed over or
// deleted while it is held, and the opens that count as absent.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/names.h"
#include "platform/os.h"
#include "platform/win32.h"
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

TEST(WindowsNames, Utf8BytesAreUtf8AndOthersTheAnsiCodePage) {
  EXPECT_EQ(WideName("caf\xC3\xA9"), std::wstring(L"caf\u00e9"));
  wchar_t ansi[8] = {};
  int n = MultiByteToWideChar(CP_ACP, 0, "caf\xE9", 4, ansi, 8);
  EXPECT_EQ(WideName("caf\xE9"), std::wstring(ansi, static_cast<size_t>(n)));
  EXPECT_EQ(NarrowName(L"caf\u00e9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace platform
