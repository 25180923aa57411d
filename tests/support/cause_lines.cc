#include "support/cause_lines.h"

#include <algorithm>
#include <cctype>
#include <string>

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

std::string StopLine(const std::string& config, int line) {
  return "arlimat: " + config + ":" + std::to_string(line) +
         ": the run stopped at this area; the areas after it were not "
         "treated\n";
}

::testing::AssertionResult CauseThenStop(const std::string& err,
                                         const std::string& file,
                                         const std::string& reason,
                                         const std::string& stop) {
  if (err.size() < stop.size() ||
      err.compare(err.size() - stop.size(), stop.size(), stop) != 0)
    return ::testing::AssertionFailure()
           << "stderr does not end in '" << stop << "': " << err;
  return OneCause(err.substr(0, err.size() - stop.size()), file, reason);
}

}  // namespace testing_support
