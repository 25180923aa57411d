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

// The line that says where a run stopped: at line `line` of `config`.
std::string StopLine(const std::string& config, int line);

// Success when `err` is OneCause's line followed by `stop` (StopLine's).
::testing::AssertionResult CauseThenStop(const std::string& err,
                                         const std::string& file,
                                         const std::string& reason,
                                         const std::string& stop);

// The failures of the system that tests bring about on purpose.
enum class SystemFailure {
  kNoFile,    // the file is not in its folder
  kNoFolder,  // a folder on its path is not there
  kDenied,    // a write to a read-only file
  kInUse,     // a file another program opened sharing nothing
};

// The reason the tool gives for `failure` on this system, in the system's
// words: the C runtime's text of its errno on POSIX, the system's message of
// its Win32 code on Windows.
std::string ReasonFor(SystemFailure failure);

// Whether standard error names a file as squish.cfg writes it (Windows,
// whose names ignore case) rather than as the disk spells it (POSIX).
extern const bool kNamesAsWritten;

// `path` with the platform's separators, as standard error names it.
std::string AsShown(std::string path);

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_CAUSE_LINES_H_
