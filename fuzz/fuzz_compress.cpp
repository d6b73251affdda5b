// The nibble code of topic texts: any text, coded with any table of kind 2,
// must give exactly the bytes the code defines (checked against a coder
// written here from the code's rules) and must decode to itself through
// Read, ReadLine and CopyTextTo.
//
// Input: flags, ReadLine's max, write piece size, flush interval, the 14
// table characters, then the text.
//   flags bit 0: drop every 0x01 from the text, so that CopyTextTo must
//                return all of it (otherwise it stops at the first 0x01)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzModels.h"
#include "fuzz/FuzzScratch.h"
#include "platform/Heap.h"
#include "tests/support/VectorStream.h"
#include "writer/CompressStream.h"

using namespace quombix;
using quombix::test::VectorStream;
using quombix::fuzz::NibbleModel;

namespace {

// A decoder over the coded bytes from position 0; the bytes stay the caller's.
class Decoder final : public CompressStream {
 public:
  Decoder(VectorStream& coded, const CompressionTable& table)
      : CompressStream(Rewound(coded), &table) {
    OwnsBase = false;
  }

 private:
  static VectorStream* Rewound(VectorStream& coded) {
    coded.ClearError();
    coded.Offset = 0;
    return &coded;
  }
};

void CheckRead(VectorStream& coded, const CompressionTable& table, const std::vector<std::uint8_t>& text) {
  Decoder d(coded, table);
  std::vector<std::uint8_t> got(text.size() + 1);
  d.Read(got.data(), static_cast<std::uint16_t>(got.size()));
  FUZZ_CHECK(d.Status == 0);
  FUZZ_CHECK(std::equal(text.begin(), text.end(), got.begin()));
  FUZZ_CHECK(got.back() == EndOfText);
}

void CheckReadLine(VectorStream& coded, const CompressionTable& table,
                   const std::vector<std::uint8_t>& text, std::uint16_t max) {
  Decoder d(coded, table);
  std::vector<std::uint8_t> line(max + 1u);
  std::size_t p = 0;
  for (;;) {
    // Only lines that end inside the text: past it lie the end byte and padding.
    auto next = std::find(text.begin() + static_cast<std::ptrdiff_t>(p), text.end(), LineEnd);
    std::size_t length = static_cast<std::size_t>(next - text.begin()) - p;
    bool ended = next != text.end() && length < max;
    if (!ended && text.size() - p < max) break;
    std::uint16_t n = d.ReadLine(line.data(), max);
    FUZZ_CHECK(d.Status == 0);
    if (ended) {
      FUZZ_CHECK(n == length);
      p += length + 1;
    } else {
      FUZZ_CHECK(n == max);
      p += max;
    }
    FUZZ_CHECK(std::equal(line.begin(), line.begin() + n, text.begin() + static_cast<std::ptrdiff_t>(p - n - (ended ? 1 : 0))));
    FUZZ_CHECK(line[n] == LineEnd);
  }
  // The rest through Read: the two may take turns on one stream.
  std::vector<std::uint8_t> rest(text.size() - p + 1);
  d.Read(rest.data(), static_cast<std::uint16_t>(rest.size()));
  FUZZ_CHECK(std::equal(text.begin() + static_cast<std::ptrdiff_t>(p), text.end(), rest.begin()));
  FUZZ_CHECK(rest.back() == EndOfText);
}

void CheckCopy(VectorStream& coded, const CompressionTable& table, const std::vector<std::uint8_t>& text) {
  Decoder d(coded, table);
  VectorStream dest;
  d.CopyTextTo(dest);
  FUZZ_CHECK(d.Status == 0);
  auto end = std::find(text.begin(), text.end(), EndOfText);
  FUZZ_CHECK(dest.Bytes.size() == static_cast<std::size_t>(end - text.begin()));
  FUZZ_CHECK(std::equal(text.begin(), end, dest.Bytes.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t Prefix = 4 + 14;
  if (size < Prefix) return 0;
  const std::uint8_t flags = data[0];
  const auto max = static_cast<std::uint16_t>(data[1] + 1u);
  const std::size_t piece = data[2] == 0 ? 65535 : data[2];
  const unsigned flushEvery = data[3];  // 0: never in the middle
  CompressionTable table{};
  table.Kind = CompressionNibble;
  std::memcpy(table.Chars, data + 4, 14);
  std::vector<std::uint8_t> text(data + Prefix, data + std::min<std::size_t>(size, Prefix + 65534));
  if (flags & 1) text.erase(std::remove(text.begin(), text.end(), EndOfText), text.end());

  const std::size_t liveBefore = platform::HeapStatistics().LiveBlocks;
  VectorStream coded;
  NibbleModel model(table);
  {
    CompressStream writer(&coded, &table);
    writer.OwnsBase = false;
    unsigned pieces = 0;
    for (std::size_t p = 0; p < text.size(); p += piece) {
      auto n = static_cast<std::uint16_t>(std::min(piece, text.size() - p));
      writer.Write(text.data() + p, n);
      model.Write(text.data() + p, n);
      if (flushEvery != 0 && ++pieces % flushEvery == 0) {
        writer.Flush();
        model.Flush();
      }
    }
    writer.Write(&EndOfText, 1);
    model.Write(&EndOfText, 1);
    writer.Flush();
    model.Flush();
    FUZZ_CHECK(writer.Status == 0);
    // A second Flush adds nothing (the destructor makes one more).
    writer.Flush();
  }
  FUZZ_CHECK(coded.Bytes == model.Packed());

  CheckRead(coded, table, text);
  CheckReadLine(coded, table, text, max);
  CheckCopy(coded, table, text);
  FUZZ_CHECK(platform::HeapStatistics().LiveBlocks == liveBefore);
  return 0;
}
