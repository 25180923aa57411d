// The kinds of byte-0 lock that other mail programs take, which every lock
// test runs over: a new kind is one more line in this platform's list.
#ifndef ARLIMAT_TESTS_SUPPORT_LOCK_KINDS_H_
#define ARLIMAT_TESTS_SUPPORT_LOCK_KINDS_H_

#include <string>
#include <vector>

namespace testing_support {

// The kinds by the name the lock helper programs (lock_holder, packer,
// mailproc_sim) take as their first argument: "classic" and "ofd" on POSIX,
// "LockFileEx" on Windows.
const std::vector<const char*>& LockKinds();

class Child;

// Writes `bytes` over the start of `path`, whose byte 0 `holder` (a running
// lock_holder) holds, as the holder does when it adds messages. The lock is
// advisory on POSIX, so the test writes itself; on Windows it is mandatory and
// only the holder may write, so the holder is asked to.
void OverwriteHeldHeader(Child& holder, const std::string& path,
                         const std::string& bytes);

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_LOCK_KINDS_H_
