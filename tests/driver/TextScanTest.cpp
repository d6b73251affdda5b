// The translation's byte scans: the fast forms against the portable ones and
// both against a byte-by-byte loop, for random texts sparse and dense in low
// bytes, every length 0..80 and some longer, every start and alignment. In a
// build without the fast forms both sides are the portable code.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "driver/TextScan.h"

namespace quombix {
namespace {

std::uint32_t PlainBelow(const std::uint8_t* text, std::uint32_t from, std::uint32_t end,
                         std::uint8_t bound) {
  std::uint32_t q = from;
  while (q < end && text[q] >= bound) ++q;
  return q;
}

std::uint32_t PlainStop(const std::uint8_t* text, std::uint32_t from, std::uint32_t end) {
  std::uint32_t q = from;
  while (q < end && text[q] != 13 && text[q] != 4 && text[q] != 6) ++q;
  return q;
}

TEST(TextScan, FastAndPortableFormsAgreeWithAPlainLoop) {
  std::mt19937 rng(5);
  // Room before the text for every alignment of its first byte, and after it
  // so that a scan reading past `end` would find (wrongly) stops there.
  std::vector<std::uint8_t> buffer(16 + 300 + 32);
  for (std::uint32_t length : [] {
         std::vector<std::uint32_t> lengths;
         for (std::uint32_t n = 0; n <= 80; ++n) lengths.push_back(n);
         for (std::uint32_t n : {127u, 128u, 129u, 255u, 256u, 300u}) lengths.push_back(n);
         return lengths;
       }()) {
    for (std::uint32_t align = 0; align < 16; ++align) {
      for (int density : {0, 1, 8, 64}) {  // low bytes per 256
        for (auto& b : buffer) b = static_cast<std::uint8_t>(rng() % 14);
        std::uint8_t* text = buffer.data() + align;
        for (std::uint32_t i = 0; i < length; ++i)
          text[i] = static_cast<std::uint8_t>(
              static_cast<int>(rng() % 256) < density ? rng() % 33 : 32 + rng() % 224);
        for (std::uint32_t from = 0; from <= length + 2; from += 1 + from / 16) {
          for (std::uint8_t bound : {std::uint8_t{14}, std::uint8_t{32}, std::uint8_t{128}}) {
            const std::uint32_t want = from > length ? from : PlainBelow(text, from, length, bound);
            ASSERT_EQ(FindBelowPortable(text, from, length, bound), want)
                << "length " << length << " align " << align << " from " << from;
            ASSERT_EQ(FindBelow(text, from, length, bound), want)
                << "length " << length << " align " << align << " from " << from;
          }
          const std::uint32_t want = from > length ? from : PlainStop(text, from, length);
          ASSERT_EQ(FindStopPortable(text, from, length), want)
              << "length " << length << " align " << align << " from " << from;
          ASSERT_EQ(FindStop(text, from, length), want)
              << "length " << length << " align " << align << " from " << from;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quombix
