/*
 * Moves data between the caller's buffer and one extended-memory block through the XMS layer. The
 * layer reports through the shared XmsError, which is therefore examined right after a call,
 * before another can replace it. BlockKB bounds what Write may fill and Length what Read may
 * fetch; Offset stays between 0 and Length.
 */
#include "streams/ExtendedMemoryStream.h"

#include <cstring>

#include "streams/StorageAllocator.h"
#include "streams/XmsLayer.h"

namespace quombix {
namespace {

// Whole kilobytes holding `bytes`, at most 0xFFFF.
std::uint16_t Kilobytes(std::int32_t bytes) {
  // Rounds up: 1024 bytes give 1 KB, 1025 give 2.
  std::int64_t kb = (static_cast<std::int64_t>(bytes) + 1023) / 1024;
  if (kb < 0) kb = 0;
  return static_cast<std::uint16_t>(kb > 0xFFFF ? 0xFFFF : kb);
}

}  // namespace

ExtendedMemoryStream::ExtendedMemoryStream(std::int32_t minSize, std::int32_t maxSize) {
  XmsDetect();
  maxSize = MinLong(maxSize, XmsFreeBytes());
  std::uint16_t maxKB = Kilobytes(maxSize);
  std::uint16_t minKB = Kilobytes(minSize);
  if (minKB < 1) minKB = 1;
  if (maxKB < minKB) maxKB = minKB;
  // Leaving here keeps BlockKB at 0, so the destructor releases nothing.
  if (XmsError != 0) {
    SetError(ErrInit, XmsError);
    return;
  }
  Handle = XmsAllocate(maxKB);
  if (XmsError != 0) {
    SetError(ErrInit, XmsError);
    return;
  }
  XmsResize(Handle, minKB);
  // Set before the error check: if the cut failed, the block still exists, and the destructor
  // releases it only while BlockKB is above 0.
  BlockKB = minKB;
  if (XmsError != 0) SetError(ErrInit, XmsError);
}

ExtendedMemoryStream::~ExtendedMemoryStream() {
  if (XmsReady && BlockKB > 0) XmsRelease(Handle);
}

void ExtendedMemoryStream::Read(void* buffer, std::uint16_t count) {
  if (Status != 0) return;
  if (static_cast<std::int64_t>(Offset) + count > Length) {
    SetError(ErrRead, 0);
    std::memset(buffer, 0, count);
    return;
  }
  XmsReadBlock(count, Handle, static_cast<std::uint32_t>(Offset), buffer);
  if (XmsError != 0) {
    SetError(ErrRead, XmsError);
    return;
  }
  Offset += count;
}

void ExtendedMemoryStream::Seek(std::int32_t position) {
  if (Status != 0) return;
  if (position > Length || position < 0) {
    SetError(ErrRead, static_cast<std::int16_t>(position & 0xFFFF));
    return;
  }
  Offset = position;
}

void ExtendedMemoryStream::Truncate() {
  if (Status != 0) return;
  Length = Offset;
  // Length 2048 keeps 2048 / 1024 + 1 = 3 KB. Length 0 keeps 1 KB, so BlockKB never reaches 0
  // here.
  while (BlockKB > Length / 1024 + 1) {
    --BlockKB;
    XmsResize(Handle, BlockKB);
  }
}

void ExtendedMemoryStream::Write(const void* buffer, std::uint16_t count) {
  while (Status == 0 && static_cast<std::int64_t>(Offset) + count >
                            static_cast<std::int64_t>(BlockKB) * 1024) {
    // One more would wrap the 16-bit size to 0.
    if (BlockKB == 0xFFFF) {
      SetError(ErrWrite, platform::XmsNoMemory);
      break;
    }
    XmsResize(Handle, static_cast<std::uint16_t>(BlockKB + 1));
    if (XmsError != 0)
      SetError(ErrWrite, XmsError);
    else
      ++BlockKB;
  }
  if (Status == 0) {
    XmsWriteBlock(count, Handle, buffer, static_cast<std::uint32_t>(Offset));
    if (XmsError != 0)
      SetError(ErrWrite, XmsError);
    else
      Offset += count;
  }
  // After a failure Offset has not moved, so Length stays as well.
  if (Offset > Length) Length = Offset;
}

}  // namespace quombix
