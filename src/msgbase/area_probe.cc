/*
 * Runs OpenBase in look-only mode and turns the header it read into limits, writing them only on
 * success; any other code goes back unchanged.
 */
#include "msgbase/area_probe.h"

#include <string>

#include "msgbase/api.h"
#include "msgbase/header.h"
#include "msgbase/layer.h"
#include "msgbase/squish_area.h"

namespace msgbase {

uint16_t ProbeSquishArea(const char* name, AreaLimits* limits) {
  if (name == nullptr) {
    FailWith(E_BADARG, "", "no base path");
    return E_BADARG;
  }
  BaseFiles files;
  uint8_t buf[kHeaderSize];
  if (uint16_t code = OpenBase(name, BaseAccess::kLookOnly, &files, buf))
    return code;
  *limits = HeldLimits(DecodeHeader(buf));
  return E_NONE;
}

}  // namespace msgbase
