#pragma once

#include <functional>
#include <string>

namespace platform {

struct LocalTime {
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

LocalTime localTimeNow();

// "Jan _2 15:04:05": three-letter English month, blank-padded day, 24-hour time.
std::string formatTimeStamp(const LocalTime& time);

// Where time stamps come from; tests hand in a fixed clock.
using Clock = std::function<LocalTime()>;

}  // namespace platform
