// A whole run of the tool through the fake platform, in a forked child,
// since a run may end the process: its working folder and SQUISH are the
// test's folder, and its console and standard error land in files there.
#ifndef ARLIMAT_TESTS_SUPPORT_FORKED_RUN_H_
#define ARLIMAT_TESTS_SUPPORT_FORKED_RUN_H_

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tool/run.h"

namespace testing_support {

struct ForkedRun {
  int code = -1;  // -1: no exit of its own
  std::string out;
  std::string err;
};

// Runs arlimat with `args` in `dir` through a fake that `arm` prepares;
// `after` sees the fake in the child once the run has returned, as files
// are the only way back.
inline ForkedRun RunThroughFake(
    const TempDir& dir, const std::vector<std::string>& args,
    const std::function<void(FaultyOs&)>& arm,
    const std::function<void(FaultyOs&)>& after = {}) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::filesystem::current_path(dir.path());
    if (std::freopen(dir.Path("out").c_str(), "wb", stdout) == nullptr ||
        std::freopen(dir.Path("err").c_str(), "wb", stderr) == nullptr)
      _exit(98);
    SetEnv("SQUISH", dir.path() + "/");
    FaultyOs fake;
    int code;
    {
      platform::ScopedPlatform use(fake);
      arm(fake);
      std::vector<std::string> owned = {"arlimat"};
      owned.insert(owned.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : owned) argv.push_back(a.data());
      argv.push_back(nullptr);
      code = tool::Run(static_cast<int>(owned.size()), argv.data());
    }
    if (after) after(fake);
    std::fflush(nullptr);
    _exit(code);
  }
  ForkedRun ran;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  if (WIFEXITED(status)) ran.code = WEXITSTATUS(status);
  ran.out = ReadFile(dir.Path("out"));
  ran.err = ReadFile(dir.Path("err"));
  return ran;
}

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_FORKED_RUN_H_
