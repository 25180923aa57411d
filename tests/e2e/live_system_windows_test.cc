// Arlimat beside a live mail system, the cases that need Windows: a device
// and a named pipe as the log.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <thread>

#include "live_system.h"
#include "support/log_stamps.h"
#include "support/process.h"

namespace {

using live_system::ManyAreas;
using live_system::RunIn;
using live_system::Same;
using testing_support::Describe;
using testing_support::MaskLogStamps;
using testing_support::RunProgram;
using testing_support::RunResult;

// A pipe no other test uses, with no room for a byte, whose server reads
// nothing for two minutes: a write to it waits that long. Then it drains the
// pipe, so that a run stuck on it ends, and then fails the test.
class SilentPipe {
 public:
  SilentPipe()
      : name_("\\\\.\\pipe\\arlimat-live-" +
              std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(GetTickCount64())),
        handle_(CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_INBOUND,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0,
                                 nullptr)),
        done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << GetLastError();
    drain_ = std::thread([this] {
      if (WaitForSingleObject(done_, 120000) != WAIT_TIMEOUT) return;
      ConnectNamedPipe(handle_, nullptr);
      char buf[4096];
      DWORD n = 0;
      while (ReadFile(handle_, buf, sizeof buf, &n, nullptr) && n > 0) {
      }
    });
  }
  ~SilentPipe() {
    SetEvent(done_);
    drain_.join();
    CloseHandle(done_);
    CloseHandle(handle_);
  }
  SilentPipe(const SilentPipe&) = delete;
  SilentPipe& operator=(const SilentPipe&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  HANDLE handle_;
  HANDLE done_;
  std::thread drain_;
};

// A LOGFILE that names a device or a pipe is passed over like one that cannot
// be opened, and the run never waits on it.
TEST(LogThatIsNotAFile, DeviceOrPipeGivesWayToTheNextLogfileLine) {
  SilentPipe pipe;
  struct Case {
    const char* name;
    std::string logfile;
  } cases[] = {
      {"the null device", "\\\\.\\NUL"},
      {"a DOS device name", "NUL"},
      {"a DOS device name with an extension", "nul.log"},
      {"pipe whose server never reads", pipe.name()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManyAreas areas(50, "LOGFILE " + c.logfile + "\nLOGFILE ARLIMAT.LOG\n");
    RunResult r = RunProgram(ARLIMAT_BINARY, RunIn(areas.dir()));
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(areas.Updated(), 50);
    EXPECT_TRUE(Same(MaskLogStamps(areas.Log()), areas.FullLog()));
    // Nothing was made under the device's name (a name test would ask
    // the device itself).
    for (const auto& e :
         std::filesystem::directory_iterator(areas.dir().path())) {
      std::string name = e.path().filename().string();
      for (char& ch : name) ch = static_cast<char>(std::tolower(ch));
      EXPECT_NE(name.substr(0, 3), "nul") << name;
    }
  }
}

}  // namespace
