// The local date and time of day, for the log's time stamps.
#ifndef ARLIMAT_PLATFORM_LOCAL_TIME_H_
#define ARLIMAT_PLATFORM_LOCAL_TIME_H_

#include <cstdint>
#include <ctime>

namespace platform {

struct LocalDateTime {
  int day = 0;    // 1..31
  int month = 0;  // 1..12
  int year = 0;   // in full
  int hour = 0;   // 0..23
  int minute = 0;
  int second = 0;
};

// The current local date and time of day, by the installed Os's wall clock.
LocalDateTime LocalNow();

// The local date and time of day of a wall-clock reading (nanoseconds since
// the epoch) in the system's time zone.
LocalDateTime LocalDateTimeAt(int64_t wall_ns);

// The system's broken-down local time of `secs`; each platform's Os file
// gives it, with the reentrant call its C runtime has.
void LocalCalendarTime(std::time_t secs, std::tm* out);

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_LOCAL_TIME_H_
