#pragma once
// Plain reference pieces shared by the fuzz targets: a stream over a
// std::vector (outside the platform heap, so heap checks do not see it) and
// the nibble code of topic texts written out from its rules, to compare the
// product's coder with.

#include <cstdint>
#include <cstring>
#include <vector>

#include "streams/Stream.h"
#include "writer/CompressStream.h"

namespace quombix::fuzz {

class ByteStream final : public Stream {
 public:
  std::int32_t Position() override { return Offset; }
  std::int32_t Size() override { return static_cast<std::int32_t>(Bytes.size()); }
  void Read(void* buffer, std::uint16_t count) override {
    if (static_cast<std::size_t>(Offset) + count > Bytes.size()) {
      std::memset(buffer, 0, count);
      SetError(ErrRead, 0);
      return;
    }
    std::memcpy(buffer, Bytes.data() + Offset, count);
    Offset += count;
  }
  void Seek(std::int32_t position) override {
    if (position < 0 || static_cast<std::size_t>(position) > Bytes.size()) {
      SetError(ErrRead, 0);
      return;
    }
    Offset = position;
  }
  void Write(const void* buffer, std::uint16_t count) override {
    if (Status != 0) return;
    std::size_t end = static_cast<std::size_t>(Offset) + count;
    if (end > Bytes.size()) Bytes.resize(end);
    if (count > 0) std::memcpy(Bytes.data() + Offset, buffer, count);
    Offset += count;
  }
  std::vector<std::uint8_t> Bytes;
  std::int32_t Offset = 0;
};

// Codes written with Write and Flush, as nibbles; Packed gives the bytes
// (low half first, a spare high half 0).
class NibbleModel {
 public:
  explicit NibbleModel(const CompressionTable& table) {
    std::memset(map_, 0xFF, sizeof map_);
    for (std::uint8_t code = 0; code < 14; ++code) map_[table.Chars[code]] = code;
  }
  void Write(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] == last_ && repeat_ < 17) {
        ++repeat_;
        continue;
      }
      Emit();
      last_ = bytes[i];
      repeat_ = 1;
    }
  }
  void Flush() {
    Emit();
    repeat_ = 0;
  }
  std::size_t Nibbles() const { return nibbles_.size(); }
  std::vector<std::uint8_t> Packed() const {
    std::vector<std::uint8_t> out((nibbles_.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < nibbles_.size(); ++i)
      out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | (nibbles_[i] << (i % 2 == 0 ? 0 : 4)));
    return out;
  }

 private:
  void Emit() {
    if (repeat_ > 1) {
      nibbles_.push_back(14);
      nibbles_.push_back(static_cast<std::uint8_t>(repeat_ - 2));
    }
    if (repeat_ > 0) {
      if (map_[last_] == 0xFF) {
        nibbles_.push_back(15);
        nibbles_.push_back(last_ & 0x0F);
        nibbles_.push_back(last_ >> 4);
      } else {
        nibbles_.push_back(map_[last_]);
      }
    }
  }
  std::uint8_t map_[256];
  std::uint8_t last_ = 0;
  unsigned repeat_ = 0;
  std::vector<std::uint8_t> nibbles_;
};

}  // namespace quombix::fuzz
