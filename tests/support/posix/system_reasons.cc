#include <cerrno>
#include <cstring>

#include "support/cause_lines.h"

namespace testing_support {

std::string ReasonFor(SystemFailure failure) {
  switch (failure) {
    case SystemFailure::kNoFile:
    case SystemFailure::kNoFolder:
      return std::strerror(ENOENT);
    case SystemFailure::kDenied:
      return std::strerror(EACCES);
    case SystemFailure::kInUse:
      return std::strerror(EBUSY);
  }
  return {};
}

const bool kNamesAsWritten = false;

std::string AsShown(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace testing_support
