#pragma once
// The byte scans of a decoded topic's translation: the first byte below a
// bound, and the first stop of the paragraph scan (13, 4 or 6). Every text
// byte is at least 32 except the mark-up codes, which are rare, so the scans
// look at many bytes at a time: sixteen with SSE2, else eight in a 64-bit
// word. The word-wise forms are the portable ones; building with
// QUOMBIX_PORTABLE leaves out the SSE2 forms, and the tests compare the two
// directly.

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(QUOMBIX_PORTABLE)
#include <emmintrin.h>
#define QUOMBIX_SCAN_SSE2 1
#endif

namespace quombix {

inline constexpr bool kVectorScans =
#ifdef QUOMBIX_SCAN_SSE2
    true;
#else
    false;
#endif

namespace textscan {

constexpr std::uint8_t kLineEnd = 13;
constexpr std::uint8_t kXref = 4;
constexpr std::uint8_t kLiteral = 6;
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// A mask with the high bit set in the first byte of w (in memory order) that
// is below `bound` (at most 128), and possibly in later bytes; 0 when none is.
inline std::uint64_t BytesBelow(std::uint64_t w, std::uint8_t bound) {
  return (w - kOnes * bound) & ~w & kHighs;
}

inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

inline bool IsScanStop(std::uint8_t c) { return c == kLineEnd || c == kXref || c == kLiteral; }

}  // namespace textscan

// The first position from `from` up to `end` whose byte is below `bound` (at
// most 128), or `end`; `from` itself when it is already past `end` (a skip can
// step past it).
inline std::uint32_t FindBelowPortable(const std::uint8_t* text, std::uint32_t from, std::uint32_t end,
                                       std::uint8_t bound) {
  using namespace textscan;
  std::uint32_t q = from;
  while (q < end && end - q >= 8) {
    if (std::uint64_t hit = BytesBelow(Load8(text + q), bound))
      return q + static_cast<std::uint32_t>(std::countr_zero(hit) / 8);
    q += 8;
  }
  while (q < end && text[q] >= bound) ++q;
  return q;
}

// The first position from `from` up to `end` that holds a scan stop, or `end`
// (or `from` when past it).
inline std::uint32_t FindStopPortable(const std::uint8_t* text, std::uint32_t from, std::uint32_t end) {
  using namespace textscan;
  std::uint32_t q = from;
  // Stops are below 14; other bytes below it are passed one by one.
  while ((q = FindBelowPortable(text, q, end, kLineEnd + 1)) < end && !IsScanStop(text[q])) ++q;
  return q;
}

#ifdef QUOMBIX_SCAN_SSE2
namespace textscan {

// The 16 bytes at p as a bit mask of those below bound (unsigned).
inline unsigned BelowMask16(const std::uint8_t* p, std::uint8_t bound) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i floor = _mm_set1_epi8(static_cast<char>(bound - 1));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, floor), v)));
}

// The 16 bytes at p as a bit mask of the scan stops.
inline unsigned StopMask16(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(kLineEnd)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(kXref)),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(kLiteral))));
  return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

}  // namespace textscan
#endif

// As the portable forms, sixteen bytes at a time where SSE2 is built in.
inline std::uint32_t FindBelow(const std::uint8_t* text, std::uint32_t from, std::uint32_t end,
                               std::uint8_t bound) {
#ifdef QUOMBIX_SCAN_SSE2
  std::uint32_t q = from;
  while (q < end && end - q >= 16) {
    if (unsigned hit = textscan::BelowMask16(text + q, bound))
      return q + static_cast<std::uint32_t>(std::countr_zero(hit));
    q += 16;
  }
  return FindBelowPortable(text, q, end, bound);
#else
  return FindBelowPortable(text, from, end, bound);
#endif
}

inline std::uint32_t FindStop(const std::uint8_t* text, std::uint32_t from, std::uint32_t end) {
#ifdef QUOMBIX_SCAN_SSE2
  std::uint32_t q = from;
  while (q < end && end - q >= 16) {
    if (unsigned hit = textscan::StopMask16(text + q))
      return q + static_cast<std::uint32_t>(std::countr_zero(hit));
    q += 16;
  }
  return FindStopPortable(text, q, end);
#else
  return FindStopPortable(text, from, end);
#endif
}

}  // namespace quombix
