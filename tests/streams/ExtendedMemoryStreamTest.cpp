// Extended memory: the XMS layer over the emulated driver (detection, the
// byte-exact transfers on even-length moves) and the stream's block sizing.

#include <gtest/gtest.h>

#include <tuple>

#include "streams/ExtendedMemoryStream.h"
#include "streams/XmsLayer.h"
#include "tests/streams/StreamDoubles.h"

namespace quombix {
namespace {

using test::Pattern;
using test::ReadAll;

// Moves the driver was asked for: (length, block offset, into the block?).
using Move = std::tuple<std::uint32_t, std::uintptr_t, bool>;
// The tests install an emulated driver with a chosen number of kilobytes, work through the Xms
// functions or the stream above them, and compare block sizes, error codes and the driver's call
// counts. The layer's state, the driver's observer and this list are global, so the fixture resets
// them before and after a test. The list fills only while Record is registered as the observer.
std::vector<Move> moves;
void Record(const platform::XmsMoveBlock& m) {
  // In an XMS move, handle 0 means conventional memory, so a nonzero destination handle marks a
  // move into the block. The offset kept is the one on the block's side.
  bool intoBlock = m.DestHandle != 0;
  moves.emplace_back(m.Length, intoBlock ? m.DestOffset : m.SourceOffset, intoBlock);
}

class ExtendedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    platform::XmsUninstall();
    Reset();
  }
  static void Reset() {
    XmsReset();
    platform::XmsObserveMoves(nullptr);
    moves.clear();
  }
};

TEST_F(ExtendedMemoryTest, WithoutADriverNothingIsFoundAndNoStreamCanBeMade) {
  EXPECT_EQ(XmsFreeBytes(), 0);
  EXPECT_EQ(XmsError, 0x80);
  EXPECT_FALSE(XmsReady);
  ExtendedMemoryStream s(0, 32768);
  EXPECT_EQ(s.Status, ErrInit);
  EXPECT_EQ(s.StatusInfo, 0x80);
  platform::XmsInstall(64);  // a missing driver is looked for again
  EXPECT_EQ(XmsFreeBytes(), 64 * 1024);
  EXPECT_TRUE(XmsReady);
}

TEST_F(ExtendedMemoryTest, TakesTheLargestBlockThenCutsItBackToTheSmallest) {
  platform::XmsInstall(100);
  {
    ExtendedMemoryStream s(0, 32768);
    ASSERT_EQ(s.Status, 0);
    EXPECT_EQ(s.BlockKB, 1);
    EXPECT_EQ(s.Size(), 0);
    // One allocation (0x09) takes all 100 KB and one resize (0x0F) cuts it to 1 KB, which leaves
    // 99 free. Even an empty stream keeps a kilobyte.
    EXPECT_EQ(platform::XmsCalls(0x09), 1u);
    EXPECT_EQ(platform::XmsCalls(0x0F), 1u);
    EXPECT_EQ(platform::XmsFreeKilobytes(), 99u);

    s.Write(Pattern(1500).data(), 1500);  // one kilobyte more
    EXPECT_EQ(s.Status, 0);
    EXPECT_EQ(s.BlockKB, 2);
    EXPECT_EQ(platform::XmsCalls(0x0F), 2u);
    EXPECT_EQ(s.Size(), 1500);
  }
  EXPECT_EQ(platform::XmsFreeKilobytes(), 100u);
  EXPECT_EQ(platform::XmsHandlesInUse(), 0u);

  ExtendedMemoryStream small(3000, 1000);  // the minimum wins
  EXPECT_EQ(small.BlockKB, 3);
}

TEST_F(ExtendedMemoryTest, OddEdgesAreMovedAsSingleBytesThroughTheirWords) {
  platform::XmsInstall(16);
  XmsDetect();
  std::uint16_t handle = XmsAllocate(1);
  ASSERT_NE(handle, 0);
  platform::XmsObserveMoves(Record);
  auto bytes = Pattern(16);
  struct Case {
    std::uint16_t Count;
    std::uint32_t Offset;
    std::vector<Move> Reads, Writes;
  };
  // Offset 3 with 7 bytes covers 3 to 9: byte 3 goes through the word at 2, then 6 bytes move from
  // 4. With 6 bytes the range ends at 8, so the word at 8 is needed too. A write first fetches an
  // edge word and then puts it back with one byte changed; otherwise the neighbouring byte in the
  // block would be overwritten.
  const Case cases[] = {
      {7, 3, {{2, 2, false}, {6, 4, false}}, {{2, 2, false}, {2, 2, true}, {6, 4, true}}},
      {6, 3,
       {{2, 2, false}, {4, 4, false}, {2, 8, false}},
       {{2, 2, false}, {2, 2, true}, {4, 4, true}, {2, 8, false}, {2, 8, true}}},
      {4, 10, {{4, 10, false}}, {{4, 10, true}}},
      {1, 5, {{2, 4, false}}, {{2, 4, false}, {2, 4, true}}},
      {0, 5, {}, {}},
  };
  for (const Case& c : cases) {
    moves.clear();
    XmsWriteBlock(c.Count, handle, bytes.data(), c.Offset);
    EXPECT_EQ(moves, c.Writes) << c.Count << " at " << c.Offset;
    moves.clear();
    std::vector<std::uint8_t> out(c.Count);
    XmsReadBlock(c.Count, handle, c.Offset, out.data());
    EXPECT_EQ(moves, c.Reads) << c.Count << " at " << c.Offset;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin())) << c.Count;
    EXPECT_EQ(XmsError, 0);
  }
  // Calling XmsMove directly skips the splitting done by the block functions, so the odd length
  // reaches the driver.
  XmsMove(3, handle, 0, 0, reinterpret_cast<std::uintptr_t>(bytes.data()));
  EXPECT_EQ(XmsError, platform::XmsBadLength);  // the driver moves even lengths only
  XmsRelease(handle);
}

TEST_F(ExtendedMemoryTest, TruncateGivesBackWholeKilobytes) {
  platform::XmsInstall(64);
  // The expected sizes follow position / 1024 + 1: 1024 gives 2, 0 gives 1 and 4999 gives 5. A
  // length that fills its last kilobyte exactly therefore keeps a spare one.
  for (auto [at, kb] : {std::pair{1024, 2}, std::pair{0, 1}, std::pair{4999, 5}}) {
    ExtendedMemoryStream s(0, 8192);
    test::WriteAll(s, Pattern(5000));
    ASSERT_EQ(s.BlockKB, 5);
    s.Seek(at);
    s.Truncate();
    EXPECT_EQ(s.Size(), at);
    EXPECT_EQ(s.BlockKB, kb) << at;
  }
}

TEST_F(ExtendedMemoryTest, RoundTripsAtEveryAlignment) {
  platform::XmsInstall(64);
  ExtendedMemoryStream s(0, 8192);
  auto bytes = Pattern(9001);
  // The 9001 bytes go past the 8192 given as the maximum and must still succeed; growth is bounded
  // by the driver's memory.
  test::WriteAll(s, bytes, 333);  // odd pieces at odd offsets
  EXPECT_EQ(s.Status, 0);
  EXPECT_EQ(ReadAll(s, 0, bytes.size()), bytes);
  // Five bytes from an odd start have a single byte at the front, and from an even start one at
  // the back. The last three starts lie around a kilobyte boundary.
  for (std::int32_t at : {1, 2, 3, 1023, 1024, 1025}) {
    std::vector<std::uint8_t> part(5);
    s.Seek(at);
    s.Read(part.data(), 5);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), bytes.begin() + at)) << at;
  }
  EXPECT_EQ(s.Status, 0);
}

TEST_F(ExtendedMemoryTest, DriverRefusalsBecomeTheStreamsStatus) {
  platform::XmsInstall(8);
  struct Case {
    std::uint8_t Function;
    std::int16_t Status;
  };
  // Failing to allocate and failing to cut the block back both end in ErrInit, with the driver's
  // code in StatusInfo.
  for (const Case& c : {Case{0x09, ErrInit}, Case{0x0F, ErrInit}}) {
    // A failed call leaves XmsFreeBytes at 0 until the next good one; start clean.
    XmsReset();
    platform::XmsFailNext(c.Function, 0xA0);
    ExtendedMemoryStream s(0, 4096);
    EXPECT_EQ(s.Status, c.Status);
    EXPECT_EQ(s.StatusInfo, 0xA0);
  }
  EXPECT_EQ(platform::XmsHandlesInUse(), 0u);  // a block that could not be cut back is released too
  EXPECT_EQ(XmsFreeBytes(), 8 * 1024);  // the release was a good call

  ExtendedMemoryStream s(0, 4096);
  ASSERT_EQ(s.Status, 0);
  s.Write("abcd", 4);
  // Function 0x0B is the move itself. When it fails, the length must not advance, so Size stays at
  // 4.
  platform::XmsFailNext(0x0B, 0xA9);
  s.Write("efgh", 4);
  EXPECT_EQ(s.Status, ErrWrite);
  EXPECT_EQ(s.StatusInfo, 0xA9);
  EXPECT_EQ(s.Size(), 4);
  s.ClearError();
  // The failure is armed before the seek but hits the read, because a seek asks the driver for no
  // move.
  platform::XmsFailNext(0x0B, 0xA9);
  s.Seek(0);
  std::uint8_t out[4];
  s.Read(out, 4);
  EXPECT_EQ(s.Status, ErrRead);
  EXPECT_EQ(s.StatusInfo, 0xA9);
  s.ClearError();
  s.Seek(70000);
  EXPECT_EQ(s.Status, ErrRead);
  // StatusInfo has 16 bits, so it keeps the low half of the refused position: 70000 - 65536 =
  // 4464.
  EXPECT_EQ(s.StatusInfo, static_cast<std::int16_t>(70000 & 0xFFFF));
  s.ClearError();

  // Growing past the driver's memory: refused, nothing written.
  s.Seek(4);
  // 4 + 8192 bytes need a ninth kilobyte, and the driver has 8.
  std::vector<std::uint8_t> big(8 * 1024, 1);
  s.Write(big.data(), static_cast<std::uint16_t>(big.size()));
  EXPECT_EQ(s.Status, ErrWrite);
  EXPECT_EQ(s.StatusInfo, platform::XmsNoMemory);
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(XmsFreeBytes(), 0);  // after a failed call, until the next good one
}

}  // namespace
}  // namespace quombix
