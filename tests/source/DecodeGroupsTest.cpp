// The shuffle decoder of whole 16-byte groups against a plain code-by-code
// model: random code tables and texts with every escape density, every size
// 0..80 and some longer, every alignment of input and output, output room
// that runs out. Where the build or processor has no shuffles the decoder
// takes nothing and the reader's plain decoder does it all.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "source/DecodeGroups.h"

namespace quombix {
namespace {

// The characters that start before code `stop`, and where the last of them
// ends (at or past `stop` when an escape straddles it).
struct Model {
  std::vector<std::uint8_t> Text;
  std::uint32_t End = 0;
};

Model Decode(const std::uint8_t* in, std::uint32_t size, const std::uint8_t* table, std::uint32_t stop) {
  Model m;
  auto code = [&](std::uint32_t q) { return q % 2 == 0 ? in[q / 2] & 0x0F : in[q / 2] >> 4; };
  std::uint32_t q = 0;
  while (q < stop && q < 2 * size) {
    if (code(q) != 15) {
      m.Text.push_back(table[code(q)]);
      q += 1;
    } else {
      m.Text.push_back(static_cast<std::uint8_t>(code(q + 1) | code(q + 2) << 4));
      q += 3;
    }
  }
  m.End = q;
  return m;
}

TEST(DecodeGroups, MatchesAPlainModel) {
  std::mt19937 rng(19);
  auto next = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  std::vector<std::uint32_t> sizes;
  for (std::uint32_t n = 0; n <= 80; ++n) sizes.push_back(n);
  for (std::uint32_t n : {255u, 256u, 257u, 1000u}) sizes.push_back(n);
  constexpr std::uint8_t kGuard = 0xA5;
  for (std::uint32_t size : sizes) {
    for (std::uint32_t align = 0; align < 16; ++align) {
      std::uint8_t table[16];
      for (auto& c : table) c = static_cast<std::uint8_t>(rng());
      const std::uint32_t escapeRate = next(17);  // of 16 codes
      std::vector<std::uint8_t> input(size + 16);
      std::uint8_t* in = input.data() + align;
      for (std::uint32_t i = 0; i < size; ++i) {
        std::uint32_t low = next(16) < escapeRate ? 15 : next(15);
        std::uint32_t high = next(16) < escapeRate ? 15 : next(15);
        in[i] = static_cast<std::uint8_t>(low | high << 4);
      }
      // Room for every character, or less so that the room check stops it.
      const std::uint32_t outSize = next(4) == 0 ? 32 + next(2 * size + 1) : 2 * size + 32;
      std::vector<std::uint8_t> output(16 + outSize + 32, kGuard);
      std::uint8_t* out = output.data() + (align * 7) % 16;
      GroupsDecoded got = DecodeGroups(in, size, table, out, outSize);
      ASSERT_EQ(got.Bytes % 16, 0u);
      ASSERT_LE(got.Skip, 2);
      ASSERT_TRUE(got.Bytes == 0 || got.Bytes + 1 <= size) << "size " << size;
      ASSERT_LE(got.Length, outSize);
      const std::uint32_t resume = 2 * got.Bytes + got.Skip;
      Model want = Decode(in, size, table, resume);
      ASSERT_EQ(want.End, resume) << "size " << size << " align " << align;  // between two characters
      ASSERT_EQ(got.Length, want.Text.size()) << "size " << size << " align " << align;
      ASSERT_TRUE(std::equal(want.Text.begin(), want.Text.end(), out))
          << "size " << size << " align " << align;
      for (std::uint8_t* p = out + outSize; p < output.data() + output.size(); ++p)
        ASSERT_EQ(*p, kGuard) << "written past the room, size " << size;
    }
  }
}

}  // namespace
}  // namespace quombix
