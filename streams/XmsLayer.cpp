/*
 * Drives extended memory through register-style calls to an entry point that detection stores and
 * later calls reuse. Until detection has stored it, the call wrapper refuses requests with the
 * no-driver code. Byte access goes through the whole word around the byte, and block transfers
 * combine such bytes with one large move. The wrapper clears the shared error state first, so
 * multi-step transfers check it between steps.
 */
#include "streams/XmsLayer.h"

namespace quombix {

bool XmsReady = false;
platform::XmsEntryPoint XmsEntry = nullptr;
std::uint8_t XmsError = 0;

namespace {

constexpr std::uint8_t NoDriver = 0x80;

// One driver call: XmsError := 0, or the driver's code when it reports failure.
bool Call(platform::XmsRegisters& r) {
  XmsError = 0;
  if (XmsEntry == nullptr) {
    XmsError = NoDriver;
    return false;
  }
  XmsEntry(r);
  if (r.AX == 0) XmsError = static_cast<std::uint8_t>(r.BX & 0xFF);
  return r.AX != 0;
}

}  // namespace

void XmsReset() {
  XmsReady = false;
  XmsEntry = nullptr;
  XmsError = 0;
}

void XmsDetect() {
  if (XmsReady) return;
  XmsError = 0;
  XmsEntry = nullptr;
  if (platform::XmsInstallationCheck() == 0x80)
    XmsEntry = platform::XmsDriverAddress();
  else
    XmsError = NoDriver;
  XmsReady = XmsError == 0;
}

std::int32_t XmsFreeBytes() {
  XmsDetect();
  if (XmsError != 0) return 0;
  platform::XmsRegisters r;
  r.AX = 0x0800;
  r.BX = 0;  // BL is only set on failure
  // Made directly rather than through Call, because AX carries a size here and not a success flag;
  // BL tells of failure. An AX of 64 gives 65536 bytes.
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
  // Clearing the low bit picks the word: offset 7 moves bytes 6 and 7 and returns word[1].
  XmsMove(2, handle, offset & ~1u, 0, reinterpret_cast<std::uintptr_t>(word));
  return word[offset & 1u];
}

void XmsWriteByte(std::uint16_t handle, std::uint32_t offset, std::uint8_t value) {
  std::uint8_t word[2] = {0, 0};
  XmsMove(2, handle, offset & ~1u, 0, reinterpret_cast<std::uintptr_t>(word));
  // Going on after a failed read could overwrite the neighbouring byte with the zero from the
  // buffer.
  if (XmsError != 0) return;
  word[offset & 1u] = value;
  XmsMove(2, 0, reinterpret_cast<std::uintptr_t>(word), handle, offset & ~1u);
}

void XmsReadBlock(std::uint16_t count, std::uint16_t handle, std::uint32_t offset,
                  void* destination) {
  auto* to = static_cast<std::uint8_t*>(destination);
  // Without this, a count of 0 at an odd offset would wrap to 65535 at the decrement.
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
  // For 6 bytes at offset 5, byte 5 went alone, bytes 6 to 9 in the move, and byte 10 comes here
  // with count 5.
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
    // Stop here, since a successful last byte would reset XmsError to 0 and hide the failed move.
    if (XmsError != 0) return;
  }
  if (count % 2 != 0) XmsWriteByte(handle, offset + count - 1, from[count - 1]);
}

}  // namespace quombix
