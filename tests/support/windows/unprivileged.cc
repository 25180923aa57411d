// On Windows the read-only attribute stands in for missing write bits, and
// no user is exempt from it, so runs need no other identity. Wine keeps the
// attribute as POSIX bits, which a Wine run as root writes past: then the
// tests that need it skip.
#include "support/unprivileged.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "support/skips.h"
#include "support/temp_dir.h"

namespace testing_support {

RunResult RunArlimatUnprivileged(const RunOptions& opts) {
  return RunProgram(ARLIMAT_BINARY, opts);
}

bool OpenDirToEveryone(const std::string&, std::string*) { return true; }

std::string UnprivilegedRunsUnavailable() {
  static const std::string answer = [] {
    TempDir dir;
    const std::string probe = dir.Path("read-only");
    WriteFile(probe, "x");
    std::filesystem::permissions(probe, std::filesystem::perms(0444));
    std::ofstream out(probe, std::ios::binary | std::ios::app);
    if (!out.is_open()) return std::string();
    // Wine's refusal, which CI (as root) cannot change.
    return std::string(kMaySkip) +
           "a file with the read-only attribute opens for writing here";
  }();
  return answer;
}

}  // namespace testing_support
