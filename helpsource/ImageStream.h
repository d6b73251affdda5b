#pragma once
// A stream over a growing block of memory: the whole help file as the
// builder writes it, seeks back to its header included, so that the file
// can be checked and written out once it is complete. Its memory is the
// platform heap's; a write that cannot get more fails with ErrWrite.

#include <cstdint>

#include "platform/Heap.h"
#include "streams/Stream.h"

namespace quombix::helpsource {

class ImageStream final : public quombix::Stream {
 public:
  std::int32_t Position() override { return position_; }
  std::int32_t Size() override { return size_; }
  void Read(void* buffer, std::uint16_t count) override;
  void Seek(std::int32_t position) override;
  void Write(const void* buffer, std::uint16_t count) override;

  const std::uint8_t* Data() const { return block_.data(); }

 private:
  HeapBlock block_;
  std::int32_t size_ = 0;
  std::int32_t position_ = 0;
};

}  // namespace quombix::helpsource
