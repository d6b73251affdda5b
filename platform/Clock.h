#pragma once
// The host's monotonic clock, for pacing console output. Tests can put a
// clock of their own in its place.

#include <cstdint>

namespace quombix::platform {

// Microseconds since an arbitrary fixed point; never goes back.
std::uint64_t MonotonicMicroseconds();

// Tests: read this function instead of the host clock (nullptr: the host clock again).
using ClockSource = std::uint64_t (*)();
void SetClockOverride(ClockSource clock);

}  // namespace quombix::platform
