#include "writer/StoreReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/support/VectorStream.h"

namespace quombix {
namespace {

std::vector<std::uint8_t> Bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Reads mostly forwards, as the final write does, of every size from none
// to more than a window, with jumps both ways: the same bytes as the stream
// holds, with a window of any size or none.
TEST(StoreReader, GivesTheStreamsBytesThroughAnyWindow) {
  const std::vector<std::uint8_t> content = Bytes(300000);
  for (std::uint32_t size : {0u, 1u, 1000u, 65536u}) {
    SCOPED_TRACE(size);
    test::VectorStream stream;
    stream.Bytes = content;
    std::vector<std::uint8_t> window(size + 1);
    StoreReader reader(stream, size == 0 ? nullptr : window.data(), size);
    std::mt19937 random(5);
    std::int32_t position = 0;
    for (int step = 0; step < 2000; ++step) {
      if (random() % 10 == 0) position = static_cast<std::int32_t>(random() % content.size());
      auto count = static_cast<std::uint32_t>(random() % 8 == 0 ? random() % 80000 : random() % 700);
      count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(content.size()) - static_cast<std::uint32_t>(position));
      std::vector<std::uint8_t> got(count);
      reader.Read(position, got.data(), count);
      ASSERT_EQ(stream.Status, 0) << step;
      ASSERT_TRUE(std::equal(got.begin(), got.end(), content.begin() + position)) << step;
      position += static_cast<std::int32_t>(count);
    }
  }
}

// A read that runs past the stream's end fails as the stream's own read
// does: the error is the stream's.
TEST(StoreReader, AReadPastTheEndIsTheStreamsFailure) {
  for (std::uint32_t size : {0u, 64u}) {
    SCOPED_TRACE(size);
    test::VectorStream stream;
    stream.Bytes = Bytes(100);
    std::vector<std::uint8_t> window(64);
    StoreReader reader(stream, size == 0 ? nullptr : window.data(), size);
    std::vector<std::uint8_t> got(30, 0xEE);
    reader.Read(90, got.data(), 30);
    EXPECT_EQ(stream.Status, ErrRead);
    EXPECT_EQ(got[29], 0);
  }
}

}  // namespace
}  // namespace quombix
