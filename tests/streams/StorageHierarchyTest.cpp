// Work streams spilling down the storage hierarchy: the topic order runs
// through its heap budget, then expanded memory, extended memory and a
// temporary file; the builder's order does the same without the heap.

#include <gtest/gtest.h>

#include <string>

#include "streams/ChainStream.h"
#include "streams/ExpandedMemoryStream.h"
#include "streams/ExtendedMemoryStream.h"
#include "streams/MemoryStream.h"
#include "streams/TempFileStream.h"
#include "streams/WorkStream.h"
#include "streams/XmsLayer.h"
#include "tests/streams/StreamDoubles.h"

namespace quombix {
namespace {

std::string KindOf(Stream* s) {
  if (dynamic_cast<MemoryStream*>(s)) return "heap";
  if (dynamic_cast<ExpandedMemoryStream*>(s)) return "ems";
  if (dynamic_cast<ExtendedMemoryStream*>(s)) return "xms";
  if (dynamic_cast<TempFileStream*>(s)) return "file";
  return "?";
}

// The blocks of a work stream, oldest first.
std::vector<std::string> Blocks(Stream* s) {
  if (auto* chain = dynamic_cast<ChainStream*>(s)) {
    auto blocks = Blocks(chain->Base);
    blocks.push_back(KindOf(chain->Second));
    return blocks;
  }
  return {KindOf(s)};
}

class StorageHierarchyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    XmsReset();
    platform::EmsInstall(2);
    platform::XmsInstall(48);
  }
  void TearDown() override {
    platform::XmsUninstall();
    XmsReset();
  }
  void SpillAndCheck(std::int32_t blockSize, const StorageKinds& kinds,
                     const std::vector<std::string>& expected) {
    std::size_t liveBlocks = test::LiveBlocks();
    {
      WorkStream ws(AllocateStorage, 0, blockSize, kinds);
      ASSERT_EQ(ws.Status, 0);
      auto bytes = test::Pattern(200000);
      test::WriteAll(ws, bytes, 1000);
      ASSERT_EQ(ws.Status, 0) << ws.StatusInfo;
      EXPECT_EQ(Blocks(ws.Base), expected);
      EXPECT_EQ(temp_.Files().size(), 1u);

      ws.Seek(1);  // a record header in the oldest block
      ws.Write("\xAA\xBB\xCC", 3);
      ws.Seek(ws.Size());
      ws.Write("\xDD", 1);
      std::memcpy(bytes.data() + 1, "\xAA\xBB\xCC", 3);
      bytes.push_back(0xDD);
      EXPECT_EQ(test::ReadAll(ws, 0, bytes.size()), bytes);
      EXPECT_EQ(ws.Status, 0);
    }
    EXPECT_EQ(test::LiveBlocks(), liveBlocks);
    EXPECT_EQ(platform::EmsUnallocatedPages(), platform::EmsTotalPages());
    EXPECT_EQ(platform::XmsHandlesInUse(), 0u);
    EXPECT_EQ(platform::XmsFreeKilobytes(), 48u);
    EXPECT_TRUE(temp_.Files().empty());
  }
  test::ScratchTemp temp_;
};

TEST_F(StorageHierarchyTest, TopicStreamGoesFromTheHeapToExpandedExtendedAndAFile) {
  // Room for two 8192-byte blocks and the small objects that follow them.
  std::size_t blockCost = 8192 + sizeof(MemoryStream) + sizeof(ChainStream);
  platform::HeapSetByteLimit(platform::HeapStatistics().LiveBytes + 2 * blockCost + 6000);
  SpillAndCheck(8192, StorageOrderFast, {"heap", "heap", "ems", "ems", "xms", "file"});
}

TEST_F(StorageHierarchyTest, BuilderStreamNeverUsesTheHeap) {
  SpillAndCheck(16384, StorageOrderNoHeap, {"ems", "ems", "xms", "file"});
}

}  // namespace
}  // namespace quombix
