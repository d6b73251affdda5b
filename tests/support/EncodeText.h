#pragma once
// Writes UTF-8 text in a DOS code page, as a help file written there holds it.

#include <string>
#include <string_view>

#include "document/CodePage.h"

namespace quombix::test {

// Characters that the page lacks become '?'.
inline std::string Encode(std::string_view utf8, document::CodePage page) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    char32_t c = b;
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (n > 1) c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (c < 0x80) {
      bytes += static_cast<char>(c);
      continue;
    }
    std::uint8_t byte = '?';
    (void)document::EncodeCodePoint(c, page, byte);
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

}  // namespace quombix::test
