#include "writer/CharCounter.h"

#include "writer/Sort.h"

namespace quombix {

namespace {

// Four sets of counts, one per position modulo 4, so that neighbours do not
// wait on each other's update of the same count.
using Tally = std::int32_t[4][256];
constexpr std::size_t ShortCount = 2048;

// Without a branch per character: a run adds 1 at its first character only.
void AddRuns(Tally& counts, std::uint8_t& last, const std::uint8_t* bytes, std::size_t n) {
  std::size_t i = 0;
  std::uint8_t previous = last;
  for (; i + 4 <= n; i += 4) {
    const std::uint8_t c0 = bytes[i], c1 = bytes[i + 1], c2 = bytes[i + 2], c3 = bytes[i + 3];
    counts[0][c0] += c0 != previous;
    counts[1][c1] += c1 != c0;
    counts[2][c2] += c2 != c1;
    counts[3][c3] += c3 != c2;
    previous = c3;
  }
  for (; i < n; ++i) {
    const std::uint8_t c = bytes[i];
    counts[0][c] += c != previous;
    previous = c;
  }
  last = previous;
}

void AddUp(const Tally& counts, std::uint8_t last, CharCounter& counter) {
  for (int c = 0; c < 256; ++c) counter.Counts[c] += counts[0][c] + counts[1][c] + counts[2][c] + counts[3][c];
  counter.Last = last;
}

}  // namespace

void CountChars(Stream& stream, CharCounter& counter) {
  std::int32_t saved = stream.Position();
  stream.Seek(0);
  std::int32_t left = stream.Size();
  std::uint8_t block[512];
  std::uint8_t last = counter.Last;
  Tally counts = {};
  while (left > 0 && stream.Status == 0) {
    std::uint16_t n = left >= 512 ? 512 : static_cast<std::uint16_t>(left);
    stream.Read(block, n);
    if (stream.Status != 0) break;
    AddRuns(counts, last, block, n);
    left -= n;
  }
  AddUp(counts, last, counter);
  stream.Seek(saved);
}

void CountBytes(const std::uint8_t* bytes, std::size_t count, CharCounter& counter) {
  std::uint8_t last = counter.Last;
  // A short text is counted straight into the counter: clearing and adding
  // up four tables would cost more than the waits they save.
  if (count < ShortCount) {
    std::uint8_t previous = last;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t c = bytes[i];
      counter.Counts[c] += c != previous;
      previous = c;
    }
    counter.Last = previous;
    return;
  }
  Tally counts = {};
  AddRuns(counts, last, bytes, count);
  AddUp(counts, last, counter);
}

namespace {

bool LessFrequent(std::uint32_t x, std::uint32_t p, const void* context) {
  const auto* counts = static_cast<const std::int32_t*>(context);
  return counts[x] < counts[p];
}

}  // namespace

CompressionTable* BuildTable(const CharCounter& counter) {
  auto* table = new (std::nothrow) CompressionTable;
  if (table == nullptr) return nullptr;
  table->Kind = CompressionNibble;
  table->Chars[0] = LineEnd;
  std::uint32_t items[255];
  for (std::uint32_t c = 1; c <= 255; ++c) items[c - 1] = c;
  SortArray(items, 255, LessFrequent, counter.Counts);
  for (int k = 1; k <= 13; ++k) table->Chars[k] = static_cast<std::uint8_t>(items[k - 1]);
  return table;
}

}  // namespace quombix
