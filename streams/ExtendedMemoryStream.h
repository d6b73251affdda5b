#pragma once
// A stream in one extended-memory block from the XMS driver, sized in whole
// kilobytes. It is taken at the largest size wanted and cut back to the
// smallest, then grows one kilobyte at a time as data are written, with no
// limit of its own: the driver's refusal (ErrWrite) is what makes a work
// stream chain its next storage.
//
// It works through the XMS layer (streams/XmsLayer.h). While Status is
// non-zero, Read, Seek, Truncate and Write do nothing.

#include "streams/Stream.h"

namespace quombix {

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
