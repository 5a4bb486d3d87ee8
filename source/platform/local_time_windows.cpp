/*
 * Reads the system's local clock; SYSTEMTIME already counts months from 1.
 */
#include "platform/local_time.h"

#include <windows.h>

namespace platform {

LocalTime localTimeNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace platform
