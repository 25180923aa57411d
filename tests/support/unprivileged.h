// Runs of arlimat that meet permission bits even when the tests run as root;
// on Windows the read-only attribute stands in for the write bits.
#ifndef ARLIMAT_TESTS_SUPPORT_UNPRIVILEGED_H_
#define ARLIMAT_TESTS_SUPPORT_UNPRIVILEGED_H_

#include <string>

#include "support/process.h"

namespace testing_support {

// The user and group that root drops to: "nobody" on Linux.
inline constexpr unsigned kUnprivilegedId = 65534;

// Runs the built arlimat as an ordinary user: directly when the tests do not
// run as root, otherwise through the run_as helper as kUnprivilegedId. The
// result's exit code is 125 when the identity could not be changed.
RunResult RunArlimatUnprivileged(const RunOptions& opts);

// Opens `dir` to everyone (rwx) so that an unprivileged run can work in it.
// False, with the reason in `why`, when a directory above it keeps others out.
bool OpenDirToEveryone(const std::string& dir, std::string* why);

// The text a test skips with when unprivileged runs are impossible here, or
// empty when they work (checked once with a harmless run).
std::string UnprivilegedRunsUnavailable();

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_UNPRIVILEGED_H_
