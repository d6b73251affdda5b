// The work stream: split writes at block ends, spills into chained blocks,
// patching old blocks, failures, and the storage allocator's kinds.

#include <gtest/gtest.h>

#include "streams/ChainStream.h"
#include "streams/ExpandedMemoryStream.h"
#include "streams/MemoryStream.h"
#include "streams/NullStream.h"
#include "streams/TempFileStream.h"
#include "streams/WorkStream.h"
#include "tests/streams/StreamDoubles.h"

namespace quombix {
namespace {

using test::Pattern;
using test::ReadAll;
using test::RecordingStream;
using test::ScratchTemp;

// Storage from the test allocator: recording streams that refuse writes past
// their capacity, kept here so a test can look at what each block received.
struct TestStorage {
  // Not owned: the work stream destroys its blocks, so these pointers may be used only while it
  // lives.
  std::vector<RecordingStream*> Blocks;
  // Counts refused requests as well as granted ones.
  int Calls = 0;
  int Available = 1000;        // allocations still granted
  // Copied into a block when it is made, so changing it affects later blocks and leaves existing
  // ones alone.
  bool RefuseEverything = false;
  int Destroyed = 0;
};
// Global because the allocator's parameters have no room for a pointer to the test's own state.
TestStorage storage;

Stream* TestAllocator(std::int32_t, std::int32_t blockSize, const StorageKinds&) {
  ++storage.Calls;
  // Tested before it is lowered: 1 grants one more block, 0 refuses at once and keeps refusing.
  if (storage.Available-- <= 0) return nullptr;
  auto* block = new (std::nothrow) RecordingStream(&storage.Destroyed);
  // A write that would pass the block size is refused whole, which is what drives the work stream
  // to ask for another block.
  block->Capacity = static_cast<std::size_t>(blockSize);
  block->FailWrites = storage.RefuseEverything;
  storage.Blocks.push_back(block);
  return block;
}

class WorkStreamTest : public ::testing::Test {
 protected:
  // Assigned in place, so the address of Destroyed that blocks are given stays the same from test
  // to test.
  void SetUp() override { storage = TestStorage{}; }
  ScratchTemp temp_;
};

TEST_F(WorkStreamTest, NullStreamYieldsItsFillByteAndItsSizeIsItsPosition) {
  NullStream zeros(0);
  // Filled with 9 so that the zeros found afterwards must have come from the read.
  std::uint8_t out[5] = {9, 9, 9, 9, 9};
  zeros.Read(out, 5);
  for (std::uint8_t b : out) EXPECT_EQ(b, 0);
  EXPECT_EQ(zeros.Position(), 5);
  EXPECT_EQ(zeros.Size(), 5);
  zeros.Write(out, 3);
  zeros.Seek(2);
  // The size follows the position back down; it does not remember the furthest point reached.
  EXPECT_EQ(zeros.Size(), 2);
  NullStream fill(0xAB);
  fill.Read(out, 2);
  EXPECT_EQ(out[1], 0xAB);
}

TEST_F(WorkStreamTest, TenThousandBytesAtOnceFillTheFirstHeapBlockAndSpillTheRest) {
  WorkStream ws(AllocateStorage, 0, 8192, StorageOrderFast);
  ASSERT_EQ(ws.Status, 0);
  auto bytes = Pattern(10000);
  ws.Write(bytes.data(), 10000);
  ASSERT_EQ(ws.Status, 0);
  // A spill puts a chain in place of the old storage, with what was there as Base and the new
  // block as Second.
  auto* chain = dynamic_cast<ChainStream*>(ws.Base);
  ASSERT_NE(chain, nullptr);
  auto* first = dynamic_cast<MemoryStream*>(chain->Base);
  auto* second = dynamic_cast<MemoryStream*>(chain->Second);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->Size(), 8192);
  EXPECT_EQ(second->Size(), 1808);
  // The new block has its full capacity although only 10000 - 8192 = 1808 bytes are used, so later
  // writes go on in it.
  EXPECT_EQ(second->Capacity, 8192);
  EXPECT_EQ(ws.BlockStart, 8192);
  EXPECT_EQ(ws.Size(), 10000);
  EXPECT_EQ(ReadAll(ws, 0, 10000), bytes);
  EXPECT_EQ(ws.Status, 0);
}

TEST_F(WorkStreamTest, AWriteCrossingTheBlockEndIsSplitThere) {
  WorkStream ws(TestAllocator, 0, 8192, StorageOrderFast);
  auto bytes = Pattern(8300);
  for (int i = 0; i < 83; ++i) ws.Write(bytes.data() + i * 100, 100);
  ASSERT_EQ(ws.Status, 0);
  ASSERT_EQ(storage.Blocks.size(), 2u);
  // The 82nd write (bytes 8100 to 8199): 92 bytes fill the first block, the
  // last 8 are refused there and go to the second.
  const auto& firstWrites = storage.Blocks[0]->Writes;
  // 81 whole writes, the 92 bytes that fit and the refused 8: a block logs a size before it
  // decides whether to accept the write.
  ASSERT_EQ(firstWrites.size(), 83u);
  EXPECT_EQ(firstWrites[80], 100);
  EXPECT_EQ(firstWrites[81], 92);
  EXPECT_EQ(firstWrites[82], 8);
  EXPECT_EQ(storage.Blocks[1]->Writes, (std::vector<std::uint16_t>{8, 100}));
  EXPECT_EQ(storage.Blocks[0]->Bytes.size(), 8192u);
  EXPECT_EQ(ReadAll(ws, 0, 8300), bytes);
}

TEST_F(WorkStreamTest, StorageThatCanGrowTakesTheWholeRemainderPastTheBlockEnd) {
  WorkStream ws(TestAllocator, 0, 100, StorageOrderFast);
  // The constructor has already fetched its first block, so its capacity can be lifted before
  // anything is written.
  storage.Blocks[0]->Capacity = SIZE_MAX;
  auto bytes = Pattern(350);
  ws.Write(bytes.data(), 150);  // split 100 / 50, both into the growing block
  ws.Write(bytes.data() + 150, 200);
  EXPECT_EQ(storage.Blocks.size(), 1u);
  // The split happens once, at byte 100. The second write starts at 150, beyond the block size,
  // and is handed on in one piece.
  EXPECT_EQ(storage.Blocks[0]->Writes, (std::vector<std::uint16_t>{100, 50, 200}));
  EXPECT_EQ(ReadAll(ws, 0, 350), bytes);
}

TEST_F(WorkStreamTest, AWriteRunningPastTheEndOfGrownStorageSpillsTheRest) {
  WorkStream ws(TestAllocator, 0, 100, StorageOrderFast);
  storage.Blocks[0]->Capacity = 250;  // storage that grew past one block
  auto bytes = Pattern(300);
  ws.Write(bytes.data(), 200);
  ws.Seek(150);
  // Past the capacity: the 50 bytes up to the end are rewritten in place and
  // the other 100, starting at the end, go to a new block.
  ws.Write(bytes.data() + 150, 150);
  ASSERT_EQ(ws.Status, 0);
  ASSERT_EQ(storage.Blocks.size(), 2u);
  // The block could hold 250 bytes but stays at 200: the spill begins where the contents end, so
  // the offsets of the new block follow on without a gap.
  EXPECT_EQ(storage.Blocks[0]->Bytes.size(), 200u);
  EXPECT_EQ(storage.Blocks[1]->Bytes.size(), 100u);
  EXPECT_EQ(ws.Position(), 300);
  EXPECT_EQ(ReadAll(ws, 0, 300), bytes);
}

TEST_F(WorkStreamTest, PatchingARecordHeaderInTheFirstBlockThenWritingOnAtTheEnd) {
  WorkStream ws(AllocateStorage, 0, 8192, StorageOrderFast);
  auto bytes = Pattern(20000);
  // Gives three blocks of 8192, 8192 and 3616 bytes.
  test::WriteAll(ws, bytes, 1000);
  ASSERT_EQ(ws.Size(), 20000);
  ws.Seek(5);
  ws.Write("\x01\x02\x03", 3);
  ws.Seek(8191);  // and a patch across the first chain boundary
  ws.Write("\x04\x05", 2);
  // Writing goes on from the current position, which is 8193 after the patch, so without this seek
  // "end" would overwrite old bytes.
  ws.Seek(ws.Size());
  ws.Write("end", 3);
  ASSERT_EQ(ws.Status, 0);
  std::memcpy(bytes.data() + 5, "\x01\x02\x03", 3);
  std::memcpy(bytes.data() + 8191, "\x04\x05", 2);
  bytes.insert(bytes.end(), {'e', 'n', 'd'});
  EXPECT_EQ(ws.Size(), 20003);
  EXPECT_EQ(ReadAll(ws, 0, bytes.size()), bytes);
}

TEST_F(WorkStreamTest, WithoutAnyStorageTheStreamIsNotCreated) {
  std::size_t before = test::LiveBlocks();
  platform::SetDiskFreeOverride(0);
  for (const StorageKinds& kinds : {StorageOrderFast, StorageOrderNoHeap}) {
    // One byte less than a block needs. Set anew in each round because the reset at the end of the
    // loop lifts it.
    platform::HeapSetByteLimit(platform::HeapStatistics().LiveBytes + 8191);
    WorkStream ws(AllocateStorage, 0, 8192, kinds);
    EXPECT_EQ(ws.Status, ErrBase);
    EXPECT_EQ(ws.StatusInfo, ErrWrite);
    // With no storage behind the stream, writing and flushing must return quietly and leave the
    // first error standing.
    ws.Write("x", 1);
    ws.Flush();
    EXPECT_EQ(ws.Status, ErrBase);
    platform::HeapResetControl();
  }
  EXPECT_EQ(test::LiveBlocks(), before);
  EXPECT_TRUE(temp_.Files().empty());
}

TEST_F(WorkStreamTest, TheBuildersOrderNeverUsesTheHeap) {
  WorkStream ws(AllocateStorage, 0, 32768, StorageOrderNoHeap);
  ASSERT_EQ(ws.Status, 0);
  // No expanded memory is installed in this test, so the order falls through to a temporary file.
  EXPECT_NE(dynamic_cast<TempFileStream*>(ws.Base), nullptr);
  EXPECT_EQ(temp_.Files().size(), 1u);
}

TEST_F(WorkStreamTest, ExpandedMemoryComesBeforeTemporaryFiles) {
  platform::EmsInstall(4);
  WorkStream ws(AllocateStorage, 0, 32768, StorageOrderNoHeap);
  ASSERT_EQ(ws.Status, 0);
  EXPECT_NE(dynamic_cast<ExpandedMemoryStream*>(ws.Base), nullptr);
  // Two pages hold one block; 64 KiB take all four pages, then a file follows.
  auto bytes = Pattern(70000);
  test::WriteAll(ws, bytes);
  EXPECT_EQ(platform::EmsUnallocatedPages(), 0);
  // The outermost chain holds the newest block as Second. Two blocks of 32768 bytes fill the four
  // pages, and the last 4464 bytes are in the file.
  auto* chain = dynamic_cast<ChainStream*>(ws.Base);
  ASSERT_NE(chain, nullptr);
  EXPECT_NE(dynamic_cast<TempFileStream*>(chain->Second), nullptr);
  EXPECT_EQ(ReadAll(ws, 0, bytes.size()), bytes);
}

TEST_F(WorkStreamTest, ARefusalInsideTheContentsIsReportedWithoutSpilling) {
  WorkStream ws(TestAllocator, 0, 1000, StorageOrderFast);
  auto bytes = Pattern(500);
  ws.Write(bytes.data(), 500);
  // The ten bytes lie wholly inside the contents, where a new block at the end could not help. The
  // refusal is therefore an error, and the one allocator call is the constructor's.
  ws.Seek(100);
  storage.Blocks[0]->FailWrites = true;
  ws.Write(bytes.data(), 10);
  EXPECT_EQ(ws.Status, ErrBase);
  EXPECT_EQ(ws.StatusInfo, ErrWrite);
  EXPECT_EQ(storage.Calls, 1);
}

TEST_F(WorkStreamTest, NoNewStorageForASpillKeepsWhatWasWritten) {
  WorkStream ws(TestAllocator, 0, 100, StorageOrderFast);
  storage.Available = 0;
  auto bytes = Pattern(150);
  ws.Write(bytes.data(), 150);
  EXPECT_EQ(ws.Status, ErrBase);
  EXPECT_EQ(ws.StatusInfo, ErrWrite);
  // The 100 bytes that fitted stay stored and the position stands right behind them, so after
  // clearing the error the stream can be used again.
  ws.ClearError();
  EXPECT_EQ(ws.Position(), 100);
  EXPECT_EQ(ws.Size(), 100);
  bytes.resize(100);
  EXPECT_EQ(ReadAll(ws, 0, 100), bytes);
  EXPECT_EQ(ws.Status, 0);
}

TEST_F(WorkStreamTest, ANewBlockThatRefusesItsFirstPieceEndsTheWrite) {
  WorkStream ws(TestAllocator, 0, 100, StorageOrderFast);
  ws.Write(Pattern(100).data(), 100);
  // The first block was made before this and refuses the next byte just because it is full; the
  // new block refuses everything.
  storage.RefuseEverything = true;
  ws.Write("x", 1);
  EXPECT_EQ(ws.Status, ErrBase);
  EXPECT_EQ(storage.Calls, 2);  // one spill, not one per retry
}

TEST_F(WorkStreamTest, AFailedFlushOfFileStorageIsReported) {
  WorkStream ws(AllocateStorage, 0, 8192, StorageOrderNoHeap);
  ASSERT_EQ(ws.Status, 0);
  platform::FileWriteFailAfter(0);
  ws.Write("abc", 3);  // buffered, then the flush fails
  EXPECT_EQ(ws.Status, ErrBase);
  // Status says that the storage failed, while StatusInfo passes on the storage's own code, here
  // ErrAccess instead of ErrWrite.
  EXPECT_EQ(ws.StatusInfo, ErrAccess);
}

TEST_F(WorkStreamTest, DestroyingReleasesEveryBlockOnce) {
  std::size_t before = test::LiveBlocks();
  {
    WorkStream ws(TestAllocator, 0, 64, StorageOrderFast);
    test::WriteAll(ws, Pattern(64 * 10), 50);
    // 640 bytes fill ten blocks of 64 exactly. There is no eleventh, since a block is fetched only
    // when a write is refused.
    EXPECT_EQ(storage.Blocks.size(), 10u);
  }
  EXPECT_EQ(storage.Destroyed, 10);
  EXPECT_EQ(test::LiveBlocks(), before);
}

TEST_F(WorkStreamTest, AllocatorSkipsACandidateThatFailsAndPreFillsWithZeros) {
  // The temporary file fails its space proof and is deleted; the heap block follows.
  platform::FileReserveFailAfter(0);
  // StorageNone and the unknown kind 9 are passed over without ending the search, so the heap
  // entry in last place is still reached.
  Stream* s = AllocateStorage(16, 1000, {StorageTempFile, StorageNone, 9, StorageMemory});
  ASSERT_NE(s, nullptr);
  EXPECT_NE(dynamic_cast<MemoryStream*>(s), nullptr);
  EXPECT_TRUE(temp_.Files().empty());
  // The 16 zero bytes are written first and the stream is then set back to its start.
  EXPECT_EQ(s->Position(), 0);
  EXPECT_EQ(s->Size(), 16);
  delete s;
  platform::FileResetControl();

  s = AllocateStorage(16, 1000, {StorageTempFile, 0, 0, 0});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Position(), 0);
  EXPECT_EQ(s->Size(), 16);
  EXPECT_EQ(ReadAll(*s, 0, 16), std::vector<std::uint8_t>(16, 0));
  delete s;
  // The heap does not serve a block of this size, and with no other kind in the list the result is
  // null.
  EXPECT_EQ(AllocateStorage(0, 65536, {StorageMemory, 0, 0, 0}), nullptr);
}

TEST_F(WorkStreamTest, ExpandedMemoryIsCountedOnlyWhileInstalled) {
  EXPECT_EQ(EmsFreeBytes(), 0);
  platform::EmsInstall(10);
  EXPECT_TRUE(EmsPresent());
  EXPECT_EQ(EmsFreeBytes(), 10 * 16384);
  EXPECT_EQ(platform::EmsUnallocatedPages(), 10);  // the presence probe gave its page back
  platform::EmsUninstall();
  EXPECT_EQ(EmsFreeBytes(), 0);
}

}  // namespace
}  // namespace quombix
