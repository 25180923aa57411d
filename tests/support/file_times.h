// Modification times of the files a test places, in whole seconds since the
// epoch, as far as each platform can set them.
#ifndef ARLIMAT_TESTS_SUPPORT_FILE_TIMES_H_
#define ARLIMAT_TESTS_SUPPORT_FILE_TIMES_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace testing_support {

// The least difference of modification times a test can set: a nanosecond
// on POSIX; on Windows the C++ library sets file times in whole seconds.
extern const std::chrono::nanoseconds kMtimeStep;

// Sets the modification time of `path`; fails the current test on error.
void SetMtimeSec(const std::string& path, int64_t sec);
// The modification time of `path`, or -1 when it cannot be read.
int64_t MtimeSec(const std::string& path);

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_FILE_TIMES_H_
