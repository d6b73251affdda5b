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
