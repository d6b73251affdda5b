#pragma once
// Character statistics of the stored topic texts, from which the nibble
// code's table is chosen. A run of equal characters counts once, because the
// nibble code stores a run once; the character counted last is remembered
// across calls, so a run that continues into the next topic still counts once.

#include <cstdint>

#include "platform/Heap.h"
#include "streams/Stream.h"
#include "writer/CompressStream.h"

namespace quombix {

struct CharCounter : HeapObject {
  static constexpr unsigned Sets = 8;
  // Runs of each character seen so far, in Sets sets by position modulo
  // Sets, so that nearby characters do not wait on each other's update of
  // one count; kept apart across calls, so a short text is counted as fast
  // as a long one.
  std::int32_t Counts[Sets][256] = {};
  std::uint8_t Last = 0;  // the character counted last

  // The runs of character c.
  std::int32_t Count(std::uint8_t c) const {
    std::int32_t n = 0;
    for (const auto& set : Counts) n += set[c];
    return n;
  }

  // For texts counted apart, each by a counter of its own whose Last was
  // the text's first character before it counted (so that character was
  // not counted): JoinRun, in the texts' order, counts what continuing runs
  // here would have counted for the first characters, and Add then takes
  // the rest.
  void JoinRun(std::uint8_t first, std::uint8_t last) {
    Counts[0][first] += first != Last;
    Last = last;
  }
  void Add(const CharCounter& other) {
    for (unsigned s = 0; s < Sets; ++s)
      for (unsigned c = 0; c < 256; ++c) Counts[s][c] += other.Counts[s][c];
  }
};

// Adds the characters of stream, read from position 0 to its end in blocks of
// 512 bytes, to counter; the stream's position is the same afterwards.
// Counting stops at the first read failure, which stays in the stream's Status.
void CountChars(Stream& stream, CharCounter& counter);
// Adds count bytes to counter, as CountChars does a stream of them.
void CountBytes(const std::uint8_t* bytes, std::size_t count, CharCounter& counter);

// A new table of kind 2: code 0 is the line end 0x00, codes 1..13 the
// thirteen most frequent characters 0x01..0xFF, most frequent first (equally
// frequent ones in the order the table sort gives them). The caller owns it
// (delete); nullptr when it cannot be allocated.
CompressionTable* BuildTable(const CharCounter& counter);

}  // namespace quombix
