#include "writer/CompressStream.h"

#include <cstring>

namespace quombix {
namespace {

constexpr std::uint8_t CodeRun = 14;
constexpr std::uint8_t CodeEscape = 15;
constexpr std::uint8_t MaxRun = 17;
constexpr std::uint8_t NoCode = 0xFF;

}  // namespace

CompressStream::CompressStream(Stream* base, const CompressionTable* table)
    : BitFilterStream(base), Table(table) {
  std::memset(CharMap, NoCode, sizeof CharMap);
  // A character listed twice keeps its higher code.
  for (std::uint8_t code = 0; code < 14; ++code) CharMap[Table->Chars[code]] = code;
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
// appending state, with the bit state held in locals: each completed byte
// goes straight to Pending, as the filter's WriteValue would put it there.
const std::uint8_t* CompressStream::WriteAppending(const std::uint8_t* p, const std::uint8_t* end) {
  constexpr std::uint16_t MaxRunBytes = 3;  // 4 + 4 + 4 + 8 bits, whatever the bit offset
  unsigned pos = static_cast<unsigned>(BitPos);  // 0..8, as in the filter
  unsigned bits = pos == 0 ? 0 : BitBuffer;
  std::uint16_t n = PendingCount;
  std::uint8_t last = Last;
  std::uint8_t repeat = Repeat;
  auto put = [&](unsigned value, unsigned count) {
    if (pos == 8) {
      Pending[n++] = static_cast<std::uint8_t>(bits);
      bits = 0;
      pos = 0;
    }
    bits |= value << pos;
    pos += count;
    if (pos > 8) {
      Pending[n++] = static_cast<std::uint8_t>(bits);
      bits >>= 8;
      pos -= 8;
    }
  };
  while (p < end) {
    std::uint8_t b = *p++;
    if (b == last && repeat < MaxRun) {
      ++repeat;
      continue;
    }
    if (repeat > 0) {
      if (n > PendingSize - MaxRunBytes) {
        PendingCount = n;
        HandOver();
        n = PendingCount;
        if (Status != 0) {
          // Nothing more reaches the base; the general loop keeps the run state.
          --p;
          break;
        }
      }
      if (repeat > 1) {
        put(CodeRun, 4);
        put(static_cast<unsigned>(repeat - 2), 4);
      }
      std::uint8_t code = CharMap[last];
      if (code == NoCode) {
        put(CodeEscape, 4);
        put(last, 8);
      } else {
        put(code, 4);
      }
    }
    last = b;
    repeat = 1;
  }
  BitBuffer = static_cast<std::uint8_t>(bits);
  BitPos = static_cast<std::int8_t>(pos);
  PendingCount = n;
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
