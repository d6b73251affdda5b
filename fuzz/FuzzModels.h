#pragma once
// Plain reference pieces shared by the fuzz targets: the nibble code of
// topic texts written out from its rules, to compare the product's coder
// with. (Their in-memory stream is the tests' VectorStream.)

#include <cstdint>
#include <cstring>
#include <vector>

#include "writer/CompressStream.h"

namespace quombix::fuzz {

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
