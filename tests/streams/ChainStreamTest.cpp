// Two streams as one: transfers across the boundary, where the second part
// is positioned, truncation rules, error codes of each part, and release.

#include <gtest/gtest.h>

#include "streams/ChainStream.h"
#include "streams/MemoryStream.h"
#include "tests/streams/StreamDoubles.h"

namespace quombix {
namespace {

using test::Pattern;
using test::RecordingStream;

// A full 8192-byte memory block followed by an empty one, as a work stream makes it.
struct Chain {
  Chain() {
    first = MemoryStream::Create(8192);
    auto bytes = Pattern(8192);
    first->Write(bytes.data(), 8192);
    // Moves the first part away from its end, so that a chain starting at 8192 must have gone by
    // the part's size and not by its position.
    first->Seek(0);
    second = MemoryStream::Create(8192);
    chain = new (std::nothrow) ChainStream(first, second);
  }
  // The chain owns both parts and deletes them with itself.
  ~Chain() { delete chain; }
  MemoryStream* first;
  MemoryStream* second;
  ChainStream* chain;
};

TEST(ChainStream, StartsAtTheEndOfItsFirstPartAndWritesIntoTheSecond) {
  Chain c;
  EXPECT_EQ(c.chain->FirstSize, 8192);
  EXPECT_EQ(c.chain->Position(), 8192);
  EXPECT_EQ(c.chain->Size(), 8192);
  c.chain->Write("0123456789", 10);
  EXPECT_EQ(c.chain->Status, 0);
  EXPECT_EQ(c.chain->Size(), 8202);
  EXPECT_EQ(c.second->Size(), 10);
  EXPECT_EQ(std::memcmp(c.second->Block, "0123456789", 10), 0);
}

TEST(ChainStream, ReadsAndWritesAcrossTheBoundary) {
  Chain c;
  c.chain->Write("abcdef", 6);
  // Two bytes before the boundary, so a read of four takes two from each part.
  c.chain->Seek(8190);
  std::uint8_t out[4];
  c.chain->Read(out, 4);
  auto bytes = Pattern(8192);
  EXPECT_EQ(out[0], bytes[8190]);
  EXPECT_EQ(out[1], bytes[8191]);
  EXPECT_EQ(out[2], 'a');
  EXPECT_EQ(out[3], 'b');
  EXPECT_EQ(c.chain->Position(), 8194);

  c.chain->Seek(8191);
  c.chain->Write("XYZ", 3);
  EXPECT_EQ(c.first->Block[8191], 'X');
  EXPECT_EQ(c.second->Block[0], 'Y');
  EXPECT_EQ(c.second->Block[1], 'Z');
  // Y and Z replaced a and b, so the second part still holds six bytes and the size is 8192 + 6.
  EXPECT_EQ(c.chain->Size(), 8198);
}

TEST(ChainStream, AWriteEndingAtTheBoundaryLeavesTheNextOneAtTheSecondPartsStart) {
  Chain c;
  c.chain->Write("0123456789", 10);  // second part now positioned at 10
  c.chain->Seek(8190);
  c.chain->Write("ab", 2);
  // The chain is at 8192, the second part's start, while that part was left at 10. It has to be
  // moved back to 0 first, or "cde" would be appended after the digits.
  c.chain->Write("cde", 3);
  EXPECT_EQ(c.first->Block[8190], 'a');
  EXPECT_EQ(std::memcmp(c.second->Block, "cde3456789", 10), 0);
  EXPECT_EQ(c.chain->Position(), 8195);
}

TEST(ChainStream, TruncatesOnlyInsideTheSecondPart) {
  Chain c;
  c.chain->Write("0123456789", 10);
  // Offset 100 lies in the first part. Cutting there is refused, and both parts must keep their
  // sizes.
  c.chain->Seek(100);
  c.chain->Truncate();
  EXPECT_EQ(c.chain->Status, ErrTruncate);
  EXPECT_EQ(c.chain->StatusInfo, 0);
  c.chain->ClearError();
  EXPECT_EQ(c.chain->Size(), 8202);
  EXPECT_EQ(c.first->Size(), 8192);

  // 8195 is offset 3 of the second part, so three of its ten bytes remain.
  c.chain->Seek(8195);
  c.chain->Truncate();
  EXPECT_EQ(c.chain->Status, 0);
  EXPECT_EQ(c.second->Size(), 3);
  EXPECT_EQ(c.chain->Size(), 8195);
}

TEST(ChainStream, ReportsEachPartsFailureWithItsOwnCode) {
  struct Case {
    std::int32_t SeekTo;
    std::int16_t Code;
  };
  // Past the end of the second part, inside the first, and before the start.
  for (const Case& k : {Case{9000, ErrSecond}, Case{-1, ErrBase}}) {
    Chain c;
    // 9000 becomes offset 808 of the empty second part, which refuses it, while -1 goes to the
    // first part. Status tells which part failed, and StatusInfo holds that part's own code.
    c.chain->Seek(k.SeekTo);
    EXPECT_EQ(c.chain->Status, k.Code) << k.SeekTo;
    EXPECT_EQ(c.chain->StatusInfo, ErrRead) << k.SeekTo;
    EXPECT_EQ(c.chain->Position(), 8192) << k.SeekTo;  // a failed seek keeps the offset
  }
}

TEST(ChainStream, RecoversAfterClearingASecondPartFailure) {
  Chain c;
  std::vector<std::uint8_t> big(8193, 7);
  c.chain->Write(big.data(), 8193);  // does not fit in the second block
  EXPECT_EQ(c.chain->Status, ErrSecond);
  EXPECT_EQ(c.chain->StatusInfo, ErrWrite);
  c.chain->ClearError();
  // ClearError resets the chain alone. The part keeps its error until the next operation on the
  // chain, so this check has to come before the call to Size.
  EXPECT_EQ(c.second->Status, ErrWrite);
  EXPECT_EQ(c.chain->Size(), 8192);  // CheckStatus clears the stale error first
  EXPECT_EQ(c.second->Status, 0);
  EXPECT_EQ(c.chain->Status, 0);
}

TEST(ChainStream, SecondPartStartsWhereItWasWhenChained) {
  auto* first = new (std::nothrow) RecordingStream;
  first->Bytes = Pattern(50);
  auto* second = new (std::nothrow) RecordingStream;
  second->Bytes = {'h', 'e', 'a', 'd', 'x', 'y'};
  second->Offset = 4;  // chain position 50 is second-part position 4
  ChainStream chain(first, second);
  EXPECT_EQ(chain.SecondStart, 4);
  // Only the bytes from SecondStart on belong to the chain: 50 + (6 - 4) = 52. The four bytes of
  // "head" cannot be reached through it.
  EXPECT_EQ(chain.Size(), 52);
  std::uint8_t out[3];
  // One byte is left in the first part, so the read goes on with x and y, not with the h at the
  // second part's own start.
  chain.Seek(49);
  chain.Read(out, 3);
  EXPECT_EQ(out[1], 'x');
  EXPECT_EQ(out[2], 'y');
}

TEST(ChainStream, FlushReachesBothParts) {
  auto* first = new (std::nothrow) RecordingStream;
  auto* second = new (std::nothrow) RecordingStream;
  ChainStream chain(first, second);
  chain.Flush();
  EXPECT_EQ(first->Flushes, 1);
  EXPECT_EQ(second->Flushes, 1);
}

TEST(ChainStream, NestedChainsReleaseEveryPartExactlyOnce) {
  int destroyed = 0;
  std::size_t before = test::LiveBlocks();
  Stream* s = new (std::nothrow) RecordingStream(&destroyed);
  // Each turn makes the chain so far the first part of a new one, so a single delete has to work
  // down through five levels.
  for (int i = 0; i < 5; ++i) s = new (std::nothrow) ChainStream(s, new (std::nothrow) RecordingStream(&destroyed));
  delete s;
  // One starting stream and five added ones. The ChainStream objects are not in this count, so the
  // live blocks are compared as well.
  EXPECT_EQ(destroyed, 6);
  EXPECT_EQ(test::LiveBlocks(), before);
}

}  // namespace
}  // namespace quombix
