#include "msgbase/pause.h"

#include "platform/os.h"
#include "platform/ticks.h"

namespace msgbase {

bool PauseMs(int16_t ms) {
  int32_t start = platform::TickCount();
  // Signed 32-bit throughout, so a negative pause ends at once; 18 ticks per
  // 1000 ms is the DOS timer's ratio, kept as is.
  int32_t length = int32_t{ms} * 18 / 1000;
  int32_t end = start + length;
  for (int32_t now = platform::TickCount(); now < end;
       now = platform::TickCount()) {
    if (platform::SleepMs(platform::TicksToMs(end - now))) return true;
  }
  return false;
}

}  // namespace msgbase
