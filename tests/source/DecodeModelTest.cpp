// Source topic decoding against a plain code-by-code model, over random
// compressed texts: dense in escapes (also escapes of escape codes and
// escapes cut off by the end), of every length around the reader's bulk and
// tail boundaries, with a random code table.

#include <random>

#include "tests/source/ReaderFixture.h"

namespace quombix::test {
namespace {

// The codes low half first; 15 takes the next two codes as a byte; an escape
// without both of them yields nothing.
std::string ModelDecode(const std::vector<std::uint8_t>& bytes, const OphCodeTable& table) {
  std::vector<std::uint8_t> codes;
  for (std::uint8_t b : bytes) {
    codes.push_back(b & 0x0F);
    codes.push_back(b >> 4);
  }
  std::string text;
  for (std::size_t q = 0; q < codes.size();) {
    if (codes[q] != 15) {
      text += static_cast<char>(table[codes[q++]]);
    } else if (q + 2 < codes.size()) {
      text += static_cast<char>(codes[q + 1] | codes[q + 2] << 4);
      q += 3;
    } else {
      break;
    }
  }
  return text;
}

TEST_F(ReaderTest, DecodingMatchesAPlainModel) {
  std::mt19937 rng(31);
  for (int file = 0; file < 6; ++file) {
    OphCodeTable table;
    for (auto& c : table) c = static_cast<std::uint8_t>(rng());
    OphBuilder b;
    b.CodeTable(table);
    std::vector<std::vector<std::uint8_t>> texts;
    for (std::uint16_t t = 1; t <= 120; ++t) {
      // Short ones at every length first, then longer ones.
      std::size_t length = t <= 40 ? t - 1 : rng() % 5000;
      auto escapeRate = 1 + rng() % 8;  // of 16 codes
      std::vector<std::uint8_t> bytes(length);
      for (auto& byte : bytes) {
        auto low = rng() % 16 < escapeRate ? 15 : rng() % 15;
        auto high = rng() % 16 < escapeRate ? 15 : rng() % 15;
        byte = static_cast<std::uint8_t>(low | high << 4);
      }
      b.CompressedText(t, bytes);
      texts.push_back(bytes);
    }
    Reader reader = OpenBuilt(b);
    ASSERT_NE(reader, nullptr) << status_;
    for (std::uint16_t t = 1; t <= texts.size(); ++t) {
      ASSERT_EQ(reader->LoadTopic(t), 0) << "file " << file << " topic " << t;
      ASSERT_EQ(Text(*reader), ModelDecode(texts[t - 1], table)) << "file " << file << " topic " << t;
    }
  }
}

}  // namespace
}  // namespace quombix::test
