// The collecting filter: callers see the same stream as without it, the base
// gets few large writes, and a base failure surfaces at the hand-over.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "streams/CollectingStream.h"
#include "tests/streams/StreamDoubles.h"

namespace quombix {
namespace {

using test::Pattern;
using test::RecordingStream;

// Random writes of every size (mostly small, as topics are), seeks to the
// end and elsewhere, reads, truncations and flushes, done through a
// collector and straight on a twin base: every answer and every byte agree.
TEST(CollectingStream, CallersSeeTheBaseAsIfEveryByteHadGoneOut) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 engine(seed);
    auto random = [&engine] { return static_cast<unsigned>(engine()); };
    auto* base = new (std::nothrow) RecordingStream;
    RecordingStream twin;
    CollectingStream* s = CollectingStream::Create(base, 1024);
    ASSERT_NE(s, nullptr);
    for (int step = 0; step < 600; ++step) {
      const unsigned op = random() % 10;
      if (op < 6) {
        const std::size_t n = random() % 8 == 0 ? random() % 3000 : random() % 300;
        auto bytes = Pattern(n, static_cast<std::uint32_t>(step));
        s->Write(bytes.data(), static_cast<std::uint16_t>(n));
        twin.Write(bytes.data(), static_cast<std::uint16_t>(n));
      } else if (op == 6) {
        s->Seek(s->Size());
        twin.Seek(twin.Size());
      } else if (op == 7) {
        const auto p = static_cast<std::int32_t>(random() % static_cast<unsigned>(twin.Size() + 1));
        s->Seek(p);
        twin.Seek(p);
      } else if (op == 8) {
        std::uint8_t a[64] = {};
        std::uint8_t b[64] = {};
        const auto n = static_cast<std::uint16_t>(std::min<std::int32_t>(64, twin.Size() - twin.Position()));
        s->Read(a, n);
        twin.Read(b, n);
        EXPECT_EQ(std::memcmp(a, b, n), 0) << "seed " << seed << " step " << step;
      } else {
        if (random() % 2 == 0) {
          s->Truncate();
          twin.Truncate();
        } else {
          s->Flush();
        }
      }
      ASSERT_EQ(s->Status, 0) << "seed " << seed << " step " << step;
      ASSERT_EQ(s->Position(), twin.Position()) << "seed " << seed << " step " << step;
      ASSERT_EQ(s->Size(), twin.Size()) << "seed " << seed << " step " << step;
    }
    s->Flush();
    EXPECT_EQ(base->Bytes, twin.Bytes) << "seed " << seed;
    delete s;
  }
}

TEST(CollectingStream, AppendsReachTheBaseInPiecesOfTheBuffersSize) {
  RecordingStream base;
  CollectingStream* s = CollectingStream::Create(&base, 1000);
  ASSERT_NE(s, nullptr);
  s->OwnsBase = false;
  auto bytes = Pattern(8000);
  for (int i = 0; i < 100; ++i) {
    s->Write(bytes.data() + 70 * i, 70);  // pieces that straddle the buffer's end
    s->Seek(s->Size());  // where it stands: nothing is handed over
  }
  s->Write(bytes.data(), 1000);  // as large as the buffer, nothing collected: straight through
  s->Write(bytes.data(), 7);
  delete s;  // hands over the last 7
  EXPECT_EQ(base.Writes, (std::vector<std::uint16_t>{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 7}));
  std::vector<std::uint8_t> expected(bytes.begin(), bytes.begin() + 7000);
  expected.insert(expected.end(), bytes.begin(), bytes.begin() + 1000);
  expected.insert(expected.end(), bytes.begin(), bytes.begin() + 7);
  EXPECT_EQ(base.Bytes, expected);
}

TEST(CollectingStream, AFailedHandOverSurfacesAtTheNextOperation) {
  auto* base = new (std::nothrow) RecordingStream;
  CollectingStream* s = CollectingStream::Create(base, 100);
  ASSERT_NE(s, nullptr);
  auto bytes = Pattern(60);
  s->Write(bytes.data(), 60);
  base->FailWrites = true;
  EXPECT_EQ(s->Status, 0);   // still collected
  EXPECT_EQ(s->Size(), 60);  // as if written
  EXPECT_TRUE(base->Writes.empty());
  s->Write(bytes.data(), 60);  // does not fit: the first 60 go out, and are refused
  EXPECT_EQ(s->Status, ErrBase);
  EXPECT_EQ(s->StatusInfo, ErrWrite);
  EXPECT_EQ(base->Writes.size(), 1u);
  // A stream in error takes nothing and hands nothing over.
  s->Write(bytes.data(), 10);
  s->Flush();
  EXPECT_EQ(base->Writes.size(), 1u);
  // Cleared, it goes on with the base (whose stale error it clears).
  base->FailWrites = false;
  s->ClearError();
  s->Write(bytes.data(), 10);
  s->Seek(0);
  EXPECT_EQ(s->Status, 0);
  EXPECT_EQ(base->Bytes, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10));
  delete s;
}

TEST(CollectingStream, WithoutHeapThereIsNoStreamAndTheBaseStaysTheCallers) {
  for (std::uint64_t fail : {0u, 1u}) {  // the buffer, then the stream object
    int destroyed = 0;
    RecordingStream base(&destroyed);
    const std::size_t blocks = test::LiveBlocks();
    platform::HeapFailAfter(fail, 1);
    EXPECT_EQ(CollectingStream::Create(&base, 512), nullptr);
    platform::HeapResetControl();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(test::LiveBlocks(), blocks);
  }
}

}  // namespace
}  // namespace quombix
