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
// coding.
struct MapCache {
  bool Valid = false;
  std::uint8_t Chars[14];
  std::uint8_t CharMap[256];
  std::uint32_t Coding[256];
};
MapCache mapCache;

}  // namespace

CompressStream::CompressStream(Stream* base, const CompressionTable* table)
    : BitFilterStream(base), Table(table) {
  if (mapCache.Valid && std::memcmp(mapCache.Chars, Table->Chars, sizeof mapCache.Chars) == 0) {
    std::memcpy(CharMap, mapCache.CharMap, sizeof CharMap);
    std::memcpy(Coding, mapCache.Coding, sizeof Coding);
    return;
  }
  std::memset(CharMap, NoCode, sizeof CharMap);
  // A character listed twice keeps its higher code.
  for (std::uint8_t code = 0; code < 14; ++code) CharMap[Table->Chars[code]] = code;
  for (unsigned c = 0; c < 256; ++c) {
    Coding[c] = CharMap[c] == NoCode ? (12u << 12 | c << 4 | CodeEscape) : (4u << 12 | CharMap[c]);
  }
  std::memcpy(mapCache.Chars, Table->Chars, sizeof mapCache.Chars);
  std::memcpy(mapCache.CharMap, CharMap, sizeof CharMap);
  std::memcpy(mapCache.Coding, Coding, sizeof Coding);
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
    if (AtEnd && BitPos >= 0 && Status == 0) {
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

// The same coding as Write's byte loop with EmitRun, for the bit filter's
// appending state, with the bit state in a 64-bit local: after each run an
// eight-byte store to Pending, of which only the completed bytes are kept,
// leaves 0 to 7 bits held. At a hand-over and on return the state is made
// the one the filter's WriteValue would leave: 1 to 8 bits in BitBuffer, 8
// being a completed byte that waits there (taken back from Pending), or 0
// when nothing was ever coded.
const std::uint8_t* CompressStream::WriteAppending(const std::uint8_t* p, const std::uint8_t* end) {
  std::uint64_t bits = BitPos == 0 ? 0 : BitBuffer;
  unsigned count = static_cast<unsigned>(BitPos);  // bits held in `bits`
  bool coded = count != 0;  // something is held or stored: a count of 0 then means a completed byte in Pending
  std::uint8_t* out = Pending + PendingCount;
  std::uint8_t* const limit = Pending + PendingSize - 8;  // room for one more store
  std::uint8_t last = Last;
  std::uint8_t repeat = Repeat;
  // Stores the held bits as eight bytes and keeps the completed ones.
  auto store = [&] {
    std::uint64_t little = bits;
    if constexpr (std::endian::native == std::endian::big) little = __builtin_bswap64(little);
    std::memcpy(out, &little, sizeof little);
    out += count >> 3;
    bits >>= count & ~7u;
    count &= 7;
  };
  auto settle = [&] {
    if (count == 0 && coded) {
      bits = *--out;
      count = 8;
    }
  };
  while (p < end) {
    // Eight characters, none equal to the one before, after a pending single
    // character: no runs, so eight plain codes without a branch each. Four
    // codes are at most 48 bits, so with the 8 at most held they fit before
    // a store. Each four are put together on their own first, so that only
    // joining them waits on the bits before. Either way below, out moves on
    // by at most 14 bytes, hence the room asked for.
    if (repeat == 1 && end - p >= 8 && out <= limit - 16) {
      std::uint64_t w;
      std::memcpy(&w, p, sizeof w);
      if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
      const std::uint64_t before = w << 8 | last;  // each byte's predecessor
      const std::uint64_t diff = w ^ before;
      constexpr std::uint64_t ones = 0x0101010101010101u;
      // Exact up to the first equal byte, which is all that is used.
      const std::uint64_t equal = (diff - ones) & ~diff & (ones << 7);
      if (equal != 0) {
        // The characters before the first one that repeats make no runs
        // either: one plain code each, without looking at the window again.
        const unsigned free = static_cast<unsigned>(std::countr_zero(equal)) / 8;
        for (unsigned k = 0; k < free; ++k) {
          const std::uint32_t coding = Coding[last];
          bits |= static_cast<std::uint64_t>(coding & 0xFFF) << count;
          count += coding >> 12;
          store();
          last = p[k];
        }
        if (free > 0) coded = true;
        p += free;
      } else {
        for (int half = 0; half < 2; ++half) {
          const unsigned at = 32 * static_cast<unsigned>(half);
          const std::uint32_t k0 = Coding[static_cast<std::uint8_t>(before >> at)];
          const std::uint32_t k1 = Coding[static_cast<std::uint8_t>(before >> (at + 8))];
          const std::uint32_t k2 = Coding[static_cast<std::uint8_t>(before >> (at + 16))];
          const std::uint32_t k3 = Coding[static_cast<std::uint8_t>(before >> (at + 24))];
          const unsigned l0 = k0 >> 12;
          const unsigned l01 = l0 + (k1 >> 12);
          const unsigned l012 = l01 + (k2 >> 12);
          const std::uint64_t group = (k0 & 0xFFF) | static_cast<std::uint64_t>(k1 & 0xFFF) << l0 |
                                      static_cast<std::uint64_t>(k2 & 0xFFF) << l01 |
                                      static_cast<std::uint64_t>(k3 & 0xFFF) << l012;
          bits |= group << count;
          count += l012 + (k3 >> 12);
          store();
        }
        coded = true;
        last = static_cast<std::uint8_t>(w >> 56);
        p += 8;
        continue;
      }
    }
    std::uint8_t b = *p++;
    if (b == last && repeat < MaxRun) {
      ++repeat;
      continue;
    }
    if (repeat > 0) {
      if (out > limit) {
        settle();
        PendingCount = static_cast<std::uint16_t>(out - Pending);
        HandOver();
        out = Pending + PendingCount;
        if (Status != 0) {
          // Nothing more reaches the base; the general loop keeps the run state.
          --p;
          break;
        }
      }
      // One run is at most 4 + 4 + 4 + 8 bits, so at most 28 are held.
      const std::uint32_t coding = Coding[last];
      std::uint64_t value = coding & 0xFFF;
      unsigned length = coding >> 12;
      if (repeat > 1) {
        value = CodeRun | static_cast<std::uint64_t>(repeat - 2) << 4 | value << 8;
        length += 8;
      }
      bits |= value << count;
      count += length;
      store();
      coded = true;
    }
    last = b;
    repeat = 1;
  }
  settle();
  BitBuffer = static_cast<std::uint8_t>(bits);
  BitPos = static_cast<std::int8_t>(count);
  PendingCount = static_cast<std::uint16_t>(out - Pending);
  Last = last;
  Repeat = repeat;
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
