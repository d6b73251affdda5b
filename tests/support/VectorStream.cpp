/*
 * Moves bytes between callers and a vector; Offset indexes Bytes directly, while Seek and
 * FailAfter work in stream positions that start at Origin.
 */
#include "tests/support/VectorStream.h"

#include <cstring>

namespace quombix::test {

void VectorStream::Read(void* buffer, std::uint16_t count) {
  if (Offset < 0 || static_cast<std::size_t>(Offset) + count > Bytes.size()) {
    std::memset(buffer, 0, count);
    SetError(ErrRead, 0);
    return;
  }
  if (count > 0) std::memcpy(buffer, Bytes.data() + Offset, count);
  Offset += count;
}

void VectorStream::Seek(std::int32_t position) {
  const std::int64_t offset = static_cast<std::int64_t>(position) - Origin;
  // The end itself is a legal target, so a write can append there; a refused seek leaves Offset
  // where it was.
  if (offset < 0 || static_cast<std::size_t>(offset) > Bytes.size()) {
    SetError(ErrRead, 0);
    return;
  }
  Offset = static_cast<std::int32_t>(offset);
}

void VectorStream::Truncate() { Bytes.resize(static_cast<std::size_t>(Offset)); }

void VectorStream::Write(const void* buffer, std::uint16_t count) {
  if (Status != 0) return;
  const std::size_t end = static_cast<std::size_t>(Offset) + count;
  // With Origin 100 and FailAfter 110, ten bytes at Offset 0 pass; eleven fail before the vector
  // grows.
  if (FailAfter >= 0 && static_cast<std::int64_t>(end) + Origin > FailAfter) {
    SetError(ErrWrite, 0);
    return;
  }
  if (end > Bytes.size()) Bytes.resize(end);
  if (count > 0) std::memcpy(Bytes.data() + Offset, buffer, count);
  Offset += count;
}

}  // namespace quombix::test
