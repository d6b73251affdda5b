#include "driver/TopicSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/Heap.h"

namespace quombix {
namespace {

TEST(TopicSet, KeepsAscendingSignedOrderWithoutDuplicates) {
  TopicSet set;
  for (unsigned t : {9u, 3u, 7u, 3u, 0xFFFFu, 0x8000u, 7u})
    ASSERT_TRUE(set.Insert(static_cast<std::uint16_t>(t)));
  ASSERT_EQ(set.Count(), 5);
  // 0x8000 and 0xFFFF are negative as signed 16-bit numbers.
  const std::uint16_t expected[] = {0x8000, 0xFFFF, 3, 7, 9};
  for (std::uint16_t i = 0; i < 5; ++i) EXPECT_EQ(set.At(i), expected[i]);
  std::uint16_t position;
  EXPECT_TRUE(set.Search(7, position));
  EXPECT_EQ(position, 3);
  EXPECT_FALSE(set.Search(8, position));
  EXPECT_EQ(position, 4);
}

// Every number below, between, on and above the members of sets of every
// size up to 40: found exactly for members, and the insertion position.
TEST(TopicSet, SearchGivesMembersAndInsertionPositions) {
  for (int size = 0; size <= 40; ++size) {
    TopicSet set;
    for (int k = 0; k < size; ++k) ASSERT_TRUE(set.Insert(static_cast<std::uint16_t>(2 * k - 10)));
    for (int wanted = -13; wanted <= 2 * size - 8; ++wanted) {
      std::uint16_t position = 0xBEEF;
      const bool member = wanted >= -10 && wanted % 2 == 0 && wanted < 2 * size - 10;
      const int expected = wanted < -10 ? 0 : (wanted + 11) / 2 > size ? size : (wanted + 11) / 2;
      EXPECT_EQ(set.Search(static_cast<std::uint16_t>(wanted), position), member) << size << " " << wanted;
      EXPECT_EQ(position, expected) << size << " " << wanted;
    }
  }
}

// Runs of consecutive numbers, where a number is looked for where it would
// stand without gaps: a gap before it must not mislead the search.
TEST(TopicSet, RunsWithGapsGiveMembersAndInsertionPositions) {
  for (int gap = -5; gap <= 60; gap += 13) {
    TopicSet set;
    std::vector<int> members;
    for (int t = -5; t <= 60; ++t) {
      if (t == gap || t == gap + 1) continue;
      members.push_back(t);
      ASSERT_TRUE(set.Insert(static_cast<std::uint16_t>(t)));
    }
    for (int wanted = -8; wanted <= 63; ++wanted) {
      const auto at = std::lower_bound(members.begin(), members.end(), wanted);
      std::uint16_t position = 0xBEEF;
      EXPECT_EQ(set.Search(static_cast<std::uint16_t>(wanted), position), at != members.end() && *at == wanted)
          << gap << " " << wanted;
      EXPECT_EQ(position, at - members.begin()) << gap << " " << wanted;
    }
  }
}

TEST(TopicSet, GrowsBy128AndReportsRefusedGrowth) {
  auto before = platform::HeapStatistics().LiveBlocks;
  {
    TopicSet set;
    for (std::uint16_t t = 1; t <= 128; ++t) ASSERT_TRUE(set.Insert(t));
    platform::HeapFailAfter(0);
    EXPECT_FALSE(set.Insert(500));  // the 129th number needs a bigger block
    EXPECT_TRUE(set.Insert(5));     // present numbers need nothing
    platform::HeapResetControl();
    EXPECT_EQ(set.Count(), 128);
    ASSERT_TRUE(set.Insert(500));
    EXPECT_EQ(set.At(128), 500);
  }
  EXPECT_EQ(platform::HeapStatistics().LiveBlocks, before);
}

}  // namespace
}  // namespace quombix
