#include "writer/CharCounter.h"

#include "writer/Sort.h"

namespace quombix {

void CountChars(Stream& stream, CharCounter& counter) {
  std::int32_t saved = stream.Position();
  stream.Seek(0);
  std::int32_t left = stream.Size();
  std::uint8_t block[512];
  std::uint8_t last = counter.Last;
  while (left > 0 && stream.Status == 0) {
    std::uint16_t n = left >= 512 ? 512 : static_cast<std::uint16_t>(left);
    stream.Read(block, n);
    if (stream.Status != 0) break;
    for (std::uint16_t i = 0; i < n; ++i) {
      std::uint8_t c = block[i];
      if (c != last) {
        last = c;
        ++counter.Counts[c];
      }
    }
    left -= n;
  }
  counter.Last = last;
  stream.Seek(saved);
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
