/*
 * Tests two sorts and the collection they work on. SortArray orders plain numbers with a callback
 * that says whether an item belongs after the pivot; SortCollection orders a collection by its own
 * Compare and draws on a shared random generator, so the order of equal items depends on that
 * generator's state. Test values therefore carry a key in the high bits and a tag in the low 8,
 * which makes the placing of equal items visible. The remaining tests cover searching, inserting,
 * growth and the release of owned items.
 */
#include "writer/Sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "writer/SortedCollection.h"

namespace quombix {
namespace {

// Values ordered by their high bits; the low 8 bits tell equal items apart.
struct ValueCollection : SortedCollection {
  explicit ValueCollection(bool duplicates, std::uint16_t limit = 4, std::uint16_t delta = 4)
      : SortedCollection(limit, delta, duplicates) {}
  // Drops the tag before comparing: 0x200 and 0x201 both have key 2 and compare equal, while 0x500
  // has key 5 and is greater.
  int Compare(const void* a, const void* b) override {
    std::uint32_t x = ItemValue(a) >> 8, y = ItemValue(b) >> 8;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Returns whole values, tags included, so a test can see which of several equal items came
  // first.
  std::vector<std::uint32_t> Values() const {
    std::vector<std::uint32_t> v;
    ForEach([&](void* item) { v.push_back(ItemValue(item)); });
    return v;
  }
};

// Strictly after, by tens: 20 against 21 is false both ways, so the two count as equal.
bool AfterByTens(std::uint32_t x, std::uint32_t p, const void*) { return x / 10 > p / 10; }

TEST(SortArray, FirstItemPivotGivesItsOwnOrderToEqualItems) {
  struct Case {
    std::vector<std::uint32_t> In, Out;
  };
  // The exact order is pinned, and it is not a stable one: 10, 11 and 12 are equal by tens, yet
  // come back as 11, 12, 10.
  const Case cases[] = {
      {{}, {}},
      {{7}, {7}},
      {{10, 11, 12}, {11, 12, 10}},
      {{35, 12, 20, 11}, {12, 11, 20, 35}},
      {{20, 21, 10, 22, 11}, {10, 11, 22, 21, 20}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> items = c.In;
    SortArray(items.data(), static_cast<std::uint16_t>(items.size()), AfterByTens, nullptr);
    EXPECT_EQ(items, c.Out);
  }
}

TEST(SortArray, RandomArraysEndUpOrdered) {
  std::mt19937 rng(7);
  for (int round = 0; round < 100; ++round) {
    std::vector<std::uint32_t> items(rng() % 600);
    for (auto& v : items) v = static_cast<std::uint32_t>(rng() % 500);
    if (round % 10 == 0) std::sort(items.begin(), items.end());  // the worst case for this pivot
    std::vector<std::uint32_t> expected = items;
    std::sort(expected.begin(), expected.end());
    // Compares whole numbers, so equal items are identical and the result can be checked against
    // std::sort whatever order they end up in.
    SortArray(items.data(), static_cast<std::uint16_t>(items.size()),
              [](std::uint32_t x, std::uint32_t p, const void*) { return x > p; }, nullptr);
    ASSERT_EQ(items, expected);
  }
}

TEST(SortCollection, EmptyAndSingleCollectionsAreUnchanged) {
  ValueCollection empty(true);
  SortCollection(empty);
  EXPECT_EQ(empty.Count, 0);
  ValueCollection one(true);
  ASSERT_TRUE(one.Append(ValueItem(0x1234)));
  SortCollection(one);
  EXPECT_EQ(one.Values(), std::vector<std::uint32_t>{0x1234});
}

TEST(SortCollection, OrdersByCompareAndRepeatsAfterAReset) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    int n = static_cast<int>(rng() % 800) + 2;
    // Every third round has a single key, so all items are equal; the others have 1 to 50 keys for
    // up to 801 items.
    int keys = round % 3 == 0 ? 1 : static_cast<int>(rng() % 50) + 1;  // many equal items
    ValueCollection c(true, static_cast<std::uint16_t>(n), 10);
    // Key in the high bits, position in the low 8. Tags repeat after 256 items: position 300 gets
    // tag 44.
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(c.Append(ValueItem(static_cast<std::uint32_t>(rng() % keys) << 8 | (i & 0xFF))));
    std::vector<std::uint32_t> before = c.Values();

    // Earlier sorts may have advanced the generator, so it is put back to its start before the
    // first sort as well as the second.
    ResetSortRandom();
    SortCollection(c);
    std::vector<std::uint32_t> first = c.Values();
    ASSERT_TRUE(std::is_sorted(first.begin(), first.end(),
                               [](std::uint32_t a, std::uint32_t b) { return (a >> 8) < (b >> 8); }));
    // Compares tags too, so an item lost or stored twice is caught even when its key occurs
    // elsewhere.
    ASSERT_TRUE(std::is_permutation(first.begin(), first.end(), before.begin()));

    // The same input and the same generator state give the same order.
    for (std::uint16_t i = 0; i < c.Count; ++i) c.Items[i] = ValueItem(before[i]);
    ResetSortRandom();
    SortCollection(c);
    ASSERT_EQ(c.Values(), first);
  }
}

TEST(SortRandom, StaysInRange) {
  for (std::uint16_t n : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{3}, std::uint16_t{10},
                          std::uint16_t{1000}, std::uint16_t{65535}}) {
    std::uint16_t highest = 0;
    for (int i = 0; i < 2000; ++i) {
      std::uint16_t r = SortRandom(n);
      ASSERT_LT(r, n);
      highest = std::max(highest, r);
    }
    // For up to 10 values, 2000 draws are expected to reach the highest. For larger ranges that
    // can't be relied on, so there the bound alone is checked.
    if (n <= 10) {
      EXPECT_EQ(highest, n - 1);
    }
  }
}

TEST(SortedCollection, SearchFindsTheFirstOfEqualsOnlyWithDuplicates) {
  // keys: 1 2 2 2 5
  const std::uint32_t values[] = {0x100, 0x200, 0x201, 0x202, 0x500};
  struct Case {
    std::uint32_t Key;
    bool Found;
    std::uint16_t WithDuplicates;
  };
  // On a miss the index is where the key would go: key 3 belongs between the last 2 at index 3 and
  // the 5 at index 4, so 4. Key 6 is past the end and gives 5, the count.
  const Case cases[] = {{0x000, false, 0}, {0x100, true, 0}, {0x200, true, 1},
                        {0x300, false, 4}, {0x500, true, 4}, {0x600, false, 5}};
  ValueCollection dup(true);
  ValueCollection unique(false);
  for (std::uint32_t v : values) {
    ASSERT_TRUE(dup.Append(ValueItem(v)));
    // Append takes equal items in this mode too; the flag changes what Search reports.
    ASSERT_TRUE(unique.Append(ValueItem(v)));
  }
  for (const Case& c : cases) {
    // 99 is no valid position here, so a Search that left the index unset would be noticed.
    std::uint16_t index = 99;
    EXPECT_EQ(dup.Search(ValueItem(c.Key), index), c.Found) << c.Key;
    EXPECT_EQ(index, c.WithDuplicates) << c.Key;
    // Without duplicates the position is that of an equal item.
    EXPECT_EQ(unique.Search(ValueItem(c.Key), index), c.Found) << c.Key;
    if (c.Found) {
      EXPECT_EQ(ItemValue(unique.At(index)) >> 8, c.Key >> 8);
    } else {
      EXPECT_EQ(index, c.WithDuplicates);
    }
  }
  ValueCollection empty(true);
  std::uint16_t index = 99;
  EXPECT_FALSE(empty.Search(ValueItem(0), index));
  EXPECT_EQ(index, 0);
}

TEST(SortedCollection, InsertsAtPositionsAndGrowsByDelta) {
  ValueCollection c(true, 2, 3);
  EXPECT_EQ(c.Limit, 2);
  ASSERT_TRUE(c.AtInsert(0, ValueItem(2)));
  ASSERT_TRUE(c.AtInsert(0, ValueItem(1)));
  // Position 2 equals the count and so appends. It is also the third item in room for two, which
  // grows by the delta of 3 to 5.
  ASSERT_TRUE(c.AtInsert(2, ValueItem(4)));
  EXPECT_EQ(c.Limit, 5);
  ASSERT_TRUE(c.AtInsert(2, ValueItem(3)));
  // With four items, position 9 is past the end and is refused, leaving the items as they were.
  EXPECT_FALSE(c.AtInsert(9, ValueItem(9)));
  EXPECT_EQ(c.Values(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(c.At(4), nullptr);
}

struct OwningCollection : Collection {
  OwningCollection() : Collection(1, 1) {}
  // Must be called in this destructor: once the base destructor runs, virtual calls no longer
  // reach the FreeItem below.
  ~OwningCollection() override { FreeAll(); }
  void FreeItem(void* item) override { platform::HeapRelease(item, 8); }
};

TEST(SortedCollection, RefusedGrowthKeepsItemsAndOwnedItemsAreReleased) {
  auto before = platform::HeapStatistics();
  {
    OwningCollection c;
    ASSERT_TRUE(c.Append(platform::HeapAllocate(8)));
    void* extra = platform::HeapAllocate(8);
    platform::HeapFailAfter(0, 1);
    EXPECT_FALSE(c.Append(extra));  // the array cannot grow
    platform::HeapResetControl();
    EXPECT_EQ(c.Count, 1);
    EXPECT_EQ(c.Limit, 1);
    // The refused Append left the block with the caller, so it can be offered again; from here the
    // collection releases it.
    ASSERT_TRUE(c.Append(extra));
    EXPECT_EQ(c.Count, 2);
  }
  EXPECT_EQ(platform::HeapStatistics().LiveBlocks, before.LiveBlocks);

  // A collection whose first room was refused asks for it again later.
  platform::HeapFailAfter(0, 1);
  ValueCollection late(true, 16, 0);
  platform::HeapResetControl();
  EXPECT_EQ(late.Limit, 0);
  ASSERT_TRUE(late.Append(ValueItem(1)));
  // The delta is 0, so this room comes from the limit first asked for.
  EXPECT_EQ(late.Limit, 16);
}

}  // namespace
}  // namespace quombix
