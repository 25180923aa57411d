// The kinds of byte-0 lock that other mail programs take, which every lock
// test runs over: a new kind is one more line in this platform's list.
#ifndef ARLIMAT_TESTS_SUPPORT_LOCK_KINDS_H_
#define ARLIMAT_TESTS_SUPPORT_LOCK_KINDS_H_

#include <vector>

namespace testing_support {

// The kinds by the name the lock helper programs (lock_holder, packer,
// mailproc_sim) take as their first argument: "classic" and "ofd" on POSIX,
// "LockFileEx" on Windows.
const std::vector<const char*>& LockKinds();

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_LOCK_KINDS_H_
