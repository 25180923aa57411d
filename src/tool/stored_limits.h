#ifndef ARLIMAT_TOOL_STORED_LIMITS_H_
#define ARLIMAT_TOOL_STORED_LIMITS_H_

#include <cstdint>

namespace tool {

// The three limits as an area's base header stores them.
struct StoredLimits {
  int32_t skip = 0;
  int32_t max = 0;
  int32_t days = 0;
};

}  // namespace tool

#endif  // ARLIMAT_TOOL_STORED_LIMITS_H_
