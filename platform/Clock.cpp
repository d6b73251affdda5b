/*
 * Gives the host's monotonic time as one microsecond count, or the override's result while one is
 * set.
 */
#include "platform/Clock.h"

#include <time.h>

namespace quombix::platform {
namespace {

ClockSource clockOverride = nullptr;

}  // namespace

std::uint64_t MonotonicMicroseconds() {
  if (clockOverride != nullptr) return clockOverride();
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // 2 s and 1999 ns give 2000001.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void SetClockOverride(ClockSource clock) { clockOverride = clock; }

}  // namespace quombix::platform
