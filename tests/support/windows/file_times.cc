/*
 * Defines kMtimeStep for Windows as one second, held as 1000000000 nanoseconds.
 */
#include "support/file_times.h"

namespace testing_support {

const std::chrono::nanoseconds kMtimeStep = std::chrono::seconds(1);

}  // namespace testing_support
