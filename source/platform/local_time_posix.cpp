/*
 * Reads the POSIX local clock with localtime_r into a LocalTime.
 */
#include <ctime>

#include "platform/local_time.h"

namespace platform {

LocalTime localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  LocalTime time;
  // tm_mon counts from 0, so January becomes 1.
  time.month = parts.tm_mon + 1;
  time.day = parts.tm_mday;
  time.hour = parts.tm_hour;
  time.minute = parts.tm_min;
  time.second = parts.tm_sec;
  return time;
}

}  // namespace platform
