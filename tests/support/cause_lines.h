// Checking what a run wrote to standard error: one "arlimat: " line about a
// file, whose exact words may come from the system.
#ifndef ARLIMAT_TESTS_SUPPORT_CAUSE_LINES_H_
#define ARLIMAT_TESTS_SUPPORT_CAUSE_LINES_H_

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// Success when `err` is exactly one line that begins with "arlimat: ", names
// `file` (in any case) and ends with `reason` (empty: any reason).
::testing::AssertionResult OneCause(const std::string& err,
                                    const std::string& file,
                                    const std::string& reason = "");

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_CAUSE_LINES_H_
