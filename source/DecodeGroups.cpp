#include "source/DecodeGroups.h"

#include <array>

// QUOMBIX_PORTABLE leaves the shuffles out, so that the plain decoder does it all.
#if defined(QUOMBIX_PORTABLE)
#elif defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUOMBIX_GROUPS_SSSE3 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#define QUOMBIX_GROUPS_NEON 1
#endif

namespace quombix {
namespace {

#if defined(QUOMBIX_GROUPS_SSSE3) || defined(QUOMBIX_GROUPS_NEON)
// How to take the characters that start within 8 codes: for a start phase
// (0 to 2 leading codes that end an escape begun before) and the 8 codes'
// escape bits, the offsets of the characters' first codes, their count, and
// the phase of the next 8 codes.
struct ChunkStep {
  std::uint8_t Starts[8];
  std::uint8_t Count;
  std::uint8_t Next;
  std::uint8_t Unused[6];
};

constexpr std::array<std::array<ChunkStep, 256>, 3> MakeSteps() {
  std::array<std::array<ChunkStep, 256>, 3> steps{};
  for (unsigned phase = 0; phase < 3; ++phase) {
    for (unsigned mask = 0; mask < 256; ++mask) {
      ChunkStep& step = steps[phase][mask];
      unsigned position = phase;
      unsigned count = 0;
      while (position < 8) {
        step.Starts[count++] = static_cast<std::uint8_t>(position);
        position += (mask >> position & 1) != 0 ? 3 : 1;
      }
      step.Count = static_cast<std::uint8_t>(count);
      step.Next = static_cast<std::uint8_t>(position - 8);
    }
  }
  return steps;
}

alignas(16) constexpr auto Steps = MakeSteps();
#endif

#ifdef QUOMBIX_GROUPS_SSSE3

// One chunk of 8 codes whose candidate characters are bytes `base` to
// base + 7 of `candidates` (base 0 or 8).
__attribute__((target("ssse3"))) inline void TakeChunk(__m128i candidates, unsigned mask, int base,
                                                       unsigned& phase, std::uint8_t* out,
                                                       std::uint32_t& length) {
  const ChunkStep& step = Steps[phase][mask];
  __m128i starts = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(step.Starts));
  starts = _mm_add_epi8(starts, _mm_set1_epi8(static_cast<char>(base)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + length), _mm_shuffle_epi8(candidates, starts));
  length += step.Count;
  phase = step.Next;
}

// For every code position the character a start there would give (the table
// character, or for an escape the byte of the two codes after it); the
// steps then keep those at the actual starts.
__attribute__((target("ssse3"))) GroupsDecoded DecodeSsse3(const std::uint8_t* in, std::uint32_t size,
                                                           const std::uint8_t* table, std::uint8_t* out,
                                                           std::uint32_t outSize) {
  GroupsDecoded result;
  alignas(16) std::uint8_t table16[16];
  for (int i = 0; i < 16; ++i) table16[i] = table[i];
  const __m128i characters = _mm_load_si128(reinterpret_cast<const __m128i*>(table16));
  const __m128i lowHalves = _mm_set1_epi8(0x0F);
  const __m128i escape = _mm_set1_epi8(0x0F);
  unsigned phase = 0;
  std::uint32_t i = 0;
  std::uint32_t length = 0;
  while (i + 17 <= size && length + 32 <= outSize) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i following = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
    const __m128i low = _mm_and_si128(bytes, lowHalves);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), lowHalves);
    const __m128i codes0 = _mm_unpacklo_epi8(low, high);  // codes 0..15
    const __m128i codes1 = _mm_unpackhi_epi8(low, high);  // codes 16..31
    // An escape at an even code is completed by its byte's high half and the
    // next byte's low half; at an odd code by the whole next byte.
    const __m128i evenEscapes =
        _mm_or_si128(high, _mm_andnot_si128(lowHalves, _mm_slli_epi16(following, 4)));
    const __m128i escapes0 = _mm_unpacklo_epi8(evenEscapes, following);
    const __m128i escapes1 = _mm_unpackhi_epi8(evenEscapes, following);
    const __m128i isEscape0 = _mm_cmpeq_epi8(codes0, escape);
    const __m128i isEscape1 = _mm_cmpeq_epi8(codes1, escape);
    const __m128i candidates0 = _mm_or_si128(_mm_and_si128(isEscape0, escapes0),
                                             _mm_andnot_si128(isEscape0, _mm_shuffle_epi8(characters, codes0)));
    const __m128i candidates1 = _mm_or_si128(_mm_and_si128(isEscape1, escapes1),
                                             _mm_andnot_si128(isEscape1, _mm_shuffle_epi8(characters, codes1)));
    const auto mask0 = static_cast<unsigned>(_mm_movemask_epi8(isEscape0));
    const auto mask1 = static_cast<unsigned>(_mm_movemask_epi8(isEscape1));
    TakeChunk(candidates0, mask0 & 0xFF, 0, phase, out, length);
    TakeChunk(candidates0, mask0 >> 8, 8, phase, out, length);
    TakeChunk(candidates1, mask1 & 0xFF, 0, phase, out, length);
    TakeChunk(candidates1, mask1 >> 8, 8, phase, out, length);
    i += 16;
  }
  result.Bytes = i;
  result.Length = length;
  result.Skip = static_cast<std::uint8_t>(phase);
  return result;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

#endif

#ifdef QUOMBIX_GROUPS_NEON

// The same steps as DecodeSsse3, with NEON's table lookups; the escape bits
// of 8 codes are gathered by adding their weights.
inline void TakeChunk(uint8x16_t candidates, unsigned mask, std::uint8_t base, unsigned& phase,
                      std::uint8_t* out, std::uint32_t& length) {
  const ChunkStep& step = Steps[phase][mask];
  const uint8x8_t starts = vadd_u8(vld1_u8(step.Starts), vdup_n_u8(base));
  vst1_u8(out + length, vqtbl1_u8(candidates, starts));
  length += step.Count;
  phase = step.Next;
}

unsigned EscapeBits(uint8x8_t isEscape) {
  static constexpr std::uint8_t kWeights[8] = {1, 2, 4, 8, 16, 32, 64, 128};
  return vaddv_u8(vand_u8(isEscape, vld1_u8(kWeights)));
}

GroupsDecoded DecodeNeon(const std::uint8_t* in, std::uint32_t size, const std::uint8_t* table,
                         std::uint8_t* out, std::uint32_t outSize) {
  GroupsDecoded result;
  const uint8x16_t characters = vld1q_u8(table);
  const uint8x16_t lowHalves = vdupq_n_u8(0x0F);
  unsigned phase = 0;
  std::uint32_t i = 0;
  std::uint32_t length = 0;
  while (i + 17 <= size && length + 32 <= outSize) {
    const uint8x16_t bytes = vld1q_u8(in + i);
    const uint8x16_t following = vld1q_u8(in + i + 1);
    const uint8x16_t low = vandq_u8(bytes, lowHalves);
    const uint8x16_t high = vshrq_n_u8(bytes, 4);
    const uint8x16_t codes0 = vzip1q_u8(low, high);
    const uint8x16_t codes1 = vzip2q_u8(low, high);
    const uint8x16_t evenEscapes = vorrq_u8(high, vshlq_n_u8(following, 4));
    const uint8x16_t escapes0 = vzip1q_u8(evenEscapes, following);
    const uint8x16_t escapes1 = vzip2q_u8(evenEscapes, following);
    const uint8x16_t isEscape0 = vceqq_u8(codes0, lowHalves);
    const uint8x16_t isEscape1 = vceqq_u8(codes1, lowHalves);
    const uint8x16_t candidates0 = vbslq_u8(isEscape0, escapes0, vqtbl1q_u8(characters, codes0));
    const uint8x16_t candidates1 = vbslq_u8(isEscape1, escapes1, vqtbl1q_u8(characters, codes1));
    TakeChunk(candidates0, EscapeBits(vget_low_u8(isEscape0)), 0, phase, out, length);
    TakeChunk(candidates0, EscapeBits(vget_high_u8(isEscape0)), 8, phase, out, length);
    TakeChunk(candidates1, EscapeBits(vget_low_u8(isEscape1)), 0, phase, out, length);
    TakeChunk(candidates1, EscapeBits(vget_high_u8(isEscape1)), 8, phase, out, length);
    i += 16;
  }
  result.Bytes = i;
  result.Length = length;
  result.Skip = static_cast<std::uint8_t>(phase);
  return result;
}

#endif

}  // namespace

GroupsDecoded DecodeGroups(const std::uint8_t* in, std::uint32_t size, const std::uint8_t* table,
                           std::uint8_t* out, std::uint32_t outSize) {
#if defined(QUOMBIX_GROUPS_SSSE3)
  if (HasSsse3()) return DecodeSsse3(in, size, table, out, outSize);
#elif defined(QUOMBIX_GROUPS_NEON)
  return DecodeNeon(in, size, table, out, outSize);
#else
  (void)in, (void)size, (void)table, (void)out, (void)outSize;
#endif
  return {};
}

}  // namespace quombix
