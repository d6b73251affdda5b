#pragma once
// The program-wide status of the last failed construction of the source
// reader: class * 10000 + code (0 = success). Callers compare it modulo 10000.

#include <cstdint>

#include "platform/DosCode.h"

namespace quombix {

extern std::uint16_t ConstructStatus;

constexpr std::uint16_t StatusNotFound = platform::DosFileNotFound;
constexpr std::uint16_t StatusNoMemory = platform::DosNoMemory;
constexpr std::uint16_t StatusNotOph = 8220;
constexpr std::uint16_t StatusReadClass = 10000;      // + I/O code: a topic read failed
constexpr std::uint16_t StatusNoText = 18221;         // the topic has no text
constexpr std::uint16_t StatusTextTooLong = 18222;    // decoded text would exceed 65535 bytes

}  // namespace quombix
