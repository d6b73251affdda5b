#pragma once
// Little-endian reading and writing of the 16-, 24- and 32-bit numbers of the
// file formats and records. All take and give unsigned values; callers that
// need signed values convert explicitly.

#include <cstdint>

namespace quombix {

inline std::uint16_t GetWord(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetTriple(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16);
}
inline std::uint32_t GetLong(const std::uint8_t* p) {
  return GetTriple(p) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutWord(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutTriple(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
}
inline void PutLong(std::uint8_t* p, std::uint32_t v) {
  PutTriple(p, v);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace quombix
