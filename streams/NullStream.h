#pragma once
// A stream without storage: reads yield FillByte, writes are discarded, and
// its size is always its position. The storage allocator copies from one to
// pre-fill new storage with zeros. It cannot be truncated.

#include "streams/Stream.h"

namespace quombix {

class NullStream : public Stream {
 public:
  explicit NullStream(std::uint8_t fillByte) : FillByte(fillByte) {}

  std::int32_t Position() override { return Offset; }
  std::int32_t Size() override { return Offset; }
  // Fills count bytes with FillByte and moves on by count.
  void Read(void* buffer, std::uint16_t count) override;
  void Seek(std::int32_t position) override { Offset = position; }
  // Discards the bytes and moves on by count.
  void Write(const void*, std::uint16_t count) override { Offset += count; }

  std::int32_t Offset = 0;     // current position, which is also the size
  std::uint8_t FillByte = 0;   // the value every read yields
};

}  // namespace quombix
