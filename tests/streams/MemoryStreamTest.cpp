// A heap block of fixed capacity: refusals change nothing, and the block is
// released exactly when it is owned.

#include <gtest/gtest.h>

#include <cstring>

#include "streams/MemoryStream.h"
#include "tests/streams/StreamDoubles.h"

namespace quombix {
namespace {

using test::Pattern;

// Streams come from factory functions that return null on failure, and the tests delete them and
// compare the number of live heap blocks to see what was released. Heap limits and forced failures
// are global, so TearDown lifts them even when a failed assertion leaves a test early.
class MemoryStreamTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::HeapResetControl(); }
};

TEST_F(MemoryStreamTest, FillsToCapacityAndRefusesOneByteMore) {
  MemoryStream* s = MemoryStream::Create(8192);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Size(), 0);
  auto bytes = Pattern(8192);
  s->Write(bytes.data(), 8192);
  EXPECT_EQ(s->Status, 0);
  s->Write("x", 1);
  EXPECT_EQ(s->Status, ErrWrite);
  EXPECT_EQ(s->StatusInfo, 0);
  EXPECT_EQ(s->Size(), 8192);
  EXPECT_EQ(s->Position(), 8192);
  delete s;
}

TEST_F(MemoryStreamTest, FailedReadZeroFillsAndKeepsThePosition) {
  MemoryStream* s = MemoryStream::Create(100);
  auto bytes = Pattern(100);
  s->Write(bytes.data(), 100);
  s->Seek(96);
  std::uint8_t out[10];
  // The 0xEE fill proves that the zeros come from Read. Four bytes were available at 96, yet all
  // ten are zeroed: a short read delivers nothing.
  std::memset(out, 0xEE, sizeof out);
  s->Read(out, 10);
  EXPECT_EQ(s->Status, ErrRead);
  EXPECT_EQ(s->Position(), 96);
  for (std::uint8_t b : out) EXPECT_EQ(b, 0);
  delete s;
}

TEST_F(MemoryStreamTest, SeekIsAllowedUpToTheLengthOnly) {
  MemoryStream* s = MemoryStream::Create(100);
  s->Write("hello", 5);
  // These are the nearest positions outside 0 to 5. The error is cleared on each pass so that
  // Status can only come from this seek.
  for (std::int32_t p : {-1, 6}) {
    s->ClearError();
    s->Seek(p);
    EXPECT_EQ(s->Status, ErrRead) << p;
    EXPECT_EQ(s->Position(), 5) << p;
  }
  s->ClearError();
  s->Seek(5);
  EXPECT_EQ(s->Status, 0);
  delete s;
}

TEST_F(MemoryStreamTest, TruncateMakesThePositionTheEnd) {
  MemoryStream* s = MemoryStream::Create(1000);
  auto bytes = Pattern(200);
  s->Write(bytes.data(), 200);
  s->Seek(100);
  s->Truncate();
  EXPECT_EQ(s->Size(), 100);
  std::uint8_t b;
  // The old bytes past 100 are no longer readable, because reads are bounded by the length and not
  // by the capacity.
  s->Read(&b, 1);
  EXPECT_EQ(s->Status, ErrRead);
  delete s;
}

TEST_F(MemoryStreamTest, OperationsGoOnAfterAnError) {
  MemoryStream* s = MemoryStream::Create(4);
  s->Write("abcde", 5);
  ASSERT_EQ(s->Status, ErrWrite);
  // The five bytes were refused whole, so these two land at position 0 and the size is 2.
  s->Write("ab", 2);  // not blocked by the earlier error
  EXPECT_EQ(s->Size(), 2);
  delete s;
}

TEST_F(MemoryStreamTest, CreateFailsWhenTheHeapCannotGiveTheBlock) {
  std::size_t before = test::LiveBlocks();
  // One byte less than the block alone needs.
  platform::HeapSetByteLimit(8191);
  EXPECT_EQ(MemoryStream::Create(8192), nullptr);
  platform::HeapResetControl();
  platform::HeapFailAfter(1);  // the stream object comes, the block does not
  // The stream object already exists when its block is refused, so Create has to release it; the
  // block count below would show a leak.
  EXPECT_EQ(MemoryStream::Create(64), nullptr);
  platform::HeapResetControl();
  EXPECT_EQ(test::LiveBlocks(), before);
}

TEST_F(MemoryStreamTest, OnABlockReadsItAndFreesItOnlyWhenOwned) {
  auto bytes = Pattern(500);
  auto* block = static_cast<std::uint8_t*>(platform::HeapAllocate(500));
  std::memcpy(block, bytes.data(), 500);
  // Counted after the block was allocated, so the block is included in this number.
  std::size_t before = test::LiveBlocks();
  MemoryStream* s = MemoryStream::CreateOnBlock(block, 500);
  EXPECT_EQ(test::ReadAll(*s, 0, 500), bytes);
  EXPECT_EQ(s->Status, 0);
  delete s;
  EXPECT_EQ(test::LiveBlocks(), before);  // the block is still there
  s = MemoryStream::CreateOnBlock(block, 500);
  // Ownership is off by default for a block passed in and must be set before the delete.
  s->OwnsBlock = true;
  delete s;
  EXPECT_EQ(test::LiveBlocks(), before - 1);
}

}  // namespace
}  // namespace quombix
