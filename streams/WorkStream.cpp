#include "streams/WorkStream.h"

#include "streams/ChainStream.h"

namespace quombix {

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
