// Local wall-clock time from the system clock.
#include "common/LocalTime.h"

#include <chrono>
#include <ctime>

LocalTime LocalTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) %
                  std::chrono::seconds(1);
  const std::tm tm = LocalCalendarTime(secs);
  return {tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms.count())};
}

std::tm LocalCalendarTime(std::time_t secs) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  return tm;
}
