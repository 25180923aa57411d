#ifndef ARLIMAT_TOOL_LIMITS_H_
#define ARLIMAT_TOOL_LIMITS_H_

#include <cstdint>

namespace tool {

// An area's three limits, as its base header stores them or as squish.cfg
// configures them: the skip count in full 32 bits, each signed as shown.
struct Limits {
  int32_t skip = 0;
  int32_t max = 0;
  int32_t days = 0;
};

}  // namespace tool

#endif  // ARLIMAT_TOOL_LIMITS_H_
