// A test fixture for runs of arlimat as an ordinary user in a folder opened
// to everyone; it skips the test where such a run is impossible.
#ifndef ARLIMAT_TESTS_SUPPORT_UNPRIVILEGED_RUN_H_
#define ARLIMAT_TESTS_SUPPORT_UNPRIVILEGED_RUN_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/process.h"
#include "support/unprivileged.h"

namespace testing_support {

// Permission bits as chmod takes them; on Windows only the write bits
// count, as the read-only attribute.
inline void SetPermissions(const std::string& path, unsigned mode) {
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms(mode), ec);
  ASSERT_FALSE(ec) << path << ": " << ec.message();
}

class UnprivilegedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = UnprivilegedRunsUnavailable();
    if (why.empty()) OpenDirToEveryone(dir_.path(), &why);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  RunResult Run(const std::vector<std::string>& args = {}) {
    RunOptions opts;
    opts.cwd = dir_.path();
    opts.args = args;
    opts.env = {{"SQUISH", dir_.path() + "/"}};
    return RunArlimatUnprivileged(opts);
  }
  // A base the ordinary user may read and write.
  void WritableBase(const std::string& rel, const HeaderBytes& h) {
    h.WriteBase(dir_.Path(rel));
    SetPermissions(dir_.Path(rel + ".sqd"), 0666);
    SetPermissions(dir_.Path(rel + ".sqi"), 0666);
  }

  ConfigDir dir_;
};

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_UNPRIVILEGED_RUN_H_
