// Local wall-clock time with milliseconds, as a log line shows it.
#pragma once

struct LocalTime {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};
LocalTime LocalTimeNow();
