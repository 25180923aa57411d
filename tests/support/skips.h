// Skips that CI lets pass. CI runs every test and fails on a skip (a case
// for root, a run as an ordinary user, a tool that is missing) unless its
// reason starts with kMaySkip: what the kernel, a container or the build at
// hand refuses (a mount, a seccomp filter, a file attribute, ptrace, what the
// sanitizers or valgrind need for themselves), which no setup of CI gives.
#ifndef ARLIMAT_TESTS_SUPPORT_SKIPS_H_
#define ARLIMAT_TESTS_SUPPORT_SKIPS_H_

#include <gtest/gtest.h>

namespace testing_support {

// .ci/check_skips looks for it at the start of the reason.
inline constexpr char kMaySkip[] = "may skip: ";

}  // namespace testing_support

// Skips the test with the reason streamed after it, as one CI lets pass.
#define SKIP_REFUSED_HERE() GTEST_SKIP() << ::testing_support::kMaySkip

#endif  // ARLIMAT_TESTS_SUPPORT_SKIPS_H_
