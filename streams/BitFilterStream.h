#pragma once
// A filter that reads and writes bit fields of any length packed into the
// bytes of its base stream: each byte fills from bit 0 up, bytes in stream
// order, and a value is written lowest bit first. The nibble compression of
// topic texts sits on it, so this bit order is part of the help file format.
//
// Reading and writing may alternate without a seek. A partly written byte
// stays in BitBuffer until the next transfer, Flush or Seek; Flush writes it,
// padded with the stored bits of that byte (zero bits at the end of the base).
// Bits written in the middle of the base replace only their own positions.
// Position and Size count whole bytes of the base and ignore the bit state.
//
// While values are appended at the end of the base, completed bytes are
// collected in Pending and handed to the base in one write when it is full
// and before any other operation (Flush, Seek, Position, Size, Read, Write,
// Truncate, ReadBits, WriteBits, the destructor), so callers see the base
// exactly as if every byte had gone out at once; a base failure then surfaces
// at the hand-over. A base that refuses a hand-over keeps whatever its
// refused write leaves (a memory stream: none of it).
//
// Ownership of Base is FilterStream's (OwnsBase).

#include <cstdint>

#include "streams/FilterStream.h"

namespace quombix {

class BitFilterStream : public FilterStream {
 public:
  explicit BitFilterStream(Stream* base);
  // Runs this stream's Flush (not the base's), then FilterStream's part.
  ~BitFilterStream() override;

  // Writes a partly composed byte to the base; writing may then continue in
  // the same byte. Writes nothing on a byte boundary; does not flush the base.
  void Flush() override;
  // Flushes (the most derived Flush, so pending data of a descendant goes out
  // first) and moves to byte `position` of this stream, on a byte boundary.
  void Seek(std::int32_t position) override;
  // The filter's, after the pending bytes are handed over.
  std::int32_t Position() override;
  std::int32_t Size() override;
  void Read(void* buffer, std::uint16_t count) override;
  void Truncate() override;
  void Write(const void* buffer, std::uint16_t count) override;

  // Delivers the next count bits into buffer (ceil(count / 8) bytes), packed
  // in the stream's bit order; unused high bits of the last byte are 0.
  // Reading past the end of the base sets ErrBase (and delivers zero bits)
  // only when whole bytes were wanted; bits of a single byte read past the
  // end are what the base's failed read left (0 for the program's streams).
  void ReadBits(void* buffer, std::int32_t count);
  // Writes the first count bits of buffer, taken in the same packed order.
  void WriteBits(const void* buffer, std::int32_t count);
  // The next count (<= 32) bits, the first read bit as bit 0.
  std::uint32_t ReadValue(std::uint8_t count);
  // The low count (<= 32) bits of value, lowest first.
  void WriteValue(std::uint32_t value, std::uint8_t count);

  // -8..-1: reading, BitPos + 8 bits of BitBuffer (the byte before the base
  //         position) used;
  // 0:      on a byte boundary;
  // 1..7:   writing, the low BitPos bits of BitBuffer composed, the higher
  //         bits the stored value of the byte at the base position;
  // 8:      writing, BitBuffer complete and not yet written.
  std::int8_t BitPos = 0;
  std::uint8_t BitBuffer = 0;  // the byte being read or composed
  bool AtEnd = false;          // a write found the base at its end; reset by Seek and Flush

  static constexpr std::uint16_t PendingSize = 512;
  std::uint8_t Pending[PendingSize];  // completed bytes of an append, not yet in the base
  std::uint16_t PendingCount = 0;     // bytes in Pending

 protected:
  // Writes the pending bytes to the base (clearing a stale base error
  // first); a base failure becomes ErrBase. Pending is empty afterwards; a
  // stream already in error drops the bytes.
  void HandOver();

 private:
  void PrepareByte(bool forRead);
  void WriteByte(std::uint8_t b) { Base->Write(&b, 1); }
  void Append(std::uint8_t b) {
    Pending[PendingCount++] = b;
    if (PendingCount == PendingSize) HandOver();
  }
  // ReadValue and WriteValue through ReadBits and WriteBits.
  std::uint32_t ReadValueBits(std::uint8_t count);
  void WriteValueBits(std::uint32_t value, std::uint8_t count);
  // Both statuses are 0, so CheckStatus would change nothing.
  bool Healthy() const { return Status == 0 && Base != nullptr && Base->Status == 0; }
};

// The fast paths below cover the nibble coder's calls (4 and 8 bits). They
// give exactly the bytes and states of ReadBits and WriteBits, which handle
// everything else.

inline std::uint32_t BitFilterStream::ReadValue(std::uint8_t count) {
  if (count <= 8 && PendingCount == 0 && Healthy()) {
    if (BitPos < 0 && count <= -BitPos) {
      // All the bits are in the byte already read.
      std::uint32_t v = (static_cast<unsigned>(BitBuffer) >> (BitPos + 8)) & ((1u << count) - 1);
      BitPos = static_cast<std::int8_t>(BitPos + count);
      return v;
    }
    if (BitPos == 0 && !AtEnd && count > 0) {
      // On a boundary: the next byte, read unchecked as ReadBits reads it.
      Base->Read(&BitBuffer, 1);
      BitPos = static_cast<std::int8_t>(count - 8);
      return BitBuffer & ((1u << count) - 1);
    }
  }
  return ReadValueBits(count);
}

inline void BitFilterStream::WriteValue(std::uint32_t value, std::uint8_t count) {
  // Appending at the end of the base, where the stored value of every byte
  // is 0: no base reads or seeks, and completed bytes go to Pending. (AtEnd
  // is only ever set with a base.)
  if (!AtEnd || BitPos < 0 || count == 0 || count > 8 || Status != 0) {
    WriteValueBits(value, count);
    return;
  }
  unsigned pos = static_cast<unsigned>(BitPos);
  unsigned bits = BitBuffer;
  if (pos == 8) {
    Append(static_cast<std::uint8_t>(bits));
    pos = 0;
  }
  // On a boundary BitBuffer may still hold a byte read earlier; composed
  // bytes at the end keep zero bits above BitPos.
  if (pos == 0) bits = 0;
  bits |= (value & ((1u << count) - 1)) << pos;
  pos += count;
  if (pos > 8) {
    Append(static_cast<std::uint8_t>(bits));
    bits >>= 8;
    pos -= 8;
  }
  BitBuffer = static_cast<std::uint8_t>(bits);
  BitPos = static_cast<std::int8_t>(pos);
}

}  // namespace quombix
