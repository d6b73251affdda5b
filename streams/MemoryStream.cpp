/*
 * Keeps a stream's bytes in a single heap block and copies to and from it directly. Offset never
 * passes Length, nor Length Capacity, because Read, Seek and Write test the range before they
 * change anything.
 */
#include "streams/MemoryStream.h"

#include <cstring>

namespace quombix {

MemoryStream* MemoryStream::Create(std::uint16_t capacity) {
  if (platform::HeapMaxAvail() < capacity) return nullptr;
  auto* stream = new (std::nothrow) MemoryStream;
  if (stream == nullptr) return nullptr;
  stream->Capacity = capacity;
  if (capacity > 0) {
    stream->Block = static_cast<std::uint8_t*>(platform::HeapAllocate(capacity));
    if (stream->Block == nullptr) {
      // OwnsBlock is still false here, so the destructor does not try to release the missing
      // block.
      delete stream;
      return nullptr;
    }
    // Not cleared: no operation reads a byte at or beyond Length.
  }
  stream->OwnsBlock = true;
  return stream;
}

MemoryStream* MemoryStream::CreateOnBlock(std::uint8_t* block, std::uint16_t size) {
  auto* stream = new (std::nothrow) MemoryStream;
  if (stream == nullptr) return nullptr;
  stream->Block = block;
  stream->Length = size;
  // With Capacity equal to Length, the content can be overwritten but not extended.
  stream->Capacity = size;
  return stream;
}

MemoryStream::~MemoryStream() {
  if (OwnsBlock) platform::HeapRelease(Block, Capacity);
}

void MemoryStream::Read(void* buffer, std::uint16_t count) {
  // Summed in 32 bits: cut to 16, 65000 + 1000 would become 464 and could pass the test.
  if (static_cast<std::uint32_t>(Offset) + count > Length) {
    SetError(ErrRead, 0);
    std::memset(buffer, 0, count);
    return;
  }
  // A stream of capacity 0 has a null Block, which memcpy must not be given even for 0 bytes.
  if (count > 0) std::memcpy(buffer, Block + Offset, count);
  Offset = static_cast<std::uint16_t>(Offset + count);
}

void MemoryStream::Seek(std::int32_t position) {
  if (position < 0 || position > Length) {
    SetError(ErrRead, 0);
    return;
  }
  Offset = static_cast<std::uint16_t>(position);
}

void MemoryStream::Write(const void* buffer, std::uint16_t count) {
  if (static_cast<std::uint32_t>(Offset) + count > Capacity) {
    SetError(ErrWrite, 0);
    return;
  }
  if (count > 0) std::memcpy(Block + Offset, buffer, count);
  Offset = static_cast<std::uint16_t>(Offset + count);
  if (Offset > Length) Length = Offset;
}

}  // namespace quombix
