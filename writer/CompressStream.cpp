#include "writer/CompressStream.h"

#include <bit>
#include <cstring>

namespace quombix {
namespace {

constexpr std::uint8_t CodeRun = 14;
constexpr std::uint8_t CodeEscape = 15;
constexpr std::uint8_t MaxRun = 17;
constexpr std::uint8_t NoCode = 0xFF;

// The maps of the table met last: the builder makes a coder per topic, all
// with the same table, and filling the maps costs more than a short topic's
// coding. One per thread, as topics may be coded on several at once.
struct MapCache {
  bool Valid = false;
  std::uint8_t Chars[14];
  std::uint8_t CharMap[256];
  std::uint32_t Nibbles[256];
};
thread_local MapCache mapCache;

}  // namespace

CompressStream::CompressStream(Stream* base, const CompressionTable* table)
    : BitFilterStream(base), Table(table) {
  if (mapCache.Valid && std::memcmp(mapCache.Chars, Table->Chars, sizeof mapCache.Chars) == 0) {
    std::memcpy(CharMap, mapCache.CharMap, sizeof CharMap);
    std::memcpy(Nibbles, mapCache.Nibbles, sizeof Nibbles);
    return;
  }
  std::memset(CharMap, NoCode, sizeof CharMap);
  // A character listed twice keeps its higher code.
  for (std::uint8_t code = 0; code < 14; ++code) CharMap[Table->Chars[code]] = code;
  for (unsigned c = 0; c < 256; ++c) {
    const std::uint8_t plain[4] = {CharMap[c], 0, 0, 1};
    const std::uint8_t escaped[4] = {CodeEscape, static_cast<std::uint8_t>(c & 0x0F),
                                     static_cast<std::uint8_t>(c >> 4), 3};
    std::memcpy(&Nibbles[c], CharMap[c] == NoCode ? escaped : plain, sizeof Nibbles[c]);
  }
  std::memcpy(mapCache.Chars, Table->Chars, sizeof mapCache.Chars);
  std::memcpy(mapCache.CharMap, CharMap, sizeof CharMap);
  std::memcpy(mapCache.Nibbles, Nibbles, sizeof Nibbles);
  mapCache.Valid = true;
}

CompressStream::~CompressStream() {
  CompressStream::Flush();
  FlushedOnDestroy = true;
}

void CompressStream::EmitRun() {
  if (Repeat > 1) {
    WriteValue(CodeRun, 4);
    WriteValue(static_cast<std::uint32_t>(Repeat - 2), 4);
  }
  if (Repeat > 0) {
    std::uint8_t code = CharMap[Last];
    if (code == NoCode) {
      WriteValue(CodeEscape, 4);
      WriteValue(Last, 8);
    } else {
      WriteValue(code, 4);
    }
  }
}

void CompressStream::Write(const void* buffer, std::uint16_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const auto* end = bytes + count;
  Decoding = false;
  while (bytes < end) {
    // A few bytes (a topic's end byte) cost less one by one than the
    // appending coder's set-up.
    if (end - bytes >= 8 && AtEnd && BitPos % 4 == 0 && BitPos >= 0 && Status == 0) {
      bytes = WriteAppending(bytes, end);
      continue;
    }
    std::uint8_t b = *bytes++;
    if (b == Last && Repeat < MaxRun) {
      ++Repeat;
      continue;
    }
    EmitRun();
    Last = b;
    Repeat = 1;
  }
}

namespace {

// A coded piece as nibbles, one per byte; 8 bytes (16 nibbles) become 8
// bytes of the bit filter's order: the first nibble the low half.
inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

inline std::uint32_t PackEight(std::uint64_t nibbles) {
  std::uint64_t b = (nibbles | nibbles >> 4) & 0x00FF00FF00FF00FFu;
  b = (b | b >> 8) & 0x0000FFFF0000FFFFu;
  return static_cast<std::uint32_t>(b | b >> 16);
}

inline void Store32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

// Packs the first 2 * n nibbles (n a multiple of 4 or not; up to 7 bytes
// past n are written) into out.
void PackNibbles(const std::uint8_t* nibbles, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; i += 8) {
    Store32(out + i, PackEight(Load64(nibbles + 2 * i)));
    Store32(out + i + 4, PackEight(Load64(nibbles + 2 * i + 8)));
  }
}

}  // namespace

// The same coding as Write's byte loop with EmitRun, for the bit filter's
// appending state on a nibble boundary (every code is whole nibbles). The
// codes are first laid out as nibbles, one per byte, four bytes stored per
// character from Nibbles (its nibbles, then how many): no shifting per
// character. Every ChunkNibbles they are packed into Pending, which is
// handed to the base first when it has no room. A half byte held on entry
// is the first nibble, a completed byte waiting in BitBuffer the first two.
// On return the state is the one WriteValue would leave: 4 bits held, or a
// completed byte waiting in BitBuffer (taken back from Pending), or nothing
// when nothing was ever coded.
const std::uint8_t* CompressStream::WriteAppending(const std::uint8_t* p, const std::uint8_t* end) {
  constexpr std::size_t ChunkNibbles = 256;
  // Room for a chunk, the most one step adds (eight escapes), the four
  // bytes of the last store and what the packing reads past the end.
  std::uint8_t nibbles[ChunkNibbles + 24 + 4 + 16];
  std::uint8_t* nb = nibbles;
  bool coded = BitPos != 0;
  if (BitPos >= 4) *nb++ = BitBuffer & 0x0F;
  if (BitPos == 8) *nb++ = static_cast<std::uint8_t>(BitBuffer >> 4);
  std::uint8_t last = Last;
  std::uint8_t repeat = Repeat;
  const std::uint32_t* const table = Nibbles;
  auto put = [&nb, table](std::uint8_t c) {
    const std::uint32_t entry = table[c];
    std::memcpy(nb, &entry, sizeof entry);
    nb += std::endian::native == std::endian::big ? entry & 0xFF : entry >> 24;
  };
  // Packs the whole bytes laid out so far; false when the hand-over failed.
  auto pack = [&]() -> bool {
    const auto count = static_cast<std::size_t>(nb - nibbles);
    const std::size_t bytes = count / 2;
    if (bytes == 0) return true;
    if (PendingCount + bytes + 8 > PendingSize) {
      HandOver();
      if (Status != 0) return false;
    }
    PackNibbles(nibbles, bytes, Pending + PendingCount);
    PendingCount = static_cast<std::uint16_t>(PendingCount + bytes);
    coded = true;
    nibbles[0] = nibbles[count - 1];
    nb = nibbles + (count & 1);
    return true;
  };
  while (p < end) {
    if (nb - nibbles >= static_cast<std::ptrdiff_t>(ChunkNibbles) && !pack()) {
      Last = last;
      Repeat = repeat;
      return p;
    }
    // Eight characters, none equal to the one before, after a pending single
    // character: no runs, so eight plain codes without a branch each. When
    // one repeats, the characters before it still are plain codes.
    if (repeat == 1 && end - p >= 8) {
      const std::uint64_t w = Load64(p);
      const std::uint64_t before = w << 8 | last;  // each byte's predecessor
      const std::uint64_t diff = w ^ before;
      constexpr std::uint64_t ones = 0x0101010101010101u;
      // Exact up to the first equal byte, which is all that is used.
      const std::uint64_t equal = (diff - ones) & ~diff & (ones << 7);
      // Byte k of `before` is p[k - 1], read again from memory (cheaper
      // than taking it out of the word).
      if (equal == 0) {
        put(last);
        for (unsigned k = 0; k < 7; ++k) put(p[k]);
        last = p[7];
        p += 8;
        continue;
      }
      const unsigned free = static_cast<unsigned>(std::countr_zero(equal)) / 8;
      if (free > 0) put(last);
      for (unsigned k = 1; k < free; ++k) put(p[k - 1]);
      if (free > 0) {
        last = p[free - 1];
        p += free;
      }
    }
    const std::uint8_t b = *p++;
    if (b == last && repeat < MaxRun) {
      ++repeat;
      continue;
    }
    if (repeat > 1) {
      nb[0] = CodeRun;
      nb[1] = static_cast<std::uint8_t>(repeat - 2);
      nb += 2;
    }
    if (repeat > 0) put(last);
    last = b;
    repeat = 1;
  }
  Last = last;
  Repeat = repeat;
  if (!pack()) return p;
  if (nb > nibbles) {
    BitBuffer = nibbles[0];
    BitPos = 4;
  } else if (coded) {
    BitBuffer = Pending[--PendingCount];
    BitPos = 8;
  } else {
    BitBuffer = 0;
    BitPos = 0;
  }
  return p;
}

void CompressStream::Flush() {
  if (!Decoding && Repeat > 0) {
    EmitRun();
    Repeat = 0;
  }
  BitFilterStream::Flush();
}

std::uint8_t CompressStream::DecodeCode(bool setLast) {
  std::uint32_t code = ReadValue(4);
  std::uint8_t c;
  if (code < CodeRun) {
    c = Table->Chars[code];
  } else if (code == CodeEscape) {
    c = static_cast<std::uint8_t>(ReadValue(8));
  } else {
    Repeat = static_cast<std::uint8_t>(ReadValue(4) + 2);
    std::uint32_t inner = ReadValue(4);
    // Any code above 13 inside a run is followed by the character's 8 bits.
    Last = inner < CodeRun ? Table->Chars[inner] : static_cast<std::uint8_t>(ReadValue(8));
    --Repeat;
    return Last;
  }
  if (setLast) Last = c;
  return c;
}

void CompressStream::Read(void* buffer, std::uint16_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  Decoding = true;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (Repeat > 0) {
      out[i] = Last;
      --Repeat;
    } else {
      out[i] = DecodeCode(false);
    }
  }
}

std::uint16_t CompressStream::ReadLine(std::uint8_t* buffer, std::uint16_t max) {
  Decoding = true;
  std::uint16_t i = 0;
  while (i < max) {
    if (Repeat > 0) {
      std::uint16_t room = static_cast<std::uint16_t>(max - i);
      std::uint16_t n = Last == LineEnd ? 1 : (Repeat < room ? Repeat : room);
      std::memset(buffer + i, Last, n);
      Repeat = static_cast<std::uint8_t>(Repeat - n);
      i = static_cast<std::uint16_t>(i + n - 1);
    } else {
      buffer[i] = DecodeCode(true);
    }
    if (Last == LineEnd) return i;
    ++i;
  }
  buffer[max] = LineEnd;
  return max;
}

void CompressStream::CopyTextTo(Stream& dest) {
  std::uint8_t chunk[512];
  for (;;) {
    std::int32_t pending = Size() - Position();
    if (Status != 0) return;
    // Everything coded has been decoded without an end of text (a damaged
    // text): reading on would only decode padding and zeros past the end.
    if (pending <= 0 && Repeat == 0 && BitPos >= 0) return;
    std::int32_t n = pending + Repeat;
    if (n < 1) n = 1;
    if (n > 512) n = 512;
    Read(chunk, static_cast<std::uint16_t>(n));
    auto* end = static_cast<std::uint8_t*>(std::memchr(chunk, EndOfText, static_cast<std::size_t>(n)));
    if (end != nullptr) {
      dest.Write(chunk, static_cast<std::uint16_t>(end - chunk));
      return;
    }
    dest.Write(chunk, static_cast<std::uint16_t>(n));
    if (Status != 0) return;
  }
}

}  // namespace quombix
