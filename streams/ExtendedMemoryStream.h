#pragma once
// A stream in one extended-memory block from the XMS driver, sized in whole
// kilobytes. It is taken at the largest size wanted and cut back to the
// smallest, then grows one kilobyte at a time as data are written, with no
// limit of its own: the driver's refusal (ErrWrite) is what makes a work
// stream chain its next storage.
//
// Beneath it lies the XMS layer: detection, the driver calls, and byte-exact
// transfers built on the driver's even-length moves. While Status is
// non-zero, Read, Seek, Truncate and Write do nothing.

#include "platform/XmsDriver.h"
#include "streams/Stream.h"

namespace quombix {

// The layer's state, one per program.
extern bool XmsReady;                     // a driver has been found
extern platform::XmsEntryPoint XmsEntry;  // the driver's entry point
extern std::uint8_t XmsError;             // last call: 0, the driver's code, or 80h for no driver

// Looks for a driver unless one was found; a missing one is looked for again next time.
void XmsDetect();
// The largest free block in bytes; 0 without a driver or after a failed driver call.
std::int32_t XmsFreeBytes();
// A new block of `kilobytes`; its handle, or 0 on failure.
std::uint16_t XmsAllocate(std::uint16_t kilobytes);
void XmsRelease(std::uint16_t handle);
void XmsResize(std::uint16_t handle, std::uint16_t kilobytes);
// Handle 0 is conventional memory, whose offset is a host address.
void XmsMove(std::uint32_t length, std::uint16_t sourceHandle, std::uintptr_t sourceOffset,
             std::uint16_t destHandle, std::uintptr_t destOffset);
// Single bytes through the word that holds them.
std::uint8_t XmsReadByte(std::uint16_t handle, std::uint32_t offset);
void XmsWriteByte(std::uint16_t handle, std::uint32_t offset, std::uint8_t value);
// Any count at any offset: an odd first byte alone, the even middle in one
// move, an odd last byte alone. They stop at the first failure (in XmsError).
void XmsReadBlock(std::uint16_t count, std::uint16_t handle, std::uint32_t offset,
                  void* destination);
void XmsWriteBlock(std::uint16_t count, std::uint16_t handle, const void* source,
                   std::uint32_t offset);

class ExtendedMemoryStream : public Stream {
 public:
  // Never fails by itself: without a driver, or when the block cannot be had
  // or cut back, Status is ErrInit with the driver's code (80h: no driver).
  ExtendedMemoryStream(std::int32_t minSize, std::int32_t maxSize);
  // Releases the block.
  ~ExtendedMemoryStream() override;

  std::int32_t Position() override { return Offset; }
  std::int32_t Size() override { return Length; }
  // Past the end: ErrRead with 0; a failed move: ErrRead with the driver's code.
  void Read(void* buffer, std::uint16_t count) override;
  // Outside 0..Length: ErrRead with the low 16 bits of the position.
  void Seek(std::int32_t position) override;
  // Makes the position the end and gives back whole kilobytes down to the
  // one that holds it; a failed shrink is not reported.
  void Truncate() override;
  // Grows the block a kilobyte at a time as needed; when it cannot, ErrWrite
  // with the driver's code and nothing is written.
  void Write(const void* buffer, std::uint16_t count) override;

  std::uint16_t Handle = 0;    // XMS handle of the block
  std::uint16_t BlockKB = 0;   // size of the block in kilobytes; 0 when there is none
  std::int32_t Length = 0;     // current size
  std::int32_t Offset = 0;     // current position
};

}  // namespace quombix
