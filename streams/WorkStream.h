#pragma once
// The scratch stream in which topic texts are collected. It starts in one
// block of storage and, whenever a write runs into the end of what it has,
// chains one more block from its allocator behind the old contents. Users see
// one ordinary stream that can be written, re-read, sought and patched.

#include <cstdint>

#include "streams/FilterStream.h"
#include "streams/StorageAllocator.h"

namespace quombix {

class WorkStream : public FilterStream {
 public:
  // Never fails: without storage the stream has Status ErrBase / ErrWrite and
  // the caller treats it as not created.
  WorkStream(StorageAllocator allocator, std::int32_t minSize, std::int32_t blockSize,
             const StorageKinds& kinds);

  // Splits a write at the end of the newest block; when the storage refuses
  // a piece at the end of the stream, chains a new block behind the old
  // contents and writes the piece there. Failures: the storage's own error
  // for a refusal inside the contents, ErrBase / ErrWrite when no new storage
  // can be had (the position stays at the end of what was written).
  void Write(const void* buffer, std::uint16_t count) override;

  StorageAllocator Allocator = nullptr;  // where new storage comes from
  std::int32_t MinSize = 0;              // zero bytes pre-filled into each new storage
  std::int32_t BlockSize = 0;            // bytes of one block; writes are split at block ends
  StorageKinds Kinds{};                  // storage kinds handed to the allocator
  std::int32_t BlockStart = 0;           // work-stream position where the newest block begins

 private:
  Stream* Newest = nullptr;  // the newest block: Base, or the second part of the chain in Base
};

}  // namespace quombix
