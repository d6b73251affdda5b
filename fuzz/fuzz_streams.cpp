// Work streams under a script of operations, each checked against a plain
// byte array. The input sets up the storage (a heap budget, a few pages of
// emulated expanded memory, a little emulated extended memory, a TEMP
// directory that exists or not) and one to
// three work streams with small blocks and their own storage orders, then
// runs up to 96 operations on them: writes, seeks, reads (also past the end),
// truncations, flushes, sessions of bit reads and writes through a
// BitFilterStream, and topic texts coded and decoded through CompressStream.
// Afterwards every heap block, expanded-memory page, extended-memory block
// and temporary file must be released.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzModels.h"
#include "fuzz/FuzzScratch.h"
#include "platform/ExpandedMemory.h"
#include "platform/Heap.h"
#include "platform/Program.h"
#include "platform/XmsDriver.h"
#include "streams/BitFilterStream.h"
#include "streams/WorkStream.h"
#include "streams/XmsLayer.h"
#include "tests/support/VectorStream.h"
#include "writer/CompressStream.h"

using namespace quombix;
using quombix::test::VectorStream;
using quombix::fuzz::NibbleModel;

namespace {

// Every spill adds a chain level that each access passes through, so the
// contents and the block size are bounded to keep chains a few hundred deep.
constexpr std::size_t MaxModelSize = 1 << 16;

// A coded topic text written at Start, with the bytes it was coded to.
struct Coded {
  std::size_t Start;
  std::vector<std::uint8_t> Text;
  std::vector<std::uint8_t> Bytes;
};

struct Subject {
  WorkStream* Stream = nullptr;
  std::vector<std::uint8_t> Model;  // the expected contents
  std::size_t Pos = 0;              // the expected position
  std::vector<Coded> Texts;         // coded texts that may still be intact
};

// QUOMBIX_FUZZ_VERBOSE set: each operation is traced on standard error.
bool Verbose() {
  static const bool verbose = std::getenv("QUOMBIX_FUZZ_VERBOSE") != nullptr;
  return verbose;
}

void CheckShape(Subject& s) {
  if (Verbose())
    std::fprintf(stderr, "  -> status %d/%d size %d (model %zu) pos %d (model %zu) block start %d\n",
                 s.Stream->Status, s.Stream->StatusInfo, s.Stream->Size(), s.Model.size(),
                 s.Stream->Position(), s.Pos, s.Stream->BlockStart);
  FUZZ_CHECK(s.Stream->Status == 0);
  FUZZ_CHECK(s.Stream->Size() == static_cast<std::int32_t>(s.Model.size()));
  FUZZ_CHECK(s.Stream->Position() == static_cast<std::int32_t>(s.Pos));
}

// After a failure: clear it, and put the stream where the model says.
void Resync(Subject& s) {
  s.Stream->ClearError();
  s.Stream->Seek(static_cast<std::int32_t>(s.Pos));
  CheckShape(s);
}

// The one failure a script may meet: no storage left for a write at the end.
bool OutOfStorage(const Subject& s) {
  return s.Stream->Status == ErrBase && s.Stream->StatusInfo == ErrWrite;
}

// After a bit or coder session that ran out of storage, with the model
// holding everything the session meant to write: the stream must hold a
// prefix of it, up to the byte the failure cut (which becomes the model's).
void AcceptShortage(Subject& s, std::size_t start) {
  s.Stream->ClearError();
  std::vector<std::uint8_t> got(static_cast<std::size_t>(s.Stream->Size()));
  s.Stream->Seek(0);
  for (std::size_t p = 0; p < got.size(); p += 0xFFFF)
    s.Stream->Read(got.data() + p, static_cast<std::uint16_t>(std::min<std::size_t>(0xFFFF, got.size() - p)));
  FUZZ_CHECK(s.Stream->Status == 0);
  FUZZ_CHECK(got.size() <= s.Model.size());
  if (!got.empty())
    FUZZ_CHECK(std::equal(got.begin(), got.end() - 1, s.Model.begin()));
  s.Model = got;
  s.Pos = std::min(start, got.size());
  s.Stream->Seek(static_cast<std::int32_t>(s.Pos));
  CheckShape(s);
}

void Fill(std::vector<std::uint8_t>& bytes, std::size_t count, std::uint8_t seed, FuzzedDataProvider& in) {
  bytes = in.ConsumeBytes<std::uint8_t>(std::min<std::size_t>(count, 64));
  while (bytes.size() < count) bytes.push_back(static_cast<std::uint8_t>(seed + bytes.size() * 7));
}

void DoWrite(Subject& s, FuzzedDataProvider& in) {
  auto count = in.ConsumeIntegralInRange<std::uint16_t>(0, 20000);
  if (s.Pos + count > MaxModelSize) return;
  std::vector<std::uint8_t> bytes;
  Fill(bytes, count, in.ConsumeIntegral<std::uint8_t>(), in);
  s.Stream->Write(bytes.data(), count);
  std::size_t written = count;
  if (s.Stream->Status != 0) {
    // Storage ran out: what was written stays, and the position marks its end.
    s.Stream->ClearError();
    std::int32_t end = s.Stream->Position();
    FUZZ_CHECK(end >= static_cast<std::int32_t>(s.Pos) && end <= static_cast<std::int32_t>(s.Pos + count));
    written = static_cast<std::size_t>(end) - s.Pos;
    FUZZ_CHECK(s.Pos + written >= s.Model.size());  // only a write at the end can run out
  }
  if (s.Pos + written > s.Model.size()) s.Model.resize(s.Pos + written);
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(written), s.Model.begin() + static_cast<std::ptrdiff_t>(s.Pos));
  s.Pos += written;
  CheckShape(s);
}

void DoRead(Subject& s, FuzzedDataProvider& in) {
  auto count = in.ConsumeIntegralInRange<std::uint16_t>(0, 20000);
  std::vector<std::uint8_t> got(count, 0xA5);
  s.Stream->Read(got.data(), count);
  if (s.Pos + count <= s.Model.size()) {
    FUZZ_CHECK(s.Stream->Status == 0);
    FUZZ_CHECK(std::equal(got.begin(), got.end(), s.Model.begin() + static_cast<std::ptrdiff_t>(s.Pos)));
    s.Pos += count;
    CheckShape(s);
  } else {
    FUZZ_CHECK(s.Stream->Status != 0);
    Resync(s);
  }
}

void DoSeek(Subject& s, FuzzedDataProvider& in) {
  s.Pos = in.ConsumeIntegralInRange<std::size_t>(0, s.Model.size());
  s.Stream->Seek(static_cast<std::int32_t>(s.Pos));
  CheckShape(s);
}

void DoTruncate(Subject& s) {
  s.Stream->Truncate();
  // A chain can only cut inside its newest block.
  if (s.Pos >= static_cast<std::size_t>(s.Stream->BlockStart)) {
    FUZZ_CHECK(s.Stream->Status == 0);
    s.Model.resize(s.Pos);
    CheckShape(s);
  } else {
    FUZZ_CHECK(s.Stream->Status != 0);
    Resync(s);
  }
}

bool Bit(const std::vector<std::uint8_t>& bytes, std::size_t bit) {
  return (bytes[bit / 8] >> (bit % 8)) & 1;
}

// A session of bit transfers from the current position; the bit model is the
// same byte array, bit 0 of each byte first.
void DoBits(Subject& s, FuzzedDataProvider& in) {
  const std::size_t start = s.Pos;
  std::size_t cursor = 8 * start;  // absolute bit position
  bool ranOut = false;             // the storage ran out
  {
    BitFilterStream bits(s.Stream);
    bits.OwnsBase = false;
    int steps = in.ConsumeIntegralInRange(1, 24);
    for (int i = 0; i < steps && in.remaining_bytes() > 0; ++i) {
      const int kind = in.ConsumeIntegralInRange(0, 5);
      if (Verbose()) std::fprintf(stderr, "  bits %d at bit %zu\n", kind, cursor);
      switch (kind) {
        case 0: {  // WriteValue
          auto count = in.ConsumeIntegralInRange<std::uint8_t>(0, 32);
          auto value = in.ConsumeIntegral<std::uint32_t>();
          if (cursor + count > 8 * MaxModelSize) break;
          bits.WriteValue(value, count);
          if (s.Model.size() * 8 < cursor + count) s.Model.resize((cursor + count + 7) / 8, 0);
          for (std::uint8_t b = 0; b < count; ++b) {
            auto& byte = s.Model[(cursor + b) / 8];
            std::uint8_t mask = static_cast<std::uint8_t>(1u << ((cursor + b) % 8));
            byte = static_cast<std::uint8_t>(((value >> b) & 1) ? byte | mask : byte & ~mask);
          }
          cursor += count;
          break;
        }
        case 1: {  // ReadValue, within the contents
          auto count = in.ConsumeIntegralInRange<std::uint8_t>(0, 32);
          if (cursor + count > 8 * s.Model.size()) break;
          std::uint32_t expected = 0;
          for (std::uint8_t b = 0; b < count; ++b)
            if (Bit(s.Model, cursor + b)) expected |= 1u << b;
          std::uint32_t got = bits.ReadValue(count);
          // A read first hands over what was written; that may find no room.
          if (bits.Status != 0) break;
          FUZZ_CHECK(got == expected);
          cursor += count;
          break;
        }
        case 2: {  // WriteBits, longer fields
          auto count = in.ConsumeIntegralInRange<std::int32_t>(0, 200);
          if (cursor + static_cast<std::size_t>(count) > 8 * MaxModelSize) break;
          std::vector<std::uint8_t> field;
          Fill(field, static_cast<std::size_t>(count + 7) / 8, in.ConsumeIntegral<std::uint8_t>(), in);
          bits.WriteBits(field.data(), count);
          if (s.Model.size() * 8 < cursor + count) s.Model.resize((cursor + count + 7) / 8, 0);
          for (std::int32_t b = 0; b < count; ++b) {
            auto& byte = s.Model[(cursor + b) / 8];
            std::uint8_t mask = static_cast<std::uint8_t>(1u << ((cursor + b) % 8));
            byte = static_cast<std::uint8_t>(Bit(field, static_cast<std::size_t>(b)) ? byte | mask : byte & ~mask);
          }
          cursor += static_cast<std::size_t>(count);
          break;
        }
        case 3: {  // ReadBits
          auto count = in.ConsumeIntegralInRange<std::int32_t>(0, 200);
          if (cursor + static_cast<std::size_t>(count) > 8 * s.Model.size()) break;
          std::vector<std::uint8_t> got(static_cast<std::size_t>(count + 7) / 8 + 1, 0xA5);
          bits.ReadBits(got.data(), count);
          if (bits.Status != 0) break;
          for (std::int32_t b = 0; b < count; ++b)
            FUZZ_CHECK(Bit(got, static_cast<std::size_t>(b)) == Bit(s.Model, cursor + b));
          if (count % 8 != 0) FUZZ_CHECK((got[count / 8] >> (count % 8)) == 0);
          cursor += static_cast<std::size_t>(count);
          break;
        }
        case 4:
          bits.Flush();
          break;
        case 5: {  // Seek, to a byte of the contents from the session's start
          std::size_t target = in.ConsumeIntegralInRange<std::size_t>(start, s.Model.size());
          bits.Seek(static_cast<std::int32_t>(target - start));
          cursor = 8 * target;
          break;
        }
      }
      if (bits.Status != 0) {
        if (Verbose())
          std::fprintf(stderr, "  bits failed: %d/%d, work stream %d/%d\n", bits.Status,
                       bits.StatusInfo, s.Stream->Status, s.Stream->StatusInfo);
        FUZZ_CHECK(OutOfStorage(s));
        ranOut = true;
        break;
      }
    }
  }
  // The last partial byte goes out when the session ends, and may find no room.
  if (ranOut || s.Stream->Status != 0) {
    FUZZ_CHECK(OutOfStorage(s));
    AcceptShortage(s, start);
    return;
  }
  FUZZ_CHECK(s.Stream->Size() == static_cast<std::int32_t>(s.Model.size()));
  s.Pos = start;
  s.Stream->Seek(static_cast<std::int32_t>(start));
  CheckShape(s);
}

CompressionTable TableFrom(FuzzedDataProvider& in) {
  CompressionTable table{};
  table.Kind = CompressionNibble;
  for (auto& c : table.Chars) c = in.ConsumeIntegral<std::uint8_t>();
  return table;
}

// Codes a text (without 0x01) and the end byte at the current position.
void DoCompress(Subject& s, FuzzedDataProvider& in, const CompressionTable& table) {
  std::vector<std::uint8_t> text;
  Fill(text, in.ConsumeIntegralInRange<std::size_t>(0, 3000), in.ConsumeIntegral<std::uint8_t>(), in);
  for (auto& c : text)
    if (c == EndOfText) c = 'A';
  if (s.Pos + text.size() * 2 + 8 > MaxModelSize) return;
  NibbleModel model(table);
  model.Write(text.data(), text.size());
  model.Write(&EndOfText, 1);
  model.Flush();
  std::vector<std::uint8_t> bytes = model.Packed();
  const std::size_t start = s.Pos;
  bool ok = true;
  {
    CompressStream coder(s.Stream, &table);
    coder.OwnsBase = false;
    for (std::size_t p = 0; p < text.size(); p += 700)
      coder.Write(text.data() + p, static_cast<std::uint16_t>(std::min<std::size_t>(700, text.size() - p)));
    coder.Write(&EndOfText, 1);
    coder.Flush();
    ok = coder.Status == 0;
    if (!ok) FUZZ_CHECK(OutOfStorage(s));
  }
  // A half-used last byte keeps the stored high half of a byte it overwrites.
  const std::size_t last = start + bytes.size() - 1;
  if (model.Nibbles() % 2 == 1 && last < s.Model.size())
    bytes.back() = static_cast<std::uint8_t>((bytes.back() & 0x0F) | (s.Model[last] & 0xF0));
  if (start + bytes.size() > s.Model.size()) s.Model.resize(start + bytes.size());
  std::copy(bytes.begin(), bytes.end(), s.Model.begin() + static_cast<std::ptrdiff_t>(start));
  if (!ok) {
    // What was written is a prefix of the code.
    AcceptShortage(s, start);
    return;
  }
  s.Pos = start + bytes.size();
  s.Stream->Seek(static_cast<std::int32_t>(s.Pos));
  CheckShape(s);
  s.Texts.push_back({start, std::move(text), std::move(bytes)});
}

// Decodes a coded text that is still intact, through Read or CopyTextTo.
void DoDecompress(Subject& s, FuzzedDataProvider& in, const CompressionTable& table) {
  if (s.Texts.empty()) return;
  const Coded& c = s.Texts[in.ConsumeIntegralInRange<std::size_t>(0, s.Texts.size() - 1)];
  if (c.Start + c.Bytes.size() > s.Model.size() ||
      !std::equal(c.Bytes.begin(), c.Bytes.end(), s.Model.begin() + static_cast<std::ptrdiff_t>(c.Start)))
    return;
  s.Stream->Seek(static_cast<std::int32_t>(c.Start));
  {
    CompressStream decoder(s.Stream, &table);
    decoder.OwnsBase = false;
    if (in.ConsumeBool()) {
      std::vector<std::uint8_t> got(c.Text.size() + 1);
      decoder.Read(got.data(), static_cast<std::uint16_t>(got.size()));
      FUZZ_CHECK(decoder.Status == 0);
      FUZZ_CHECK(std::equal(c.Text.begin(), c.Text.end(), got.begin()));
      FUZZ_CHECK(got.back() == EndOfText);
    } else {
      VectorStream dest;
      decoder.CopyTextTo(dest);
      // CopyTextTo decodes up to 512 characters at a time and may run past
      // the end of the stream behind the end byte: a read error then, but
      // the text itself must be whole.
      FUZZ_CHECK(decoder.Status == 0 || decoder.StatusInfo == ErrBase);
      FUZZ_CHECK(dest.Bytes == c.Text);
    }
  }
  // Decoding may read ahead up to the end of the stream.
  s.Stream->ClearError();
  Resync(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static const std::string temp = [] {
    std::string dir = quombix::fuzz::ScratchDir() + "temp/";
    std::string make = "mkdir -p " + dir;
    if (std::system(make.c_str()) != 0) quombix::fuzz::Fail("cannot make the TEMP directory");
    return dir;
  }();
  static const std::string missing = quombix::fuzz::ScratchDir() + "no such directory/";

  platform::HeapResetControl();
  const auto baseline = platform::HeapStatistics();
  const std::uint8_t setup = in.ConsumeIntegral<std::uint8_t>();
  // Heap budget: none, or up to 96 KiB for blocks, chains and file buffers.
  if (setup & 1) platform::HeapSetByteLimit(baseline.LiveBytes + in.ConsumeIntegralInRange<std::size_t>(0, 96 * 1024));
  const auto pages = static_cast<std::uint16_t>((setup >> 1) & 7);
  if (pages > 0) platform::EmsInstall(pages); else platform::EmsUninstall();
  platform::SetEnvironmentOverride("TEMP", (setup & 0x10) ? missing.c_str() : temp.c_str());
  // Extended memory: none, or up to 128 KiB of the emulated driver.
  std::uint16_t xmsKilobytes = 0;
  if (setup & 0x20) xmsKilobytes = in.ConsumeIntegralInRange<std::uint16_t>(1, 128);
  if (xmsKilobytes > 0) platform::XmsInstall(xmsKilobytes); else platform::XmsUninstall();
  const CompressionTable table = TableFrom(in);
  if (Verbose())
    std::fprintf(stderr, "setup: heap limit %d, EMS pages %u, XMS %u KiB, TEMP %s\n", setup & 1,
                 pages, xmsKilobytes, (setup & 0x10) ? "missing" : "present");

  std::vector<Subject> subjects(in.ConsumeIntegralInRange(1, 3));
  for (Subject& s : subjects) {
    auto blockSize = in.ConsumeIntegralInRange<std::int32_t>(256, 20000);
    StorageKinds kinds{};
    for (auto& k : kinds) k = in.ConsumeIntegralInRange<std::uint8_t>(0, 5);
    s.Stream = new (std::nothrow) WorkStream(AllocateStorage, 0, blockSize, kinds);
    if (Verbose())
      std::fprintf(stderr, "stream: block %d kinds %d %d %d %d status %d\n", blockSize, kinds[0],
                   kinds[1], kinds[2], kinds[3], s.Stream != nullptr ? s.Stream->Status : -99);
    if (s.Stream != nullptr && s.Stream->Status != 0) {
      FUZZ_CHECK(s.Stream->Status == ErrBase && s.Stream->StatusInfo == ErrWrite);
      delete s.Stream;
      s.Stream = nullptr;
    }
  }

  for (int op = 0; op < 96 && in.remaining_bytes() > 0; ++op) {
    Subject& s = subjects[in.ConsumeIntegralInRange<std::size_t>(0, subjects.size() - 1)];
    auto what = in.ConsumeIntegralInRange(0, 9);
    if (s.Stream == nullptr) continue;
    if (Verbose())
      std::fprintf(stderr, "op %d on stream %zu at %zu of %zu\n", what,
                   static_cast<std::size_t>(&s - subjects.data()), s.Pos, s.Model.size());
    switch (what) {
      case 0: case 1: DoWrite(s, in); break;
      case 2: DoRead(s, in); break;
      case 3: DoSeek(s, in); break;
      case 4: DoTruncate(s); break;
      case 5: s.Stream->Flush(); CheckShape(s); break;
      case 6: DoBits(s, in); break;
      case 7: DoCompress(s, in, table); break;
      case 8: DoDecompress(s, in, table); break;
      case 9: s.Pos = s.Model.size(); s.Stream->Seek(static_cast<std::int32_t>(s.Pos)); CheckShape(s); break;
    }
  }

  // Everything written reads back in one pass at the end.
  for (Subject& s : subjects) {
    if (s.Stream == nullptr) continue;
    s.Stream->Seek(0);
    std::vector<std::uint8_t> all(s.Model.size());
    for (std::size_t p = 0; p < all.size(); p += 0xFFFF)
      s.Stream->Read(all.data() + p, static_cast<std::uint16_t>(std::min<std::size_t>(0xFFFF, all.size() - p)));
    FUZZ_CHECK(s.Stream->Status == 0);
    FUZZ_CHECK(all == s.Model);
    delete s.Stream;
  }

  const auto after = platform::HeapStatistics();
  FUZZ_CHECK(after.LiveBlocks == baseline.LiveBlocks);
  FUZZ_CHECK(after.LiveBytes == baseline.LiveBytes);
  FUZZ_CHECK(platform::EmsUnallocatedPages() == platform::EmsTotalPages());
  FUZZ_CHECK(quombix::fuzz::CountEntries(temp) == 0);
  if (xmsKilobytes > 0) {
    FUZZ_CHECK(platform::XmsHandlesInUse() == 0);
    FUZZ_CHECK(platform::XmsFreeKilobytes() == xmsKilobytes);
  }
  platform::HeapResetControl();
  platform::EmsUninstall();
  platform::XmsUninstall();
  return 0;
}
