#include "platform/Heap.h"

#include <gtest/gtest.h>

namespace quombix::platform {
namespace {

struct Probe : HeapObject {
  virtual ~Probe() = default;
  int Value = 7;
};
struct BigProbe : Probe {
  char Payload[100] = {};
};

TEST(Heap, CountdownFailsTheChosenRequestsThenRecovers) {
  HeapResetControl();
  HeapFailAfter(2, 1);
  void* a = HeapAllocate(10);
  void* b = HeapAllocate(10);
  void* c = HeapAllocate(10);
  void* d = HeapAllocate(10);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(HeapStatistics().Faults, 1u);
  for (void* p : {a, b, d}) HeapRelease(p, 10);
  HeapResetControl();
}

TEST(Heap, ZeroFailureCountRefusesEverythingAfter) {
  HeapFailAfter(0, 0);
  EXPECT_EQ(HeapMaxAvail(), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(HeapAllocate(1), nullptr);
  HeapResetControl();
  void* p = HeapAllocate(1);
  EXPECT_NE(p, nullptr);
  HeapRelease(p, 1);
}

TEST(Heap, ByteLimitBoundsLiveBytesAndMaxAvail) {
  std::size_t base = HeapStatistics().LiveBytes;
  HeapSetByteLimit(base + 100);
  EXPECT_EQ(HeapMaxAvail(), 100);
  void* a = HeapAllocate(60);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(HeapAllocate(41), nullptr);
  void* b = HeapAllocate(40);
  EXPECT_NE(b, nullptr);
  HeapRelease(a, 60);
  HeapRelease(b, 40);
  HeapResetControl();
}

TEST(Heap, ObjectsReturnTheirFullSizeThroughABasePointer) {
  auto before = HeapStatistics();
  Probe* p = new (std::nothrow) BigProbe;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(HeapStatistics().LiveBytes - before.LiveBytes, sizeof(BigProbe));
  delete p;  // a wrong size would abort in HeapRelease
  EXPECT_EQ(HeapStatistics().LiveBytes, before.LiveBytes);
  HeapFailAfter(0);
  EXPECT_EQ(new (std::nothrow) Probe, nullptr);
  HeapResetControl();
}

// A resize keeps the contents across every kind of step (within one kept
// size, between kept sizes, to and from sizes the heap does not keep), counts
// as one request that the countdown and the byte limit can refuse as if both
// blocks were held, and leaves the block untouched when refused.
TEST(Heap, ResizeKeepsContentsAndFailsLikeAnAllocation) {
  const std::size_t steps[] = {40, 90, 100, 5000, 200000, 300000, 1000, 8};
  HeapBlock block;
  ASSERT_TRUE(block.Allocate(10));
  for (std::size_t i = 0; i < block.size(); ++i) block.data()[i] = static_cast<std::uint8_t>(i * 7);
  std::size_t filled = block.size();
  for (std::size_t size : steps) {
    auto before = HeapStatistics();
    ASSERT_TRUE(block.Resize(size)) << size;
    EXPECT_EQ(HeapStatistics().Requests, before.Requests + 1);
    EXPECT_EQ(HeapStatistics().LiveBytes, before.LiveBytes - filled + size);
    EXPECT_EQ(HeapStatistics().LiveBlocks, before.LiveBlocks);
    const std::size_t kept = filled < size ? filled : size;
    for (std::size_t i = 0; i < kept; ++i)
      ASSERT_EQ(block.data()[i], static_cast<std::uint8_t>(i * 7)) << "to " << size << " at " << i;
    for (std::size_t i = kept; i < size; ++i) block.data()[i] = static_cast<std::uint8_t>(i * 7);
    filled = size;
  }
  std::uint8_t* data = block.data();
  HeapFailAfter(0);
  EXPECT_FALSE(block.Resize(64));
  HeapResetControl();
  HeapSetByteLimit(HeapStatistics().LiveBytes + 63);
  EXPECT_FALSE(block.Resize(64));  // the old block still counts while the new one is taken
  HeapResetControl();
  EXPECT_EQ(block.data(), data);
  EXPECT_EQ(block.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(block.data()[i], static_cast<std::uint8_t>(i * 7));
}

TEST(Heap, BlockOwnsAndReleases) {
  auto before = HeapStatistics().LiveBlocks;
  {
    HeapBlock block;
    ASSERT_TRUE(block.Allocate(32));
    EXPECT_EQ(block.size(), 32u);
    HeapBlock moved = std::move(block);
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(HeapStatistics().LiveBlocks, before + 1);
  }
  EXPECT_EQ(HeapStatistics().LiveBlocks, before);
}

}  // namespace
}  // namespace quombix::platform
