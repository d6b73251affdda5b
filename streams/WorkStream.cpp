#include "streams/WorkStream.h"

#include "streams/ChainStream.h"
#include "streams/ExpandedMemoryStream.h"
#include "streams/ExtendedMemoryStream.h"
#include "streams/MemoryStream.h"
#include "streams/NullStream.h"
#include "streams/TempFileStream.h"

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

WorkStream::WorkStream(StorageAllocator allocator, std::int32_t minSize, std::int32_t blockSize,
                       const StorageKinds& kinds)
    : FilterStream(allocator(minSize, blockSize, kinds)),
      Allocator(allocator),
      MinSize(minSize),
      BlockSize(blockSize),
      Kinds(kinds) {
  Newest = Base;
  if (Base == nullptr) SetError(ErrBase, ErrWrite);
}

// Topic texts arrive in many small writes, so the forwarding is done here
// directly rather than through FilterStream's Position and Write, which
// would check both statuses again for every piece; the checks themselves are
// the same.
void WorkStream::Write(const void* buffer, std::uint16_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  if (!CheckStatus()) return;
  std::int32_t pos = Base->Position() - StartPos;
  CheckBase();
  if (Status != 0) return;
  std::uint16_t done = 0;
  bool freshBlock = false;  // the newest block was chained for the current piece
  std::int32_t end = -1;    // once a piece ran past the end: where to stop it
  while (count > 0) {
    std::uint16_t n = count;
    std::int32_t limit = BlockStart + BlockSize;
    if (limit > pos && pos + count > limit) n = static_cast<std::uint16_t>(limit - pos);
    if (end > pos && pos + n > end) n = static_cast<std::uint16_t>(end - pos);
    if (Base->Status != 0) Base->ClearError();  // a stale error, as CheckStatus clears it
    Base->Write(bytes + done, n);
    CheckBase();
    if (Status == 0) {
      // Only a file holds anything back; its flush failure is a lost write,
      // not a full block, so it is reported rather than spilled past.
      Newest->Flush();
      if (Newest->Status != 0) {
        SetError(ErrBase, Newest->Status);
        return;
      }
      count = static_cast<std::uint16_t>(count - n);
      pos += n;
      done = static_cast<std::uint16_t>(done + n);
      freshBlock = false;
      continue;
    }
    std::int16_t code = Status;
    std::int16_t info = StatusInfo;
    ClearError();
    // A piece that began inside the contents and ran past the end of storage
    // that grew beyond one block is written again up to the end only; the
    // rest then starts at the end, where a refusal means the storage is full.
    std::int32_t size = Size();
    if (!freshBlock && size > pos && size - pos < n) {
      end = size;
      Seek(pos);
      if (Status == 0) continue;
    }
    // A refusal inside the contents, or by a block made for this very piece,
    // is a real failure: chaining more storage would not help.
    if (freshBlock || size != pos) {
      SetError(code, info);
      return;
    }
    Seek(0);
    Stream* fresh = Allocator(MinSize, BlockSize, Kinds);
    ChainStream* chain = nullptr;
    if (fresh != nullptr) {
      chain = new (std::nothrow) ChainStream(Base, fresh);
      if (chain == nullptr) delete fresh;
    }
    if (chain == nullptr) {
      Seek(pos);  // keep the position at the end of what was written
      SetError(ErrBase, ErrWrite);
      return;
    }
    Base = chain;
    Newest = fresh;
    BlockStart = pos;
    freshBlock = true;
  }
}

}  // namespace quombix
