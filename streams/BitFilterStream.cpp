#include "streams/BitFilterStream.h"

#include <cstring>

namespace quombix {
namespace {

constexpr std::uint8_t LowMask(int bits) {
  return static_cast<std::uint8_t>(bits >= 8 ? 0xFF : (1u << bits) - 1);
}

}  // namespace

BitFilterStream::BitFilterStream(Stream* base) : FilterStream(base) {}

BitFilterStream::~BitFilterStream() {
  if (!FlushedOnDestroy) {
    BitFilterStream::Flush();
    FlushedOnDestroy = true;
  }
}

// Settles the current byte before a transfer. Works on the base directly:
// its failures are looked at by the caller.
void BitFilterStream::PrepareByte(bool forRead) {
  if (BitPos == 8) {
    WriteByte(BitBuffer);
    BitPos = 0;
  }
  if (BitPos == 0) {
    if (!AtEnd) {
      if (!forRead) AtEnd = Base->Position() >= Base->Size();
      if (forRead || !AtEnd) {
        Base->Read(&BitBuffer, 1);
        BitPos = -8;
      }
    }
    if (AtEnd) BitBuffer = 0;
  }
  if (!forRead && BitPos < 0) {
    Base->Seek(Base->Position() - 1);
    BitPos = static_cast<std::int8_t>(BitPos + 8);
    AtEnd = false;
  }
}

void BitFilterStream::HandOver() {
  if (PendingCount == 0) return;
  std::uint16_t n = PendingCount;
  PendingCount = 0;
  // A stream in error writes nothing, as each byte's own write would not have.
  if (Status != 0) return;
  if (Base->Status != 0) Base->ClearError();
  Base->Write(Pending, n);
  CheckBase();
}

std::int32_t BitFilterStream::Position() {
  HandOver();
  return FilterStream::Position();
}

std::int32_t BitFilterStream::Size() {
  HandOver();
  return FilterStream::Size();
}

void BitFilterStream::Read(void* buffer, std::uint16_t count) {
  HandOver();
  FilterStream::Read(buffer, count);
}

void BitFilterStream::Truncate() {
  HandOver();
  FilterStream::Truncate();
}

void BitFilterStream::Write(const void* buffer, std::uint16_t count) {
  HandOver();
  FilterStream::Write(buffer, count);
}

void BitFilterStream::ReadBits(void* buffer, std::int32_t count) {
  if (count <= 0) return;
  HandOver();
  if (!CheckStatus()) return;
  auto* buf = static_cast<std::uint8_t*>(buffer);
  if (BitPos > 0) {
    // The byte being composed is written out; its remaining stored bits are
    // read next (none when it was complete: the next byte is fetched below).
    // A refused write is reported here, or the next call would clear it as a
    // stale base error and the written bits would be lost unnoticed.
    WriteByte(BitBuffer);
    CheckBase();
    if (Status != 0) {
      std::memset(buf, 0, static_cast<std::size_t>((count + 7) / 8));
      return;
    }
    BitPos = static_cast<std::int8_t>(BitPos - 8);
  }
  PrepareByte(true);
  // A failed single-byte read here is not reported: decoders read a little
  // past the end of their data as a matter of course (and stop at their end
  // mark), and the base's error is cleared by the next forwarding call.
  int used = BitPos + 8;
  std::int32_t nBytes = (used + count - 1) / 8;
  if (nBytes > 0) {
    // Whole bytes in one call; counts beyond 16 bits are read in pieces.
    for (std::int32_t done = 0; done < nBytes;) {
      std::int32_t piece = nBytes - done > 0xFFFF ? 0xFFFF : nBytes - done;
      FilterStream::Read(buf + done, static_cast<std::uint16_t>(piece));
      done += piece;
    }
    if (Status != 0) {
      // Zero bits rather than whatever the failed base left in the buffer.
      std::memset(buf, 0, static_cast<std::size_t>((count + 7) / 8));
      return;
    }
    std::uint8_t carry = BitBuffer;
    for (std::int32_t i = 0; i < nBytes; ++i) {
      std::uint8_t raw = buf[i];
      unsigned w = static_cast<unsigned>(raw) << 8 | carry;
      buf[i] = static_cast<std::uint8_t>(w >> used);
      carry = raw;
    }
    BitBuffer = carry;
  }
  std::int32_t r = count - 8 * nBytes;
  if (r > 0) {
    buf[nBytes] = static_cast<std::uint8_t>((BitBuffer >> used) & LowMask(static_cast<int>(r)));
  } else if (r < 0) {
    buf[nBytes - 1] &= LowMask(static_cast<int>(8 + r));
  }
  BitPos = static_cast<std::int8_t>(BitPos + r);
}

void BitFilterStream::WriteBits(const void* buffer, std::int32_t count) {
  if (count <= 0) {
    (void)CheckStatus();
    return;
  }
  HandOver();
  if (!CheckStatus()) return;
  auto* buf = static_cast<const std::uint8_t*>(buffer);
  PrepareByte(false);
  std::int32_t nBytes = (BitPos + count - 1) / 8;
  int free = 8 - BitPos;
  if (nBytes > 0) {
    if (free == 8) {
      for (std::int32_t done = 0; done < nBytes;) {
        std::int32_t piece = nBytes - done > 0xFFFF ? 0xFFFF : nBytes - done;
        Base->Write(buf + done, static_cast<std::uint16_t>(piece));
        done += piece;
      }
    } else {
      std::uint8_t carry = static_cast<std::uint8_t>(BitBuffer << free);
      for (std::int32_t i = 0; i < nBytes; ++i) {
        unsigned w = static_cast<unsigned>(buf[i]) << 8 | carry;
        WriteByte(static_cast<std::uint8_t>(w >> free));
        carry = buf[i];
      }
      BitBuffer = static_cast<std::uint8_t>(carry >> free);
    }
  }
  std::int32_t r = count - 8 * nBytes;
  if (r > 0) {
    std::uint8_t mask = static_cast<std::uint8_t>(LowMask(static_cast<int>(r)) << BitPos);
    BitBuffer = static_cast<std::uint8_t>((BitBuffer & ~mask) | ((buf[nBytes] << BitPos) & mask));
  }
  BitPos = static_cast<std::int8_t>(BitPos + r);
  if (BitPos > 0) {
    // The bits above the composed ones take the stored value of this byte.
    std::int8_t composed = BitPos;
    std::uint8_t low = static_cast<std::uint8_t>(BitBuffer & LowMask(composed));
    BitPos = 0;
    PrepareByte(false);
    BitBuffer = static_cast<std::uint8_t>(low | (BitBuffer & ~LowMask(composed)));
    BitPos = composed;
  }
  CheckBase();
}

std::uint32_t BitFilterStream::ReadValueBits(std::uint8_t count) {
  if (count > 32) count = 32;
  std::uint8_t bytes[4] = {0, 0, 0, 0};
  ReadBits(bytes, count);
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void BitFilterStream::WriteValueBits(std::uint32_t value, std::uint8_t count) {
  if (count > 32) count = 32;
  std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                           static_cast<std::uint8_t>(value >> 16),
                           static_cast<std::uint8_t>(value >> 24)};
  WriteBits(bytes, count);
}

void BitFilterStream::Flush() {
  HandOver();
  if (!CheckStatus()) return;
  if (BitPos > 0) {
    WriteByte(BitBuffer);
    BitPos = static_cast<std::int8_t>(BitPos - 8);
  }
  AtEnd = false;
  CheckBase();
}

void BitFilterStream::Seek(std::int32_t position) {
  if (!CheckStatus()) return;
  Flush();
  FilterStream::Seek(position);
  BitPos = 0;
  AtEnd = false;
}

}  // namespace quombix
