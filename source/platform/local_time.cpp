/*
 * Formats a LocalTime as a short stamp with snprintf.
 */
#include "platform/local_time.h"

#include <cstdio>

namespace platform {

std::string formatTimeStamp(const LocalTime& time) {
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1 to 12 prints as Jan. March 7 at 9:05:02 gives "Mar  7 09:05:02".
  const int month = (time.month >= 1 && time.month <= 12) ? time.month - 1 : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d", months[month], time.day, time.hour,
                time.minute, time.second);
  return text;
}

}  // namespace platform
