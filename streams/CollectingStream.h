#pragma once
// A filter that collects what is written to it in a heap buffer and hands it
// to the base in one write: as soon as the buffer is full, and before any
// other operation except Position, Size and a Seek to where it stands. The
// base thus gets few large writes (the builder's store: a temporary file that
// is flushed after every write), while callers see the base as if every byte
// had gone out at once. A base failure surfaces at the hand-over, as ErrBase;
// a stream already in error drops what it collected. A write at least as
// large as the buffer, arriving while nothing is collected, goes straight to
// the base.
//
// Ownership of Base is FilterStream's (OwnsBase).

#include <cstdint>

#include "streams/FilterStream.h"

namespace quombix {

class CollectingStream : public FilterStream {
 public:
  // nullptr, with base untouched and still the caller's, when the stream or
  // its buffer cannot be allocated.
  static CollectingStream* Create(Stream* base, std::uint16_t bufferSize);
  // Hands over, then FilterStream's part.
  ~CollectingStream() override;

  // Hands over, then flushes the base.
  void Flush() override;
  std::int32_t Position() override;
  std::int32_t Size() override;
  void Read(void* buffer, std::uint16_t count) override;
  void Seek(std::int32_t position) override;
  void Truncate() override;
  void Write(const void* buffer, std::uint16_t count) override;

  std::uint8_t* Buffer = nullptr;  // Capacity bytes from the platform heap
  std::uint16_t Capacity = 0;
  std::uint16_t Count = 0;         // bytes collected, not yet in the base
  std::int32_t Start = 0;          // base position of the collected bytes, while Count > 0

 private:
  explicit CollectingStream(Stream* base) : FilterStream(base) {}
  void HandOver();
};

}  // namespace quombix
