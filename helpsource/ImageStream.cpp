/*
 * Keeps a file in memory where block_ is the room available and size_ the bytes written; position_
 * never passes size_, so writes leave no gaps.
 */
#include "helpsource/ImageStream.h"

#include <cstring>

namespace quombix::helpsource {

void ImageStream::Read(void* buffer, std::uint16_t count) {
  // A read past the end delivers no partial data: the whole buffer is zeroed and position_ stays
  // put.
  if (Status != 0 || position_ + count > size_) {
    std::memset(buffer, 0, count);
    SetError(ErrRead, 0);
    return;
  }
  std::memcpy(buffer, block_.data() + position_, count);
  position_ += count;
}

void ImageStream::Seek(std::int32_t position) {
  if (position < 0 || position > size_) {
    SetError(ErrRead, 0);
    return;
  }
  position_ = position;
}

void ImageStream::Write(const void* buffer, std::uint16_t count) {
  if (Status != 0 || count == 0) return;
  const std::size_t end = static_cast<std::size_t>(position_) + count;
  // Positions are signed 32-bit, so a write may end at 0x7FFFFFFF at most.
  if (end > 0x7FFFFFFF) {
    SetError(ErrWrite, 0);
    return;
  }
  if (end > block_.size()) {
    // Doubling, so that a file written in small pieces is copied a few times only.
    std::size_t capacity = block_.size() < 65536 ? 65536 : block_.size();
    while (capacity < end) capacity *= 2;
    if (!block_.Resize(capacity)) {
      SetError(ErrWrite, 0);
      return;
    }
  }
  std::memcpy(block_.data() + position_, buffer, count);
  position_ = static_cast<std::int32_t>(end);
  if (position_ > size_) size_ = position_;
}

}  // namespace quombix::helpsource
