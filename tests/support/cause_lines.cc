/*
 * Judges a program's standard error text by its prefix, line count, file name and ending, and
 * shows the whole text when it fails.
 */
#include "support/cause_lines.h"

#include <algorithm>
#include <cctype>

namespace testing_support {
namespace {

std::string Lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for negative char values.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

::testing::AssertionResult OneCause(const std::string& err,
                                    const std::string& file,
                                    const std::string& reason) {
  const std::string tail = reason + "\n";
  // The size test must precede compare, since a shorter err would wrap the subtraction and make
  // compare throw.
  const bool ok = err.rfind("arlimat: ", 0) == 0 &&
                  std::count(err.begin(), err.end(), '\n') == 1 &&
                  Lower(err).find(Lower(file)) != std::string::npos &&
                  err.size() >= tail.size() &&
                  err.compare(err.size() - tail.size(), tail.size(), tail) == 0;
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "stderr is not one line about " << file << " ending in '" << reason
         << "': " << err;
}

}  // namespace testing_support
