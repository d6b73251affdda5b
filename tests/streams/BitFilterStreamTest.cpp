/*
 * Checks a filter that reads and writes single bits over a memory stream, by comparing the base's
 * bytes with literal results, with a bit-by-bit model, and between the value and the byte-array
 * transfer calls. Bits fill each byte from the low end, and a byte that is not full stays in the
 * filter until a flush, a seek, a look at the base or destruction. Tests therefore flush before
 * they compare the base. A failure in the base shows up in the filter as ErrBase, with the base's
 * own code in StatusInfo.
 */
#include "streams/BitFilterStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "streams/MemoryStream.h"

namespace quombix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A memory stream holding `content`, positioned at 0.
MemoryStream* StreamWith(const Bytes& content, std::uint16_t capacity = 4096) {
  MemoryStream* m = MemoryStream::Create(capacity);
  if (m == nullptr) return nullptr;
  if (!content.empty()) m->Write(content.data(), static_cast<std::uint16_t>(content.size()));
  m->Seek(0);
  return m;
}

// Copies straight from the block, up to Length, so looking at the bytes moves no position and
// changes no status.
Bytes Contents(MemoryStream& m) { return Bytes(m.Block, m.Block + m.Length); }

// A bit filter over a memory stream it does not own, so the test can look at
// the bytes after the filter is gone.
struct Fixture {
  explicit Fixture(const Bytes& content = {}, std::uint16_t capacity = 4096)
      : Memory(StreamWith(content, capacity)), Bits(new (std::nothrow) BitFilterStream(Memory)) {
    Bits->OwnsBase = false;
  }
  ~Fixture() {
    // The filter goes first: its destructor may still write a partial byte into Memory.
    delete Bits;
    delete Memory;
  }
  MemoryStream* Memory;
  BitFilterStream* Bits;
};

struct WriteCase {
  const char* Name;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> Values;  // value, bit count
  Bytes Expected;
};

// Each value goes in above the bits already there. In the second case 5 takes bits 0 to 2 and 63
// shifted up by 3 is 0x1F8, together 0x1FD, stored low byte first as FD 01. The wide case has 20 +
// 32 + 1 = 53 bits, so it ends in a seventh byte whose top three bits are padding.
TEST(BitFilterStream, WrittenValuesPackLowBitsFirst) {
  const WriteCase cases[] = {
      {"two nibbles and a byte", {{3, 4}, {10, 4}, {197, 8}}, {0xA3, 0xC5}},
      {"three then six bits", {{5, 3}, {63, 6}}, {0xFD, 0x01}},
      {"higher bits of the value are ignored", {{255, 4}}, {0x0F}},
      {"a byte at a half-byte offset", {{0xE, 4}, {0xAB, 8}}, {0xBE, 0x0A}},
      {"wide values", {{0x12345, 20}, {0xFFFFFFFFu, 32}, {1, 1}}, {0x45, 0x23, 0xF1, 0xFF, 0xFF, 0xFF, 0x1F}},
  };
  for (const WriteCase& c : cases) {
    Fixture f;
    for (auto [value, count] : c.Values) f.Bits->WriteValue(value, count);
    f.Bits->Flush();
    EXPECT_EQ(f.Bits->Status, 0) << c.Name;
    EXPECT_EQ(Contents(*f.Memory), c.Expected) << c.Name;
  }
}

TEST(BitFilterStream, ValuesReadBackAfterSeek) {
  Fixture f;
  f.Bits->WriteValue(5, 3);
  f.Bits->WriteValue(63, 6);
  // The ninth bit is still in the filter here. The seek has to write it out as a zero-padded byte,
  // 0x01, or the second read would miss the top bit of 63.
  f.Bits->Seek(0);
  EXPECT_EQ(f.Bits->ReadValue(3), 5u);
  EXPECT_EQ(f.Bits->ReadValue(6), 63u);
  EXPECT_EQ(Contents(*f.Memory), (Bytes{0xFD, 0x01}));
}

TEST(BitFilterStream, WholeByteReadsReturnStoredBytes) {
  Fixture f({0x9C, 0x34, 0x12, 0x77});
  EXPECT_EQ(f.Bits->ReadValue(8), 0x9Cu);
  // Bytes combine low first: 0x34 and then 0x12 give 0x1234.
  EXPECT_EQ(f.Bits->ReadValue(16), 0x1234u);
  EXPECT_EQ(f.Bits->ReadValue(4), 0x7u);
  EXPECT_EQ(f.Bits->ReadValue(4), 0x7u);
  EXPECT_EQ(f.Bits->Status, 0);
}

TEST(BitFilterStream, FlushOnAByteBoundaryWritesNothing) {
  Fixture f({0x21, 0x43});
  f.Bits->Flush();
  EXPECT_EQ(f.Memory->Length, 2);
  EXPECT_EQ(f.Bits->ReadValue(4), 1u);
  f.Bits->Flush();  // reading state, BitPos -4
  EXPECT_EQ(f.Bits->BitPos, -4);
  // The flush must not drop the half-read byte. The 2 left at the top of 0x21 becomes the low
  // nibble, and the 3 at the bottom of 0x43 the high one.
  EXPECT_EQ(f.Bits->ReadValue(8), 0x32u);
  EXPECT_EQ(f.Bits->ReadValue(4), 4u);
  f.Bits->Flush();  // boundary after reading
  EXPECT_EQ(f.Bits->BitPos, 0);
  EXPECT_EQ(Contents(*f.Memory), (Bytes{0x21, 0x43}));
}

TEST(BitFilterStream, FlushedPartialByteIsCompletedInPlace) {
  Fixture f;
  f.Bits->WriteValue(5, 3);
  f.Bits->Flush();
  EXPECT_EQ(Contents(*f.Memory), (Bytes{0x05}));
  // The flush already stored byte 0, yet these five bits belong to it: 5 | 0x1F << 3 is 0xFD.
  // Starting a new byte instead would leave 0x05 followed by 0x1F.
  f.Bits->WriteValue(0x1F, 5);
  f.Bits->Flush();
  EXPECT_EQ(Contents(*f.Memory), (Bytes{0xFD}));
}

TEST(BitFilterStream, WritesInsideTheBaseKeepTheOtherStoredBits) {
  Fixture f({0xFF, 0xFF, 0xFF});
  f.Bits->WriteValue(0, 6);
  f.Bits->WriteValue(0, 4);  // bits 6..7 of byte 0 and 0..1 of byte 1
  // Only two bits of byte 1 were written, so the other six must come from the base. Padding with
  // zeros, as at the end of a stream, would give 0x00 and not 0xFC.
  f.Bits->Flush();
  EXPECT_EQ(Contents(*f.Memory), (Bytes{0x00, 0xFC, 0xFF}));
}

TEST(BitFilterStream, ReadingAfterWritingContinuesInTheSameByte) {
  Fixture f({0xAB, 0xCD});
  // Replaces the low nibble of 0xAB. The next read has to return the high nibble, 0xA, from the
  // stored byte, and the changed byte must still reach the base as 0xA5.
  f.Bits->WriteValue(0x5, 4);
  EXPECT_EQ(f.Bits->ReadValue(4), 0xAu);
  EXPECT_EQ(f.Bits->ReadValue(8), 0xCDu);
  EXPECT_EQ(Contents(*f.Memory), (Bytes{0xA5, 0xCD}));
}

TEST(BitFilterStream, DestructorWritesThePartialByte) {
  // Built by hand because Fixture deletes the base together with the filter, and here the base is
  // examined in between.
  MemoryStream* m = StreamWith({});
  auto* bits = new (std::nothrow) BitFilterStream(m);
  ASSERT_NE(bits, nullptr);
  bits->OwnsBase = false;
  bits->WriteValue(0x6, 4);
  delete bits;
  EXPECT_EQ(Contents(*m), (Bytes{0x06}));
  delete m;
}

TEST(BitFilterStream, BaseFailuresBecomeErrBase) {
  // Room for one byte, while the 12 bits written below need two. The first byte must survive the
  // failure of the second.
  Fixture full({}, 1);
  full.Bits->WriteValue(0xAA, 8);
  full.Bits->WriteValue(0x5, 4);  // the second byte does not fit
  full.Bits->Flush();
  EXPECT_EQ(full.Bits->Status, ErrBase);
  EXPECT_EQ(full.Bits->StatusInfo, ErrWrite);
  EXPECT_EQ(Contents(*full.Memory), (Bytes{0xAA}));

  Fixture past({0x12});
  past.Bits->ReadValue(4);
  past.Bits->ReadValue(16);  // needs two more bytes, has none
  EXPECT_EQ(past.Bits->Status, ErrBase);
  EXPECT_EQ(past.Bits->StatusInfo, ErrRead);
}

// Bit-level model of a stream: writes replace bits, reads return them.
struct BitModel {
  std::vector<bool> Bits;
  // Overwrites in place and grows only when the range passes the end. Bits of `value` above
  // `count` are ignored.
  void Put(std::size_t at, std::uint64_t value, int count) {
    if (Bits.size() < at + count) Bits.resize(at + count, false);
    for (int k = 0; k < count; ++k) Bits[at + k] = (value >> k) & 1;
  }
  // Bits past the end read as zero, which matches the padding of a partial last byte.
  std::uint64_t Get(std::size_t at, int count) const {
    std::uint64_t v = 0;
    for (int k = 0; k < count; ++k)
      if (at + k < Bits.size() && Bits[at + k]) v |= std::uint64_t{1} << k;
    return v;
  }
  // Bit i goes to bit i % 8 of byte i / 8, so bit 9 alone gives 0x02 in byte 1. The size is
  // rounded up to whole bytes.
  Bytes Packed() const {
    Bytes out((Bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < Bits.size(); ++i)
      if (Bits[i]) out[i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
    return out;
  }
};

TEST(BitFilterStream, RandomMixedTransfersMatchABitModel) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    Fixture f;
    BitModel model;
    std::size_t pos = 0;  // bit position of the filter
    for (int op = 0; op < 120; ++op) {
      int kind = static_cast<int>(rng() % 10);
      if (kind < 4) {
        int count = static_cast<int>(rng() % 32) + 1;
        // The mask is computed in 64 bits because `count` can be 32, and shifting a 32-bit one by
        // 32 is undefined.
        std::uint64_t value = rng() & ((std::uint64_t{1} << count) - 1);
        if (kind == 0) {
          f.Bits->WriteValue(static_cast<std::uint32_t>(value), static_cast<std::uint8_t>(count));
        } else {
          std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 24)};
          f.Bits->WriteBits(bytes, count);
        }
        model.Put(pos, value, count);
        pos += count;
      } else if (kind < 7) {
        // Reads stay inside what was written, and inside whole stored bytes.
        std::size_t stored = (model.Bits.size() + 7) / 8 * 8;
        // At the end of the stored bytes the count below would come out as zero.
        if (pos >= stored) continue;
        // `stored` is rounded up, so with 13 bits written a read may take in the three padding
        // bits up to 16, which must be zero.
        int count = static_cast<int>(std::min<std::size_t>(rng() % 32 + 1, stored - pos));
        EXPECT_EQ(f.Bits->ReadValue(static_cast<std::uint8_t>(count)), model.Get(pos, count));
        pos += count;
      } else if (kind == 7) {
        f.Bits->Flush();
      } else {
        std::size_t bytes = (model.Bits.size() + 7) / 8;
        // The range includes `bytes` itself, so some seeks land exactly at the end and later
        // writes append.
        std::size_t to = rng() % (bytes + 1);
        f.Bits->Seek(static_cast<std::int32_t>(to));
        // Flushing pads the partial last byte with zero bits.
        if (model.Bits.size() < bytes * 8) model.Bits.resize(bytes * 8, false);
        pos = to * 8;
      }
    }
    f.Bits->Flush();
    ASSERT_EQ(f.Bits->Status, 0);
    BitModel padded = model;
    padded.Bits.resize((model.Bits.size() + 7) / 8 * 8, false);
    Bytes got = Contents(*f.Memory), want = padded.Packed();
    // Reports the first differing byte by its index, counting a byte missing on either side as a
    // difference. The assertion after the loop then ends the test.
    for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i)
      if (i >= got.size() || i >= want.size() || got[i] != want[i]) {
        ADD_FAILURE() << "round " << round << " byte " << i << " of " << got.size() << "/" << want.size();
        break;
      }
    ASSERT_EQ(got, want) << "round " << round;
  }
}

TEST(BitFilterStream, AppendingFastPathGivesTheSameBytesAsWriteBits) {
  std::mt19937 rng(99);
  Fixture values;
  Fixture bits;
  for (int i = 0; i < 3000; ++i) {
    // About a third whole bytes, a third nibbles, and the rest 0 to 8 bits, so transfers keep
    // moving between aligned and unaligned positions and empty ones occur too.
    std::uint8_t count = (rng() % 3 == 0) ? 8 : (rng() % 2 ? 4 : static_cast<std::uint8_t>(rng() % 9));
    // All 32 bits are random, so both calls must ignore those above `count`.
    std::uint32_t value = static_cast<std::uint32_t>(rng());
    values.Bits->WriteValue(value, count);
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), 0, 0};
    bits.Bits->WriteBits(bytes, count);
    // Both filters flush at the same step, so the comparison also covers writing on after a flush,
    // in the middle of a byte or at its edge.
    if (rng() % 97 == 0) {
      values.Bits->Flush();
      bits.Bits->Flush();
    }
  }
  values.Bits->Flush();
  bits.Bits->Flush();
  EXPECT_EQ(Contents(*values.Memory), Contents(*bits.Memory));
  EXPECT_EQ(values.Bits->BitPos, bits.Bits->BitPos);
}

TEST(BitFilterStream, ReadValueFastPathGivesTheSameValuesAsReadBits) {
  std::mt19937 rng(17);
  Bytes data(3000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  Fixture values(data);
  Fixture bits(data);
  // Reads average four bits, so 4000 of them use about 2000 of the 3000 bytes and should not run
  // out of data.
  for (int i = 0; i < 4000; ++i) {
    std::uint8_t count = rng() % 2 ? 4 : static_cast<std::uint8_t>(rng() % 9);
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    bits.Bits->ReadBits(bytes, count);
    ASSERT_EQ(values.Bits->ReadValue(count), static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8)) << i;
    ASSERT_EQ(values.Bits->BitPos, bits.Bits->BitPos) << i;
  }
  EXPECT_EQ(values.Bits->Status, 0);
}

// Appended bytes wait in Pending; every operation that looks at the base
// hands them over first, so the base, Position and Size are as if each byte
// had been written at once.
TEST(BitFilterStream, PendingBytesAreHandedOverBeforeTheBaseIsLookedAt) {
  const int Nibbles = 3 * BitFilterStream::PendingSize + 7;  // past several hand-overs, odd
  Bytes expected;
  for (int i = 0; i + 1 < Nibbles; i += 2)
    expected.push_back(static_cast<std::uint8_t>((i % 16) | ((i + 1) % 16) << 4));
  // Taken before the partial byte is added, so it counts whole bytes only.
  const std::int32_t complete = static_cast<std::int32_t>(expected.size());
  expected.push_back(static_cast<std::uint8_t>((Nibbles - 1) % 16));  // the partial byte

  using Look = std::function<void(Fixture&)>;
  const std::pair<const char*, Look> looks[] = {
      {"Position", [&](Fixture& f) { EXPECT_EQ(f.Bits->Position(), complete); }},
      {"Size", [&](Fixture& f) { EXPECT_EQ(f.Bits->Size(), complete); }},
      {"Flush", [&](Fixture& f) { f.Bits->Flush(); }},
      {"Seek", [&](Fixture& f) { f.Bits->Seek(0); }},
      {"Write", [&](Fixture& f) { f.Bits->Write(nullptr, 0); }},
      {"Read", [&](Fixture& f) { f.Bits->Read(nullptr, 0); }},
      {"ReadBits", [&](Fixture& f) { std::uint8_t b = 0; f.Bits->ReadBits(&b, 4); }},
      {"WriteBits", [&](Fixture& f) { std::uint8_t b = 0; f.Bits->WriteBits(&b, 0); f.Bits->Flush(); }},
  };
  for (const auto& [name, look] : looks) {
    // A fresh filter for each look, because one look already empties Pending.
    Fixture f;
    for (int i = 0; i < Nibbles; ++i) f.Bits->WriteValue(static_cast<std::uint32_t>(i), 4);
    // Without this check a look could pass with all its bytes already in the base, and prove
    // nothing.
    EXPECT_LT(f.Memory->Length, complete) << name << ": bytes are collected";
    look(f);
    Bytes got = Contents(*f.Memory);
    // Some looks, such as Flush, also store the partial byte, so the base may hold more than
    // `complete` bytes. Only the whole ones are compared.
    ASSERT_GE(got.size(), static_cast<std::size_t>(complete)) << name;
    EXPECT_EQ(Bytes(got.begin(), got.begin() + complete), Bytes(expected.begin(), expected.begin() + complete))
        << name;
    EXPECT_EQ(f.Bits->Status, 0) << name;
  }

  // Position and Size stay right while appending goes on after a look.
  Fixture f;
  for (int i = 0; i < Nibbles; ++i) {
    f.Bits->WriteValue(static_cast<std::uint32_t>(i), 4);
    // The step is odd, so looks fall on both halves of a byte. At i = 301 there are 302 nibbles,
    // or 151 full bytes, but Position is 150 because the last one is not yet counted.
    if (i % 301 == 0) {
      ASSERT_EQ(f.Bits->Position(), i / 2) << i;  // a just-completed byte waits in BitBuffer
    }
  }
  f.Bits->Flush();
  EXPECT_EQ(Contents(*f.Memory), expected);
  EXPECT_EQ(f.Bits->Size(), static_cast<std::int32_t>(expected.size()));

  // The destructor hands them over too.
  MemoryStream* m = StreamWith({});
  auto* bits = new (std::nothrow) BitFilterStream(m);
  ASSERT_NE(bits, nullptr);
  bits->OwnsBase = false;
  for (int i = 0; i < Nibbles; ++i) bits->WriteValue(static_cast<std::uint32_t>(i), 4);
  delete bits;
  EXPECT_EQ(Contents(*m), expected);
  delete m;
}

TEST(BitFilterStream, AFailedHandOverSurfacesAndStopsTheStream) {
  // A base with room for less than one hand-over.
  Fixture f({}, 100);
  for (int i = 0; i < 4 * BitFilterStream::PendingSize; ++i) f.Bits->WriteValue(0xA, 4);
  EXPECT_EQ(f.Bits->Status, ErrBase);
  EXPECT_EQ(f.Bits->StatusInfo, ErrWrite);
  // After the failure neither a write nor a flush may reach the base or replace the status.
  f.Bits->WriteValue(0x5, 4);
  f.Bits->Flush();
  EXPECT_EQ(f.Bits->Status, ErrBase);
  // The refused hand-over stores nothing, not even the 100 bytes that would have fitted.
  EXPECT_EQ(f.Memory->Length, 0);

  // Found at the next look when the pending bytes did not fill up.
  Fixture late({}, 100);
  // 300 nibbles are 150 bytes: more than the base can take, but too few to fill Pending, so no
  // write has failed yet.
  for (int i = 0; i < 2 * 150; ++i) late.Bits->WriteValue(0xA, 4);
  EXPECT_EQ(late.Bits->Status, 0);
  // This call hands the bytes over and so causes the failure, which is why Status is checked both
  // before and after it.
  EXPECT_EQ(late.Bits->Position(), 0);
  EXPECT_EQ(late.Bits->Status, ErrBase);
  EXPECT_EQ(late.Bits->StatusInfo, ErrWrite);
}

}  // namespace
}  // namespace quombix
