// Random writes, seeks, reads and patches on work streams over mixed storage
// (a heap budget, a few pages of expanded memory, a little extended memory,
// temporary files) must give
// the same bytes as a plain array, and leave nothing behind.

#include <gtest/gtest.h>

#include <random>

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

// Smaller than a page of expanded memory (16384 bytes), so a block takes one page and two
// installed pages give two such blocks.
constexpr std::int32_t Block = 4096;

struct KindCount {
  int Memory = 0, Ems = 0, Xms = 0, File = 0;
};

// Goes down Base in the loop and down Second by recursion, so each block is reached once however
// the chains nest. For ((A, B), C) the order is C, B, A.
void CountBlocks(Stream* s, KindCount& count) {
  while (auto* chain = dynamic_cast<ChainStream*>(s)) {
    CountBlocks(chain->Second, count);
    s = chain->Base;
  }
  if (dynamic_cast<MemoryStream*>(s)) ++count.Memory;
  if (dynamic_cast<ExpandedMemoryStream*>(s)) ++count.Ems;
  if (dynamic_cast<ExtendedMemoryStream*>(s)) ++count.Xms;
  if (dynamic_cast<TempFileStream*>(s)) ++count.File;
}

// Does every action on the stream and on a vector and compares them after each step. It returns
// void because ASSERT leaves by a plain return. The stream dies on return, so the caller can check
// for leaks at once.
void RunModel(std::uint32_t seed, const StorageKinds& kinds, KindCount& used) {
  // The standard fixes this generator's output, and the plain % below avoids the library's
  // distributions, whose results may differ, so a failing seed can be repeated elsewhere.
  std::mt19937 random(seed);
  std::vector<std::uint8_t> model;
  WorkStream ws(AllocateStorage, 0, Block, kinds);
  ASSERT_EQ(ws.Status, 0);
  std::int32_t pos = 0;
  auto data = test::Pattern(3000, seed);
  for (int step = 0; step < 700; ++step) {
    // 0 to 3 append, 4 and 5 patch, 6 to 8 read, 9 seeks to the end. While the contents are empty
    // a patch falls through to the read.
    auto action = random() % 10;
    auto size = static_cast<std::int32_t>(model.size());
    if (action < 4) {  // append, at the end or from wherever the position is
      auto n = static_cast<std::uint16_t>(random() % 3000);
      std::size_t from = random() % 100u;
      // Keeps the slice inside the 3000 bytes of data: from 99 with n 2950 is cut to 2901. A
      // length of 0 can occur and must be harmless.
      if (from + n > data.size()) n = static_cast<std::uint16_t>(data.size() - from);
      ws.Write(data.data() + from, n);
      // A write starting inside the contents overwrites first and then extends: size 1000,
      // position 900 and n 300 give 1200.
      if (model.size() < static_cast<std::size_t>(pos) + n) model.resize(static_cast<std::size_t>(pos) + n);
      std::copy(data.begin() + from, data.begin() + from + n, model.begin() + pos);
      pos += n;
    } else if (action < 6 && size > 0) {  // patch a few bytes anywhere
      pos = static_cast<std::int32_t>(random() % model.size());
      auto n = static_cast<std::uint16_t>(1 + random() % 8);
      ws.Seek(pos);
      ws.Write(data.data(), n);
      // Even a patch can lengthen the stream: size 1000, position 998 and n 8 give 1006.
      if (model.size() < static_cast<std::size_t>(pos) + n) model.resize(static_cast<std::size_t>(pos) + n);
      std::copy(data.begin(), data.begin() + n, model.begin() + pos);
      pos += n;
    } else if (action < 9) {  // read from somewhere
      // The + 1 allows a read at the very end and avoids a division by zero on empty contents.
      pos = static_cast<std::int32_t>(random() % (model.size() + 1));
      auto n = static_cast<std::uint16_t>(random() % 5000);
      // A read past the end would set an error and fail the status check below, so it is cut at
      // the end.
      if (static_cast<std::size_t>(pos) + n > model.size()) n = static_cast<std::uint16_t>(model.size() - pos);
      std::vector<std::uint8_t> got(n);
      ws.Seek(pos);
      ws.Read(got.data(), n);
      ASSERT_TRUE(std::equal(got.begin(), got.end(), model.begin() + pos)) << "step " << step;
      pos += n;
    } else {  // back to the end
      pos = size;
      ws.Seek(pos);
    }
    ASSERT_EQ(ws.Status, 0) << "step " << step << " info " << ws.StatusInfo;
    ASSERT_EQ(ws.Position(), pos) << "step " << step;
    ASSERT_EQ(ws.Size(), static_cast<std::int32_t>(model.size())) << "step " << step;
  }
  EXPECT_EQ(test::ReadAll(ws, 0, model.size()), model);
  CountBlocks(ws.Base, used);
}

class WorkStreamModelTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(WorkStreamModelTest, MixedStorageBehavesLikeAPlainArray) {
  test::ScratchTemp temp;
  std::size_t liveBlocks = test::LiveBlocks();
  // Room for four heap blocks plus what the chains, the expanded-memory
  // streams and a temporary file's buffer need, but not for a fifth block.
  std::size_t blockCost = Block + sizeof(MemoryStream) + sizeof(ChainStream);
  std::size_t slack = 2048 + sizeof(TempFileStream) + 10 * sizeof(ChainStream) +
                      4 * sizeof(ExpandedMemoryStream);
  // If the slack reached a whole block, a fifth heap block might fit and the count of four below
  // would no longer hold.
  ASSERT_LT(slack, static_cast<std::size_t>(Block));
  platform::HeapSetByteLimit(platform::HeapStatistics().LiveBytes + 4 * blockCost + slack);
  platform::EmsInstall(2);
  platform::XmsInstall(8);
  XmsReset();

  KindCount used;
  RunModel(GetParam(), StorageOrderFast, used);
  EXPECT_EQ(used.Memory, 4);
  EXPECT_EQ(used.Ems, 2);
  EXPECT_EQ(used.Xms, 1);
  EXPECT_GE(used.File, 1);
  // RunModel has already destroyed its stream, so all storage must be back by now.
  EXPECT_EQ(platform::XmsHandlesInUse(), 0u);
  EXPECT_EQ(platform::EmsUnallocatedPages(), platform::EmsTotalPages());
  EXPECT_EQ(test::LiveBlocks(), liveBlocks);
  EXPECT_TRUE(temp.Files().empty());

  // The second run finds its pages and extended memory only because the first gave them back. The
  // heap budget still stands, yet this order must not use it for blocks.
  KindCount builder;
  RunModel(GetParam() + 1000, StorageOrderNoHeap, builder);
  EXPECT_EQ(builder.Memory, 0);
  EXPECT_EQ(builder.Ems, 2);
  EXPECT_EQ(builder.Xms, 1);
  EXPECT_EQ(platform::XmsHandlesInUse(), 0u);
  EXPECT_EQ(platform::EmsUnallocatedPages(), platform::EmsTotalPages());
  EXPECT_EQ(test::LiveBlocks(), liveBlocks);
  EXPECT_TRUE(temp.Files().empty());
  // ScratchTemp resets files, heap and expanded memory but not this, so it is undone here.
  platform::XmsUninstall();
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorkStreamModelTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
}  // namespace quombix
