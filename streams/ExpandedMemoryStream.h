#pragma once
// A stream in expanded memory: one handle of 16384-byte pages that starts
// with the pages for its minimum size (at least one) and grows a page at a
// time, while pages are free, up to its maximum size rounded up to whole
// pages. A write that does not fit is refused whole (ErrWrite), which is what
// makes a work stream chain its next storage. Destroying the stream returns
// its pages.
//
// Construction never fails by itself: a stream whose pages could not be had
// has Status ErrInit with the manager's code. While Status is non-zero, Read,
// Seek, Truncate and Write do nothing.

#include "platform/ExpandedMemory.h"
#include "streams/Stream.h"

namespace quombix {

class ExpandedMemoryStream : public Stream {
 public:
  ExpandedMemoryStream(std::int32_t minSize, std::int32_t maxSize);
  ~ExpandedMemoryStream() override;

  std::int32_t Position() override { return Offset; }
  std::int32_t Size() override { return Length; }
  // Past the end: ErrRead, the buffer zero-filled, the position kept.
  void Read(void* buffer, std::uint16_t count) override;
  // Outside 0..Length: ErrRead, the position kept.
  void Seek(std::int32_t position) override;
  // Makes the position the end; the pages are kept.
  void Truncate() override;
  void Write(const void* buffer, std::uint16_t count) override;

  platform::EmsHandle Handle = 0;  // manager handle; valid while Pages > 0
  std::uint16_t Pages = 0;         // pages owned
  std::uint16_t MaxPages = 0;      // most pages the stream may grow to
  std::int32_t Length = 0;         // current size in bytes
  std::int32_t Offset = 0;         // current position

 private:
  // Copies count bytes at Offset from the pages into `into`, or, when `from`
  // is given, from it into the pages. False with the manager's code when a
  // page cannot be mapped.
  bool Transfer(std::uint8_t* into, const std::uint8_t* from, std::uint16_t count,
                std::uint8_t& code);
};

}  // namespace quombix
