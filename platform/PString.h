#pragma once
// A length-prefixed byte string of at most 255 characters, the program's only
// string type. It never allocates: operations that would make it longer than
// 255 characters keep the first 255.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quombix {

class PString {
 public:
  static constexpr std::size_t MaxLength = 255;

  PString() = default;
  PString(std::string_view text) { Assign(text); }  // NOLINT: implicit by design
  PString(const char* text) : PString(std::string_view(text)) {}  // NOLINT
  PString(const std::uint8_t* bytes, std::size_t count) { Assign(bytes, count); }

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const std::uint8_t* data() const { return chars_; }
  std::uint8_t* data() { return chars_; }
  std::uint8_t operator[](std::size_t i) const { return chars_[i]; }
  std::uint8_t& operator[](std::size_t i) { return chars_[i]; }
  std::string_view view() const { return {reinterpret_cast<const char*>(chars_), length_}; }

  void Clear() { length_ = 0; }
  void Assign(std::string_view text) {
    Assign(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  void Assign(const std::uint8_t* bytes, std::size_t count) {
    length_ = 0;
    Append(bytes, count);
  }
  void Append(const std::uint8_t* bytes, std::size_t count) {
    std::size_t room = MaxLength - length_;
    if (count > room) count = room;
    if (count > 0) std::memmove(chars_ + length_, bytes, count);
    length_ = static_cast<std::uint8_t>(length_ + count);
  }
  void Append(std::string_view text) {
    Append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  void Append(const PString& other) { Append(other.chars_, other.length_); }
  void Append(std::uint8_t c) { Append(&c, 1); }
  // Keeps the first `count` characters (no change when already shorter).
  void Resize(std::size_t count) {
    if (count < length_) length_ = static_cast<std::uint8_t>(count);
  }

  friend bool operator==(const PString& a, const PString& b) { return a.view() == b.view(); }
  friend bool operator==(const PString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const PString& a, const char* b) { return a.view() == std::string_view(b); }

 private:
  std::uint8_t length_ = 0;
  std::uint8_t chars_[MaxLength] = {};
};

// a + b, cut to 255 characters.
inline PString Concat(std::initializer_list<std::string_view> parts) {
  PString result;
  for (std::string_view part : parts) result.Append(part);
  return result;
}

// Decimal digits of an unsigned number, as the console messages print it.
inline PString Decimal(std::uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  PString result;
  while (n > 0) result.Append(static_cast<std::uint8_t>(digits[--n]));
  return result;
}

}  // namespace quombix
