// Local wall-clock time with milliseconds, as a log line shows it.
#pragma once

#include <ctime>

struct LocalTime {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};
LocalTime LocalTimeNow();

// The calendar time of secs in the system's time zone, on either system.
std::tm LocalCalendarTime(std::time_t secs);
