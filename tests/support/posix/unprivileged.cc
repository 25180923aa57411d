/*
 * Runs the program as an ordinary user when the tests are root, and tells beforehand whether that
 * can work.
 */
#include "support/unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace testing_support {

RunResult RunArlimatUnprivileged(const RunOptions& opts) {
  if (geteuid() != 0) return RunProgram(ARLIMAT_BINARY, opts);
  RunOptions wrapped = opts;
  // run_as expects the user, the group and the program before the program's own arguments; the
  // directory, environment and streams pass through unchanged.
  wrapped.args = {std::to_string(kUnprivilegedId),
                  std::to_string(kUnprivilegedId), ARLIMAT_BINARY};
  wrapped.args.insert(wrapped.args.end(), opts.args.begin(), opts.args.end());
  return RunProgram(HelperPath("run_as"), wrapped);
}

bool OpenDirToEveryone(const std::string& dir, std::string* why) {
  if (chmod(dir.c_str(), 0777) != 0) {
    *why = "cannot chmod " + dir;
    return false;
  }
  // Every directory above must let others pass through.
  std::string up = dir;
  // For "/tmp/a/b" this checks "/tmp/a" and then "/tmp". A slash at position 0 ends the loop, so
  // the root directory is not checked.
  for (size_t slash = up.find_last_of('/');
       slash != std::string::npos && slash > 0; slash = up.find_last_of('/')) {
    up.resize(slash);
    struct stat st {};
    if (stat(up.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
      why->assign(up).append(" is closed to other users");
      return false;
    }
  }
  return true;
}

std::string UnprivilegedRunsUnavailable() {
  // The trial run happens at the first call only; later calls return the stored answer.
  static const std::string answer = [] {
    if (geteuid() != 0) return std::string();
    RunOptions opts;
    opts.args = {"--version"};
    RunResult r = RunArlimatUnprivileged(opts);
    if (r.ExitedWith(0)) return std::string();
    return "cannot run as uid " + std::to_string(kUnprivilegedId) + ": " +
           r.err;
  }();
  return answer;
}

}  // namespace testing_support
