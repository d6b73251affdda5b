// The stream contract: CopyFrom, WriteString, and a filter's position offset,
// error propagation and recovery, and ownership of its base.

#include <gtest/gtest.h>

#include "streams/FilterStream.h"
#include "tests/streams/StreamDoubles.h"

namespace quombix {
namespace {

using test::Pattern;
using test::RecordingStream;

// Filters and the plain stream methods are run over recording bases that log the calls they get
// and can be told to refuse writes, so a test can check the caller's side and the base's side
// together. The contents and position are set directly here, which leaves the logs empty. A filter
// owns its base by default, so a base pointer held by a test is valid only while the filter lives,
// unless OwnsBase is cleared.
RecordingStream* BaseOf(std::size_t size, std::int32_t position, int* destroyed = nullptr) {
  auto* base = new (std::nothrow) RecordingStream(destroyed);
  base->Bytes = Pattern(size);
  base->Offset = position;
  return base;
}

TEST(FilterStream, PositionZeroIsTheBasePositionAtConstruction) {
  FilterStream filter(BaseOf(1500, 1000));
  EXPECT_EQ(filter.StartPos, 1000);
  EXPECT_EQ(filter.Position(), 0);
  // The size is counted from the start position too: 1500 - 1000 = 500.
  EXPECT_EQ(filter.Size(), 500);
  filter.Seek(10);
  EXPECT_EQ(filter.Base->Position(), 1010);
  std::uint8_t b[2];
  filter.Read(b, 2);
  EXPECT_EQ(b[0], Pattern(1500)[1010]);
  EXPECT_EQ(filter.Position(), 12);
  EXPECT_EQ(filter.Status, 0);
}

TEST(FilterStream, MadeOverAFailedBaseIsFailedAndDoesNothing) {
  RecordingStream* base = BaseOf(100, 40);
  base->SetError(ErrWrite, 0);
  FilterStream filter(base);
  EXPECT_EQ(filter.Status, ErrBase);
  EXPECT_EQ(filter.StatusInfo, ErrWrite);
  // The base stands at 40, but a failed base is not asked for its position, so StartPos stays 0.
  EXPECT_EQ(filter.StartPos, 0);
  filter.Seek(3);
  filter.Write("x", 1);
  EXPECT_TRUE(base->Seeks.empty());
  EXPECT_TRUE(base->Writes.empty());
  EXPECT_EQ(base->Status, ErrWrite);
}

TEST(FilterStream, BaseWriteFailureLatchesUntilClearedThenTheNextCallRecovers) {
  RecordingStream* base = BaseOf(100, 0);
  FilterStream filter(base);
  base->FailWrites = true;
  filter.Write("abc", 3);
  EXPECT_EQ(filter.Status, ErrBase);
  EXPECT_EQ(filter.StatusInfo, ErrWrite);
  base->FailWrites = false;
  filter.Write("abc", 3);  // ignored while failed
  // The log counts the refused attempt, so a size of 1 shows that the second write never reached
  // the base.
  EXPECT_EQ(base->Writes.size(), 1u);

  filter.ClearError();
  EXPECT_EQ(base->Status, ErrWrite);  // still stale until the next forwarding call
  // ClearError resets the filter alone. The next forwarded call clears the base's old error before
  // passing the operation on; without that the filter would pick the stale error up again.
  filter.Seek(20);
  EXPECT_EQ(filter.Status, 0);
  EXPECT_EQ(base->Status, 0);
  EXPECT_EQ(base->Position(), 20);
}

TEST(FilterStream, ErrorsNestThroughFilterOverFilter) {
  RecordingStream* base = BaseOf(10, 0);
  FilterStream outer(new (std::nothrow) FilterStream(base));
  base->FailWrites = true;
  outer.Write("a", 1);
  EXPECT_EQ(outer.Status, ErrBase);
  // A filter records only the status of its direct base. The outer one sees the inner's ErrBase,
  // so the root cause has to be read from the inner filter's StatusInfo.
  EXPECT_EQ(outer.StatusInfo, ErrBase);
  EXPECT_EQ(static_cast<FilterStream*>(outer.Base)->StatusInfo, ErrWrite);
}

TEST(FilterStream, OwnsBaseDecidesWhetherTheBaseIsDestroyed) {
  int destroyed = 0;
  RecordingStream* kept = BaseOf(10, 0, &destroyed);
  {
    FilterStream filter(kept);
    // The flag is read at destruction, so it can be changed after the filter is made.
    filter.OwnsBase = false;
  }
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(kept->Flushes, 1);  // the filter's flush ran on destruction
  kept->Write("z", 1);
  EXPECT_EQ(kept->Status, 0);
  {
    FilterStream filter(kept);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(Stream, CopyFromMovesPiecesOfAtMost1024Bytes) {
  struct Case {
    std::int32_t Count;
    std::vector<std::uint16_t> Pieces;
  };
  // 2500 bytes go as 1024 + 1024 + 452, and a count of 0 makes no call on either stream.
  for (const Case& c : {Case{0, {}}, Case{1024, {1024}}, Case{2500, {1024, 1024, 452}}}) {
    RecordingStream source;
    source.Bytes = Pattern(3000);
    RecordingStream target;
    target.CopyFrom(source, c.Count);
    EXPECT_EQ(source.Reads, c.Pieces) << c.Count;
    EXPECT_EQ(target.Writes, c.Pieces) << c.Count;
    std::vector<std::uint8_t> expected(source.Bytes.begin(), source.Bytes.begin() + c.Count);
    EXPECT_EQ(target.Bytes, expected);
  }
}

TEST(Stream, CopyFromGoesOnPastErrors) {
  RecordingStream source;  // empty: every read fails
  RecordingStream target;
  target.CopyFrom(source, 2048);
  EXPECT_EQ(source.Reads.size(), 2u);
  // Both pieces are written although both reads failed, and the target reports no error. A caller
  // has to check the source's Status as well.
  EXPECT_EQ(target.Writes.size(), 2u);
  EXPECT_EQ(source.Status, ErrRead);
  EXPECT_EQ(target.Status, 0);
}

TEST(Stream, WriteStringWritesTheLengthByteAndTheCharacters) {
  struct Case {
    const PString* Text;
    std::vector<std::uint8_t> Bytes;
  };
  PString empty;
  PString abc("abc");
  PString longest(std::string(255, 'x'));
  std::vector<std::uint8_t> longBytes(256, 'x');
  longBytes[0] = 255;
  // A null string is written like an empty one, as a single zero byte. The longest has 255
  // characters, the most a length byte can express, and makes 256 bytes.
  for (const Case& c : {Case{nullptr, {0}}, Case{&empty, {0}}, Case{&abc, {3, 97, 98, 99}},
                        Case{&longest, longBytes}}) {
    RecordingStream s;
    s.WriteString(c.Text);
    EXPECT_EQ(s.Bytes, c.Bytes);
    // Length and characters go out in one write, so a base cannot accept the one and refuse the
    // other.
    EXPECT_EQ(s.Writes.size(), 1u);
  }
}

}  // namespace
}  // namespace quombix
