#include "streams/StorageAllocator.h"

#include "platform/ExpandedMemory.h"
#include "streams/ExpandedMemoryStream.h"
#include "streams/ExtendedMemoryStream.h"
#include "streams/MemoryStream.h"
#include "streams/NullStream.h"
#include "streams/TempFileStream.h"
#include "streams/XmsLayer.h"

namespace quombix {

namespace {

constexpr std::uint16_t SmallTempFileBuffer = 2048;

// A temporary file's buffer is as large as one block, from 2 KB up to 32 KB:
// the builder's store is read back in pieces that large (small transfers
// cost the host more than the copying), while a topic's spilled text, in
// smaller blocks, keeps a small buffer.
std::uint16_t TempFileBuffer(std::int32_t blockSize) {
  constexpr std::int32_t Largest = 32768;
  return static_cast<std::uint16_t>(blockSize < SmallTempFileBuffer ? SmallTempFileBuffer
                                    : blockSize > Largest           ? Largest
                                                                    : blockSize);
}

// A heap that cannot spare the large buffer still gets the temporary file.
TempFileStream* CreateTempFile(std::int32_t minSize, std::int32_t blockSize) {
  TempFileStream* file = TempFileStream::Create(TempFileBuffer(blockSize), minSize, blockSize);
  if (file == nullptr && TempFileBuffer(blockSize) > SmallTempFileBuffer)
    file = TempFileStream::Create(SmallTempFileBuffer, minSize, blockSize);
  return file;
}

Stream* MakeCandidate(std::uint8_t kind, std::int32_t minSize, std::int32_t blockSize) {
  switch (kind) {
    case StorageMemory:
      if (blockSize < 0 || blockSize >= 65536) return nullptr;
      return MemoryStream::Create(static_cast<std::uint16_t>(blockSize));
    case StorageEms:
      if (EmsFreeBytes() < blockSize) return nullptr;
      return new (std::nothrow) ExpandedMemoryStream(minSize, blockSize);
    case StorageXms:
      if (XmsFreeBytes() < blockSize) return nullptr;
      return new (std::nothrow) ExtendedMemoryStream(minSize, blockSize);
    case StorageTempFile:
      if (TempDiskFree() < blockSize) return nullptr;
      return CreateTempFile(minSize, blockSize);
    default:
      return nullptr;
  }
}

}  // namespace

Stream* AllocateStorage(std::int32_t minSize, std::int32_t blockSize, const StorageKinds& kinds) {
  NullStream zeros(0);
  for (std::uint8_t kind : kinds) {
    Stream* candidate = MakeCandidate(kind, minSize, blockSize);
    if (candidate == nullptr) continue;
    if (candidate->Status == 0) {
      // A temporary file comes positioned at minSize; the pre-fill starts at 0
      // so that every kind holds exactly minSize zero bytes.
      candidate->Seek(0);
      candidate->CopyFrom(zeros, minSize);
      candidate->Seek(0);
      if (candidate->Status == 0) return candidate;
    }
    delete candidate;
  }
  return nullptr;
}

bool EmsPresent() {
  static bool present = false;
  if (!present) {
    auto* probe = new (std::nothrow) ExpandedMemoryStream(1, 1);
    if (probe != nullptr) {
      present = probe->Status == 0;
      delete probe;
    }
  }
  return present;
}

std::int32_t EmsFreeBytes() {
  if (!EmsPresent()) return 0;
  return static_cast<std::int32_t>(platform::EmsUnallocatedPages()) *
         static_cast<std::int32_t>(platform::EmsPageSize);
}

}  // namespace quombix
