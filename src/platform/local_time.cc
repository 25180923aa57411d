#include "platform/local_time.h"

#include "platform/os.h"

namespace platform {

LocalDateTime LocalDateTimeAt(int64_t wall_ns) {
  std::tm tm{};
  LocalCalendarTime(static_cast<std::time_t>(wall_ns / 1000000000), &tm);
  return LocalDateTime{tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                       tm.tm_hour, tm.tm_min,     tm.tm_sec};
}

LocalDateTime LocalNow() { return LocalDateTimeAt(CurrentOs().WallClockNs()); }

}  // namespace platform
