#include "streams/ExtendedMemoryStream.h"

#include <cstring>

#include "streams/WorkStream.h"

namespace quombix {

bool XmsReady = false;
platform::XmsEntryPoint XmsEntry = nullptr;
std::uint8_t XmsError = 0;

namespace {

constexpr std::uint8_t kNoDriver = 0x80;

// One driver call: XmsError := 0, or the driver's code when it reports failure.
bool Call(platform::XmsRegisters& r) {
  XmsError = 0;
  if (XmsEntry == nullptr) {
    XmsError = kNoDriver;
    return false;
  }
  XmsEntry(r);
  if (r.AX == 0) XmsError = static_cast<std::uint8_t>(r.BX & 0xFF);
  return r.AX != 0;
}

std::uint16_t Kilobytes(std::int32_t bytes) {
  std::int64_t kb = (static_cast<std::int64_t>(bytes) + 1023) / 1024;
  if (kb < 0) kb = 0;
  return static_cast<std::uint16_t>(kb > 0xFFFF ? 0xFFFF : kb);
}

}  // namespace

void XmsDetect() {
  if (XmsReady) return;
  XmsError = 0;
  XmsEntry = nullptr;
  if (platform::XmsInstallationCheck() == 0x80)
    XmsEntry = platform::XmsDriverAddress();
  else
    XmsError = kNoDriver;
  XmsReady = XmsError == 0;
}

std::int32_t XmsFreeBytes() {
  XmsDetect();
  if (XmsError != 0) return 0;
  platform::XmsRegisters r;
  r.AX = 0x0800;
  r.BX = 0;  // BL is only set on failure
  XmsEntry(r);
  if ((r.BX & 0xFF) != 0) {
    XmsError = static_cast<std::uint8_t>(r.BX & 0xFF);
    return 0;
  }
  return static_cast<std::int32_t>(r.AX) * 1024;
}

std::uint16_t XmsAllocate(std::uint16_t kilobytes) {
  platform::XmsRegisters r;
  r.AX = 0x0900;
  r.DX = kilobytes;
  return Call(r) ? r.DX : 0;
}

void XmsRelease(std::uint16_t handle) {
  platform::XmsRegisters r;
  r.AX = 0x0A00;
  r.DX = handle;
  (void)Call(r);
}

void XmsResize(std::uint16_t handle, std::uint16_t kilobytes) {
  platform::XmsRegisters r;
  r.AX = 0x0F00;
  r.BX = kilobytes;
  r.DX = handle;
  (void)Call(r);
}

void XmsMove(std::uint32_t length, std::uint16_t sourceHandle, std::uintptr_t sourceOffset,
             std::uint16_t destHandle, std::uintptr_t destOffset) {
  platform::XmsMoveBlock move{length, sourceHandle, sourceOffset, destHandle, destOffset};
  platform::XmsRegisters r;
  r.AX = 0x0B00;
  r.Move = &move;
  (void)Call(r);
}

std::uint8_t XmsReadByte(std::uint16_t handle, std::uint32_t offset) {
  std::uint8_t word[2] = {0, 0};
  XmsMove(2, handle, offset & ~1u, 0, reinterpret_cast<std::uintptr_t>(word));
  return word[offset & 1u];
}

void XmsWriteByte(std::uint16_t handle, std::uint32_t offset, std::uint8_t value) {
  std::uint8_t word[2] = {0, 0};
  XmsMove(2, handle, offset & ~1u, 0, reinterpret_cast<std::uintptr_t>(word));
  if (XmsError != 0) return;
  word[offset & 1u] = value;
  XmsMove(2, 0, reinterpret_cast<std::uintptr_t>(word), handle, offset & ~1u);
}

void XmsReadBlock(std::uint16_t count, std::uint16_t handle, std::uint32_t offset,
                  void* destination) {
  auto* to = static_cast<std::uint8_t*>(destination);
  if (count == 0) return;
  if (offset % 2 != 0) {
    *to = XmsReadByte(handle, offset);
    if (XmsError != 0) return;
    ++offset;
    ++to;
    --count;
  }
  std::uint32_t even = count & ~1u;
  if (even > 0) {
    XmsMove(even, handle, offset, 0, reinterpret_cast<std::uintptr_t>(to));
    if (XmsError != 0) return;
  }
  if (count % 2 != 0) to[count - 1] = XmsReadByte(handle, offset + count - 1);
}

void XmsWriteBlock(std::uint16_t count, std::uint16_t handle, const void* source,
                   std::uint32_t offset) {
  const auto* from = static_cast<const std::uint8_t*>(source);
  if (count == 0) return;
  if (offset % 2 != 0) {
    XmsWriteByte(handle, offset, *from);
    if (XmsError != 0) return;
    ++offset;
    ++from;
    --count;
  }
  std::uint32_t even = count & ~1u;
  if (even > 0) {
    XmsMove(even, 0, reinterpret_cast<std::uintptr_t>(from), handle, offset);
    if (XmsError != 0) return;
  }
  if (count % 2 != 0) XmsWriteByte(handle, offset + count - 1, from[count - 1]);
}

ExtendedMemoryStream::ExtendedMemoryStream(std::int32_t minSize, std::int32_t maxSize) {
  XmsDetect();
  maxSize = MinLong(maxSize, XmsFreeBytes());
  std::uint16_t maxKB = Kilobytes(maxSize);
  std::uint16_t minKB = Kilobytes(minSize);
  if (minKB < 1) minKB = 1;
  if (maxKB < minKB) maxKB = minKB;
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
  while (BlockKB > Length / 1024 + 1) {
    --BlockKB;
    XmsResize(Handle, BlockKB);
  }
}

void ExtendedMemoryStream::Write(const void* buffer, std::uint16_t count) {
  while (Status == 0 && static_cast<std::int64_t>(Offset) + count >
                            static_cast<std::int64_t>(BlockKB) * 1024) {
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
  if (Offset > Length) Length = Offset;
}

}  // namespace quombix
