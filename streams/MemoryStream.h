#pragma once
// A stream in one heap block of fixed capacity (at most 65535 bytes). A write
// that would cross the capacity is refused whole with ErrWrite: that refusal
// is what makes a work stream chain its next block. No operation looks at
// Status first, and a failed operation changes no data.

#include "streams/Stream.h"

namespace quombix {

class MemoryStream : public Stream {
 public:
  // A new, empty stream over a block of `capacity` bytes; nullptr when the
  // heap cannot supply it.
  static MemoryStream* Create(std::uint16_t capacity);
  // Over the caller's block, whose `size` bytes are all content. Allocates
  // nothing but the stream itself; OwnsBlock starts false.
  static MemoryStream* CreateOnBlock(std::uint8_t* block, std::uint16_t size);
  // An empty stream over the caller's block of `capacity` bytes, which it
  // never releases: for a stream that lives on the stack.
  MemoryStream(std::uint8_t* block, std::uint16_t capacity) : Capacity(capacity), Block(block) {}
  ~MemoryStream() override;

  std::int32_t Position() override { return Offset; }
  std::int32_t Size() override { return Length; }
  void Read(void* buffer, std::uint16_t count) override;
  void Seek(std::int32_t position) override;
  void Truncate() override { Length = Offset; }
  void Write(const void* buffer, std::uint16_t count) override;

  std::uint16_t Offset = 0;         // current position
  std::uint16_t Length = 0;         // current size, never above Capacity
  std::uint16_t Capacity = 0;       // size of Block in bytes
  std::uint8_t* Block = nullptr;    // the storage
  bool OwnsBlock = false;           // destroying the stream releases Block

 private:
  MemoryStream() = default;
};

}  // namespace quombix
